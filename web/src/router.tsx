// Client-side moves between the prerendered route documents. A move fetches the target's
// payload file first and stays in this document only when it is served as plain text;
// otherwise the target document is loaded in full (and the in-memory handover is lost).

import { createContext, useContext, useEffect, useState, type AnchorHTMLAttributes, type ReactNode } from 'react';

export const ROUTES = ['/', '/pre_start', '/key_check', '/generate_keys', '/starter'] as const;
export type RoutePath = (typeof ROUTES)[number];

export interface Location {
  path: string;
  search: string;
}

// "/index.html", "/starter.html" and "/starter/" name the routes "/" and "/starter".
export function routeOf(pathname: string): string {
  let path = pathname.replace(/\/+$/, '').replace(/\.html$/, '');
  if (path === '' || path === '/index') path = '/';
  return path;
}

export function payloadPath(route: string): string {
  return route === '/' ? '/index.txt' : `${route}.txt`;
}

const listeners = new Set<() => void>();

function current(): Location {
  return { path: routeOf(window.location.pathname), search: window.location.search };
}

export async function navigate(to: string): Promise<void> {
  const url = new URL(to, window.location.href);
  let ok = false;
  try {
    const response = await fetch(payloadPath(routeOf(url.pathname)));
    ok = response.ok && (response.headers.get('content-type') ?? '').startsWith('text/plain');
  } catch {
    ok = false;
  }
  if (!ok) {
    window.location.assign(url.href);
    return;
  }
  window.history.pushState(null, '', url.href);
  listeners.forEach((notify) => notify());
}

const LocationContext = createContext<Location>({ path: '/', search: '' });

export function Router({ initial, children }: { initial: Location; children: ReactNode }) {
  const [location, setLocation] = useState(initial);
  useEffect(() => {
    const update = () => setLocation(current());
    // The first frame was drawn without the query; the screens read it from here on.
    setLocation((first) => ({ ...first, search: window.location.search }));
    listeners.add(update);
    window.addEventListener('popstate', update);
    return () => {
      listeners.delete(update);
      window.removeEventListener('popstate', update);
    };
  }, []);
  return <LocationContext.Provider value={location}>{children}</LocationContext.Provider>;
}

export function useLocation(): Location {
  return useContext(LocationContext);
}

// The decoded value of a query parameter of the current route, or undefined.
export function useQueryParam(name: string): string | undefined {
  return new URLSearchParams(useLocation().search).get(name) ?? undefined;
}

export function Link({ href, onClick, ...rest }: AnchorHTMLAttributes<HTMLAnchorElement> & { href: string }) {
  return (
    <a
      href={href}
      onClick={(event) => {
        onClick?.(event);
        if (event.defaultPrevented) return;
        event.preventDefault();
        void navigate(href);
      }}
      {...rest}
    />
  );
}

export function currentLocation(): Location {
  return current();
}
