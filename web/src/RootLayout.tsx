import { useEffect, type ReactNode } from 'react';

// Every Ctrl or Alt combination and every named key beginning with "F" (F1..F24) loses its
// default action; the event still reaches every other listener.
export function blocksDefault(event: Pick<KeyboardEvent, 'altKey' | 'ctrlKey' | 'key'>): boolean {
  return event.altKey || event.ctrlKey || (event.key.startsWith('F') && event.key.length > 1);
}

export function RootLayout({ children }: { children: ReactNode }) {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (blocksDefault(event)) event.preventDefault();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
  return <>{children}</>;
}
