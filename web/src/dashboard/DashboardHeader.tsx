import Tooltip from '@mui/material/Tooltip';
import { AnimatePresence, motion } from 'framer-motion';
import { Coins, Copy, Cpu, Wallet } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';

import { abbreviated, balanceText } from '../lib/format';
import { invoke, writeClipboardText } from '../shell/bridge';
import { useEvents } from '../shell/useEvents';

const TWEEN_MS = 500;

// The shown balance follows every new target over 500 ms, easing out (quintic), written with
// one decimal on the way and as the target text itself at the end.
function useBalance(wallet: string) {
  const [target, setTarget] = useState('0.0');
  const [shown, setShown] = useState('0.0');
  const [loading, setLoading] = useState(true);
  const [tweening, setTweening] = useState(false);
  const shownNow = useRef(shown);
  shownNow.current = shown;

  useEvents([
    [
      'balance',
      (payload: string) => {
        setTarget(String(payload));
        setTweening(true);
      },
    ],
  ]);
  useEffect(() => {
    setLoading(true);
    let current = true;
    invoke<string>('sum_quorles', { wallet }).then(
      (reply) => {
        if (!current) return;
        setTarget(reply);
        setShown(reply);
        setLoading(false);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [wallet]);
  useEffect(() => {
    if (!tweening || loading) return;
    const from = Number(shownNow.current);
    const to = Number(target);
    const start = performance.now();
    let frame = requestAnimationFrame(function step(now) {
      const p = Math.min((now - start) / TWEEN_MS, 1);
      if (p >= 1) {
        setShown(target);
        setTweening(false);
        return;
      }
      setShown((from + (to - from) * (1 - (1 - p) ** 5)).toFixed(1));
      frame = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(frame);
  }, [tweening, loading, target]);

  return { target, shown, loading, tweening };
}

type Copied = 'peer' | 'wallet' | undefined;

interface IdCardProps {
  label: string;
  value: string;
  icon: ReactNode;
  tint: string;
  copyTip: string;
  copied: boolean;
  bubble: string;
  onCopy: () => void;
}

function IdCard({ label, value, icon, tint, copyTip, copied, bubble, onCopy }: IdCardProps) {
  return (
    <div data-testid="id-card" className="flex min-w-0 flex-1 items-center gap-3 rounded-lg border border-slate-700/50 bg-slate-800/50 p-3">
      <div className={`rounded-md p-2 ${tint}`}>{icon}</div>
      <div className="min-w-0 flex-1">
        <div className="relative flex items-center justify-between text-xs text-slate-400">
          <span>{label}</span>
          {/* The bubble's bottom meets the label line; any higher, it would reach into the balance box. */}
          <AnimatePresence>
            {copied && (
              <motion.span
                data-testid="copied"
                className={`absolute bottom-full right-0 whitespace-nowrap rounded px-2 py-1 text-xs text-white shadow ${bubble}`}
                initial={{ opacity: 0, y: 5 }}
                animate={{ opacity: 1, y: 0 }}
                exit={{ opacity: 0, y: -5 }}
              >
                Copied!
              </motion.span>
            )}
          </AnimatePresence>
          {/* Over the wallet card's button lies the balance: the tip stands beside the button,
              no taller than the label line, so it reaches neither the balance nor the value
              below. While the "Copied!" bubble answers a copy, the tip gives way to it. */}
          <Tooltip title={copied ? '' : copyTip} placement="left" slotProps={{ tooltip: { sx: { py: '2px' } } }}>
            <button type="button" aria-label={copyTip} onClick={onCopy} className="rounded p-1 hover:bg-slate-700/70">
              <Copy size={14} className="text-slate-400" />
            </button>
          </Tooltip>
        </div>
        <Tooltip title={value} placement="bottom">
          <p className="truncate font-mono text-sm text-slate-200 hover:text-slate-100">{abbreviated(value)}</p>
        </Tooltip>
      </div>
    </div>
  );
}

// The product name, the balance and the node's peer id and wallet address with copy buttons.
export function DashboardHeader({ publicKey, peerId }: { publicKey: string; peerId: string }) {
  const { target, shown, loading, tweening } = useBalance(publicKey);
  const [copied, setCopied] = useState<Copied>();
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const copy = (which: Exclude<Copied, undefined>, text: string) =>
    writeClipboardText(text).then(
      () => {
        setCopied(which);
        timers.current.push(setTimeout(() => setCopied(undefined), 1500));
      },
      () => {},
    );

  return (
    <header className="border-b border-slate-700/30 bg-gradient-to-b from-slate-900 to-slate-950 shadow">
      <div className="flex items-center justify-between px-4 py-3">
        <div className="flex items-center gap-3">
          <span className="text-lg font-bold text-white">Marrowvale</span>
          <span className="hidden rounded-full border border-emerald-500/20 bg-emerald-600/30 px-2 text-xs font-medium text-emerald-300 sm:inline">
            Node Active
          </span>
        </div>
        <motion.div
          data-testid="balance"
          className="relative flex h-8 items-center gap-2 overflow-hidden rounded-lg border border-l-2 border-slate-700/50 border-l-cyan-500/50 bg-slate-800/70 px-2 shadow"
          whileHover={{ x: -2 }}
          transition={{ type: 'spring', stiffness: 500, damping: 17 }}
        >
          {tweening && (
            <motion.span
              className="absolute left-0 top-0 w-0.5 bg-cyan-500/70"
              initial={{ height: 0, opacity: 0 }}
              animate={{ height: '100%', opacity: [0, 1, 0] }}
              transition={{ height: { duration: 0.5 }, opacity: { duration: 0.8, times: [0, 0.3, 1] } }}
            />
          )}
          <span className="rounded-md bg-gradient-to-br from-cyan-500/20 to-cyan-700/20 p-1">
            <Coins size={14} className="text-cyan-400" />
          </span>
          {loading ? (
            <span data-testid="balance-loading" className="h-2.5 w-8 animate-pulse rounded bg-slate-700/60" />
          ) : (
            // Each new target replays the amount's entrance.
            <motion.span
              key={target}
              data-testid="balance-amount"
              className="text-sm font-medium text-cyan-300"
              initial={{ opacity: 0, y: -10 }}
              animate={{ opacity: 1, y: 0 }}
              transition={{ type: 'spring', stiffness: 300, damping: 20 }}
            >
              {balanceText(shown)}
            </motion.span>
          )}
          <span className="text-[10px] font-medium text-slate-400">QUORL</span>
        </motion.div>
      </div>
      <div className="flex flex-col gap-3 px-4 pb-3 sm:flex-row">
        <IdCard
          label="Peer ID"
          value={peerId}
          icon={<Cpu size={18} className="text-blue-400" />}
          tint="bg-blue-900/30"
          copyTip="Copy ID"
          copied={copied === 'peer'}
          bubble="bg-blue-500"
          onCopy={() => void copy('peer', peerId)}
        />
        <IdCard
          label="Wallet Address"
          value={publicKey}
          icon={<Wallet size={18} className="text-green-400" />}
          tint="bg-green-900/30"
          copyTip="Copy Address"
          copied={copied === 'wallet'}
          bubble="bg-green-500"
          onCopy={() => void copy('wallet', publicKey)}
        />
      </div>
    </header>
  );
}
