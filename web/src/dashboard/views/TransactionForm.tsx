import Dialog from '@mui/material/Dialog';
import { ArrowRight, Coins, TriangleAlert, User } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';

import { DotSpinner } from '../../components/DotSpinner';
import type { TransactionResult } from '../../lib/records';
import { feeText, refusal, sendOutcome } from '../../lib/transaction';
import { invoke, readClipboardText } from '../../shell/bridge';
import { useEvents } from '../../shell/useEvents';

export interface TransactionFormProps {
  publicKey: string;
  privateKey: string;
  setShow: (show: boolean) => void;
  setLoading: (loading: boolean) => void;
}

function PasteButton({ onText }: { onText: (text: string) => void }) {
  return (
    <button
      type="button"
      onClick={() => readClipboardText().then(onText, () => {})}
      className="absolute right-1 top-1/2 -translate-y-1/2 rounded bg-cyan-800/60 px-2 py-0.5 text-xs text-cyan-100 hover:bg-cyan-700/60"
    >
      Paste
    </button>
  );
}

function Field({ label, icon, children }: { label: string; icon: ReactNode; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1 text-xs text-slate-300">
      <span className="flex items-center gap-1">
        {icon}
        {label}
      </span>
      <span className="relative">{children}</span>
    </label>
  );
}

const input =
  'w-full rounded-md border border-slate-700 bg-slate-900/70 py-2 pl-3 pr-16 text-sm text-slate-100 placeholder:text-slate-500 focus:border-cyan-500 focus:outline-none';

// Sending coins: recipient, amount with its 1 % fee, the checks, confirmation and the outcome.
export function TransactionForm({ publicKey, privateKey, setShow, setLoading }: TransactionFormProps) {
  const [recipient, setRecipient] = useState('');
  const [amount, setAmount] = useState('');
  const [result, setResult] = useState<TransactionResult | undefined>();
  const [sending, setSending] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [balance, setBalance] = useState('0.0');
  const fee = feeText(amount);

  useEffect(() => {
    invoke<string>('sum_quorles', { wallet: publicKey }).then(setBalance, () => {});
  }, []);
  // The stored figure is the chain dump's, which knows nothing of what the wallet earned or spent
  // since; the relay's report, the one the header shows, replaces it whenever it comes.
  useEvents([['balance', (payload: string) => setBalance(String(payload))]]);

  const check = () => {
    const refused = refusal({ recipient, amount, balance, publicKey });
    if (refused !== undefined) return setResult({ status: 'error', description: refused });
    setResult(undefined);
    setConfirming(true);
  };
  const send = async () => {
    setConfirming(false);
    setSending(true);
    try {
      const reply = await invoke<unknown>('send_transaction', { privateKey, publicKey, to: recipient, value: amount });
      setResult(sendOutcome(reply));
    } catch (error) {
      setResult({ status: 'error', description: `Failed to send transaction: ${String(error)}` });
    }
    setSending(false);
  };

  return (
    <div
      data-testid="transaction-form"
      className="mx-auto flex max-h-[380px] max-w-xl flex-col gap-3 overflow-auto rounded-2xl border border-slate-700 bg-gradient-to-br from-slate-950 via-slate-900 to-slate-800 p-4"
    >
      <div className="flex items-center justify-between">
        <button
          type="button"
          aria-label="Close"
          onClick={() => {
            setLoading(false);
            setShow(false);
          }}
        >
          <ArrowRight size={18} className="rotate-180 text-cyan-400" />
        </button>
        <h2 className="bg-gradient-to-r from-cyan-300 to-blue-400 bg-clip-text text-lg font-semibold text-transparent">
          New Transaction
        </h2>
        <span className="w-7" />
      </div>
      <Field label="Recipient Address" icon={<User size={12} className="text-cyan-400" />}>
        <input
          className={input}
          placeholder="Paste or type wallet address"
          value={recipient}
          spellCheck={false}
          onChange={(event) => {
            setRecipient(event.target.value);
            setResult(undefined);
          }}
        />
        <PasteButton onText={setRecipient} />
      </Field>
      <Field label="Amount" icon={<Coins size={12} className="text-blue-400" />}>
        {/* The stepper is the web view's own control: drawn for a dark page, it is no bright box on the form. */}
        <input
          className={`${input} [color-scheme:dark]`}
          type="number"
          min={0}
          placeholder="Enter amount"
          value={amount}
          onChange={(event) => setAmount(event.target.value)}
        />
        <PasteButton onText={(text) => text !== '' && setAmount(text)} />
      </Field>
      <div className="flex items-center justify-between rounded-md bg-cyan-900/20 px-3 py-2 text-sm">
        <span className="flex items-center gap-2 text-slate-300">
          <Coins size={14} className="text-cyan-400" />
          Network Fee (1%)
        </span>
        <span data-testid="fee" className="text-slate-100">
          {fee} <span className="text-[10px] text-slate-400">QUORL</span>
        </span>
      </div>
      <div data-testid="status-line" className="flex h-[38px] items-center">
        {sending ? (
          <span className="flex items-center gap-2 text-sm text-slate-300">
            <DotSpinner size={6} color="#06b6d4" speed={0.8} />
            Processing...
          </span>
        ) : result && result.status !== '' ? (
          <div
            data-testid="result-banner"
            data-status={result.status === 'error' ? 'error' : 'success'}
            className={`flex w-full items-center gap-2 rounded-lg border px-3 py-1 text-xs ${
              result.status === 'error'
                ? 'border-red-700/40 bg-[#7f1d1d]/40 text-[#fecaca]'
                : 'border-emerald-700/40 bg-[#064e3b]/40 text-[#a7f3d0]'
            }`}
          >
            {result.status === 'error' ? (
              <TriangleAlert size={14} className="shrink-0 text-red-400" />
            ) : (
              <Coins size={14} className="shrink-0 text-emerald-400" />
            )}
            <span>{result.description}</span>
          </div>
        ) : (
          <span className="text-sm text-slate-500">Enter details and send</span>
        )}
      </div>
      <button
        type="button"
        onClick={check}
        className="flex h-10 w-full items-center justify-center gap-2 rounded-md bg-gradient-to-r from-[#0891b2] to-[#2563eb] font-semibold text-white"
      >
        Send Transaction
        <ArrowRight size={16} />
      </button>
      <Dialog
        open={confirming}
        onClose={() => setConfirming(false)}
        PaperProps={{ sx: { width: 370, backgroundColor: '#0f172a', color: '#e2e8f0' } }}
        slotProps={{ backdrop: { sx: { backgroundColor: 'rgba(0, 0, 0, 0.65)', backdropFilter: 'blur(4px)' } } }}
      >
        <div data-testid="confirm-dialog">
          <h2 className="flex items-center gap-2 border-b border-slate-700/30 p-4 font-bold text-cyan-400">
            <TriangleAlert size={18} className="text-yellow-500" />
            Confirm Transaction
          </h2>
          <div className="flex flex-col gap-3 p-4 text-sm">
            <div className="flex items-center gap-2">
              <User size={16} className="text-slate-400" />
              <div className="min-w-0">
                <p className="text-xs text-slate-400">Recipient</p>
                <p className="truncate font-mono">{recipient}</p>
              </div>
            </div>
            <div className="grid grid-cols-2 gap-2">
              <div className="flex items-center gap-2">
                <Coins size={16} className="text-slate-400" />
                <div>
                  <p className="text-xs text-slate-400">Amount</p>
                  <p data-testid="confirm-amount">{amount} QUORL</p>
                </div>
              </div>
              <div className="flex items-center gap-2">
                <Coins size={16} className="text-slate-400" />
                <div>
                  <p className="text-xs text-slate-400">Fee (1%)</p>
                  <p data-testid="confirm-fee">{fee} QUORL</p>
                </div>
              </div>
            </div>
          </div>
          <div className="flex justify-end gap-2 border-t border-slate-700/30 p-3">
            <button
              type="button"
              onClick={() => void send()}
              className="rounded-md bg-gradient-to-r from-blue-600 to-cyan-500 px-4 py-1 text-sm font-semibold text-white"
            >
              Confirm
            </button>
            <button
              type="button"
              onClick={() => setConfirming(false)}
              className="rounded-md bg-gradient-to-r from-slate-600 to-slate-700 px-4 py-1 text-sm text-white"
            >
              Cancel
            </button>
          </div>
        </div>
      </Dialog>
    </div>
  );
}
