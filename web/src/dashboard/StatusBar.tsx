import { Hand } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { useEvents } from '../shell/useEvents';
import { VERSION_TEXT } from '../version';

export interface StatusBarProps {
  turn: string;
  leader: string;
  setLeader: (leader: string) => void;
}

// The bottom bar: whose turn it is, the last message or error, the leader countdown, the version.
export function StatusBar({ turn, leader, setLeader }: StatusBarProps) {
  const [error, setError] = useState('');
  const [message, setMessage] = useState('');
  const [countdown, setCountdown] = useState<number | undefined>();
  const remaining = useRef<number | undefined>(undefined);
  const tick = useRef<ReturnType<typeof setInterval> | undefined>(undefined);

  const count = (value: number | undefined) => {
    remaining.current = value;
    setCountdown(value);
  };
  const stopTick = () => {
    clearInterval(tick.current);
    tick.current = undefined;
  };
  const startTick = () => {
    stopTick();
    tick.current = setInterval(() => {
      const now = remaining.current;
      if (now === undefined) return;
      if (now <= 0) {
        stopTick();
        count(0);
      } else {
        count(now - 1);
      }
    }, 1000);
  };
  useEffect(() => stopTick, []);

  useEvents([
    ['status', (payload: string) => {
      setMessage(payload);
      if (payload === 'Leader time start') startTick();
      if (payload === 'Block Received') {
        stopTick();
        count(undefined);
        setMessage('');
      }
    }],
    ['counter', (payload: number) => count(payload)],
    ['error', (payload: string) => {
      setMessage('');
      setError(payload);
      count(undefined);
    }],
    ['leader', (payload: string) => setLeader(payload)],
  ]);

  const ours = turn === 'true';
  return (
    // The frame's 0.25 rem spacing is undone below and at the sides: the bar meets the window's edges.
    <footer data-testid="status-bar" className="z-20 -mx-1 -mb-1 flex max-h-[100px] shrink-0 flex-col gap-1 bg-gray-900 p-1 text-xs">
      <div className="flex items-center gap-1 rounded-md bg-gray-800 p-1">
        <Hand size={14} color={ours ? '#70be00' : undefined} data-testid="leader-glyph" />
        <span data-testid="leader">
          Leader: <span className="text-slate-300">{ours ? 'You' : leader}</span>
        </span>
      </div>
      <div className="flex items-center justify-between gap-4 rounded-md bg-gray-700 p-1">
        <span data-testid="message" className="min-w-0 flex-1 [overflow-wrap:anywhere]">
          {error !== '' ? (
            <span className="text-red-400">{error}</span>
          ) : message !== '' ? (
            <span className="text-slate-300">{message}</span>
          ) : (
            <span className="text-gray-400">No messages available</span>
          )}
        </span>
        <span className="flex shrink-0 gap-4">
          {countdown !== undefined && (
            <span data-testid="countdown">
              {countdown > 0 ? (
                <span className="text-orange-400">Time remaining: {countdown}s</span>
              ) : (
                <span className="text-red-400">Leader time over</span>
              )}
            </span>
          )}
          <span className="text-gray-400">{VERSION_TEXT}</span>
        </span>
      </div>
    </footer>
  );
}
