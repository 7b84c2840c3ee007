import { StartupBackdrop } from './StartupBackdrop';

// The frame a route shows until its screen is drawn in it.
export function RouteFrame({ route }: { route: string }) {
  return (
    <StartupBackdrop>
      <div data-screen={route} />
    </StartupBackdrop>
  );
}
