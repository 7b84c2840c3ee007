import { motion } from 'framer-motion';
import { useState } from 'react';

import { useEvents } from '../shell/useEvents';
import { DashboardHeader } from './DashboardHeader';
import { DashboardHome } from './DashboardHome';
import { StatusBar } from './StatusBar';

export interface DashboardShellProps {
  privateK: string;
  publicK: string;
  peerId: string;
  // The payload of the `turn` event that opened the dashboard.
  turn: string;
}

// The frame of the running node's dashboard: header, body and status bar, and the
// dashboard-wide turn, leader and error.
export default function DashboardShell({ privateK, publicK, peerId, turn: firstTurn }: DashboardShellProps) {
  const [turn, setTurn] = useState(firstTurn);
  const [leader, setLeader] = useState('');
  const [error, setError] = useState('');
  useEvents([['error', (payload: string) => setError(payload)]]);
  return (
    <div
      data-testid="dashboard"
      className="flex h-screen w-full select-none flex-col bg-gradient-to-br from-gray-900 to-gray-800 p-1 text-white"
      onContextMenu={(event) => event.preventDefault()}
    >
      <motion.div
        className="flex min-h-0 flex-1 flex-col"
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        transition={{ duration: 0.5 }}
      >
        <DashboardHeader publicKey={publicK} peerId={peerId} />
        {/* The status bar closes the column, so the body ends where the bar begins, however
            tall a wrapped message makes it. */}
        <main className="min-h-0 flex-1 overflow-hidden p-1">
          <DashboardHome publicKey={publicK} privateKey={privateK} turn={turn} setTurn={setTurn} error={error} />
        </main>
        <StatusBar turn={turn} leader={leader} setLeader={setLeader} />
      </motion.div>
    </div>
  );
}
