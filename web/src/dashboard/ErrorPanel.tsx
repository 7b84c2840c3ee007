import Button from '@mui/material/Button';
import { motion } from 'framer-motion';
import { CircleAlert, FileText } from 'lucide-react';

import { invoke } from '../shell/bridge';

// The dashboard body once the node has reported an error; its one way out ends the program.
// Everything stays within the body of the 800 by 600 window: the glyph stands beside the heading,
// the spacing is tight, and only an error text too long for the room left scrolls, inside itself,
// so the button is always in view.
export function ErrorPanel({ error }: { error: string }) {
  return (
    <div className="flex h-full items-center justify-center overflow-hidden">
      <motion.div
        data-testid="error-panel"
        className="flex max-h-full w-full max-w-2xl flex-col rounded-xl border border-red-500/20 bg-gray-800/50 p-5 shadow-lg backdrop-blur-lg"
        initial={{ opacity: 0, y: -20 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.3 }}
      >
        <div className="flex min-h-0 flex-col items-center gap-3 text-center">
          <h2 className="flex shrink-0 items-center gap-3 text-2xl font-bold text-red-400">
            <CircleAlert className="h-10 w-10 text-red-500" />
            Error Occurred
          </h2>
          <p data-testid="error-text" className="custom-scrollbar min-h-0 overflow-auto text-lg text-gray-300 [overflow-wrap:anywhere]">
            {error}
          </p>
          <div className="w-full shrink-0 rounded-lg bg-gray-700/50 px-4 py-3 text-sm text-gray-300">
            <p>Possible solutions:</p>
            <ul className="mt-1 flex list-disc flex-col gap-0.5 pl-5 text-left">
              <li>Check your internet connection</li>
              <li>Ensure your system meets the minimum requirements</li>
              <li>Close the validator app and try again in a few minutes</li>
              <li>
                <FileText size={14} className="mr-1 inline text-blue-400" />
                Check logs at: <span className="text-blue-400">install_folder/marrowvale.log</span>
              </li>
              <li>Contact support if the issue persists</li>
            </ul>
          </div>
          <Button
            variant="contained"
            color="error"
            size="large"
            sx={{ px: 4, flexShrink: 0 }}
            onClick={() => void invoke('exit').catch(() => {})}
          >
            Close Application
          </Button>
        </div>
      </motion.div>
    </div>
  );
}
