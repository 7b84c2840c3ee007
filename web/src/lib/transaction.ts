// The transaction form's amount rule, fee and checks, before anything is sent.

import type { TransactionResult } from './records';

// More than 12 digits after the decimal point: the number rounded to exactly 12 decimals;
// otherwise the text as entered.
export function amountRule(text: string): string {
  const decimals = /\.(\d*)/.exec(text)?.[1] ?? '';
  return decimals.length > 12 ? parseFloat(text).toFixed(12) : text;
}

// 1 % of the amount with 12 decimals, without trailing zeros or a bare decimal point; "0" for
// an empty amount.
export function feeText(amount: string): string {
  if (amount === '') return '0';
  return (parseFloat(amount) * 0.01).toFixed(12).replace(/0+$/, '').replace(/\.$/, '');
}

export interface TransactionDraft {
  recipient: string;
  amount: string;
  fee: string;
  balance: string;
  publicKey: string;
}

// A plain decimal number: digits with at most one decimal point.
const DECIMAL = /^(\d+\.?\d*|\.\d+)$/;

// The first failed check's text, or undefined when the draft may be confirmed. Texts are
// compared as typed, with no trimming.
export function refusal({ recipient, amount, fee, balance, publicKey }: TransactionDraft): string | undefined {
  if (recipient === '') return 'Wallet address is required! Please enter wallet address to proceed.';
  if (recipient === publicKey) return 'Wallet address must be different from yours!';
  if (amount === '' || amount === '0') return 'Value is incorrect.';
  if (amount.startsWith('0') && amount[1] !== '.') {
    return 'Invalid value format. If starting with 0, it must be followed by a decimal point.';
  }
  // A negative number, an exponent form or any other text would otherwise reach the sender.
  if (!DECIMAL.test(amount)) return 'Value is incorrect.';
  if (parseFloat(balance) < parseFloat(amount) + parseFloat(fee)) {
    return 'Insufficient funds. Please check your balance including the 1% fee.';
  }
  return undefined;
}

// The reply of `send_transaction` is a JSON text holding the result, not the result itself. A
// reply that does not hold one is shown as a refusal with its own text, never as a success.
export function sendOutcome(reply: unknown): TransactionResult {
  let result: unknown;
  try {
    result = typeof reply === 'string' ? JSON.parse(reply) : undefined;
  } catch {
    result = undefined;
  }
  if (typeof result === 'object' && result !== null) {
    const { status, description } = result as Record<string, unknown>;
    if (typeof status === 'string' && typeof description === 'string') return { status, description };
  }
  return { status: 'error', description: String(reply) };
}
