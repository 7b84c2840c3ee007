import { StartupBackdrop } from './StartupBackdrop';

// The first frame of the window: the emblem and the product name.
export function SplashScreen() {
  return (
    <StartupBackdrop>
      <div data-testid="splash" className="flex flex-col items-center gap-6">
        <img src="/images/Logo.png" alt="Marrowvale Logo" width={192} height={192} className="h-48 w-48" />
        <h1 className="text-variant-h4 bg-gradient-to-r from-emerald-300 to-blue-300 bg-clip-text text-transparent">
          Marrowvale
        </h1>
        <div className="h-1 w-64 overflow-hidden rounded bg-gray-800">
          <div className="h-full bg-emerald-500" style={{ width: '0%' }} />
        </div>
      </div>
    </StartupBackdrop>
  );
}
