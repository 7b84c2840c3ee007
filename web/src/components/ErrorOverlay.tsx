import Typography from '@mui/material/Typography';
import { motion } from 'framer-motion';

export interface ErrorOverlayProps {
  message: string | undefined;
  onClose: () => void;
}

// Shown while there is a message, removed at once when it is cleared (no fade-out); a click on
// the layer outside the panel clears it, a click on the panel does nothing.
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
      <motion.div
        role="alertdialog"
        initial={{ scale: 0.9 }}
        animate={{ scale: 1 }}
        className="mx-4 w-full max-w-md rounded-lg border border-red-700/50 bg-red-900/80 p-6 shadow-xl"
      >
        <Typography variant="h6" className="text-white" sx={{ mb: 1 }}>
          Error
        </Typography>
        <Typography variant="body1" className="text-gray-200">
          {message}
        </Typography>
      </motion.div>
    </div>
  );
}
