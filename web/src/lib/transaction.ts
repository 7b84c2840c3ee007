// The transaction form's amount, fee and checks, before anything is sent.

import type { TransactionResult } from './records';

// The node keeps an amount at 12 decimal places, in a 96-bit magnitude of those units.
const PLACES = 12;
const UNIT = 10n ** BigInt(PLACES);
const LIMIT = 2n ** 96n;

// A plain decimal number: digits with at most one decimal point.
const DECIMAL = /^(\d+\.?\d*|\.\d+)$/;

// Digits after the decimal point, as typed.
const places = (text: string) => /\.(\d*)/.exec(text)?.[1].length ?? 0;

// The amount in units of 10^-12 when the node can keep it as typed: a plain decimal of at most
// 12 places within its range; otherwise undefined.
function amountUnits(text: string): bigint | undefined {
  if (!DECIMAL.test(text) || places(text) > PLACES) return undefined;
  const [whole, fraction = ''] = text.split('.');
  const units = BigInt(whole || '0') * UNIT + BigInt(fraction.padEnd(PLACES, '0'));
  return units < LIMIT ? units : undefined;
}

// A signed decimal text (a balance as the node writes it) in units of 10^-12, places beyond the
// twelfth dropped; undefined for any other text.
function signedUnits(text: string): bigint | undefined {
  const match = /^(-?)(\d+)(?:\.(\d*))?$/.exec(text);
  if (!match) return undefined;
  const units = BigInt(match[2]) * UNIT + BigInt((match[3] ?? '').slice(0, PLACES).padEnd(PLACES, '0'));
  return match[1] === '-' ? -units : units;
}

// Units of 10^-12 as plain decimal text, without trailing zeros or a bare decimal point.
function unitsText(units: bigint): string {
  const fraction = (units % UNIT).toString().padStart(PLACES, '0').replace(/0+$/, '');
  return fraction === '' ? `${units / UNIT}` : `${units / UNIT}.${fraction}`;
}

// The 1 % fee of an amount the node can keep, in units of 10^-12: what the node charges, the
// digits beyond the twelfth place dropped.
const feeUnits = (units: bigint) => units / 100n;

// The fee of an amount the node can keep, in plain decimals ("150" gives "1.5", "100" gives
// "1"); "0" for any other text, the empty one too.
export function feeText(amount: string): string {
  const units = amountUnits(amount);
  return units === undefined ? '0' : unitsText(feeUnits(units));
}

export interface TransactionDraft {
  recipient: string;
  amount: string;
  balance: string;
  publicKey: string;
}

// The first failed check's text, or undefined when the draft may be confirmed. Texts are
// compared as typed, with no trimming; the amount is never rewritten, so one that the node would
// cut short is refused here rather than sent as less than was typed. Amounts are compared in
// exact decimals, as the node compares them.
export function refusal({ recipient, amount, balance, publicKey }: TransactionDraft): string | undefined {
  if (recipient === '') return 'Wallet address is required! Please enter wallet address to proceed.';
  if (recipient === publicKey) return 'Wallet address must be different from yours!';
  if (amount === '' || amount === '0') return 'Value is incorrect.';
  if (amount.startsWith('0') && amount[1] !== '.') {
    return 'Invalid value format. If starting with 0, it must be followed by a decimal point.';
  }
  // A negative number, an exponent form or any other text would otherwise reach the sender.
  if (!DECIMAL.test(amount)) return 'Value is incorrect.';
  if (places(amount) > PLACES) return 'Invalid value format. At most 12 digits may follow the decimal point.';
  const units = amountUnits(amount);
  // Beyond what the node can hold.
  if (units === undefined) return 'Value is incorrect.';
  // A balance that does not read holds nothing.
  if ((signedUnits(balance) ?? 0n) < units + feeUnits(units)) {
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
