export interface ErrorOverlayProps {
  message: string | undefined;
  onClose: () => void;
}

// Shown while there is a message, removed at once when it is cleared; a click on the layer
// outside the panel clears it, a click on the panel does nothing.
export function ErrorOverlay({ message, onClose }: ErrorOverlayProps) {
  if (!message) return null;
  return (
    <div
      data-testid="error-overlay"
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 backdrop-blur-[4px]"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="alertdialog"
        className="overlay-panel mx-4 w-full max-w-md rounded-lg border border-red-700/50 bg-red-900/80 p-6 shadow-xl"
      >
        <h6 className="text-variant-h6 mb-2 text-white">Error</h6>
        <p className="text-variant-body1 text-gray-200">{message}</p>
      </div>
    </div>
  );
}
