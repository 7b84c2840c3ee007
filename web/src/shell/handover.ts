// Carries the seed phrase from a key screen to the starter route across a client-side move.
// It lives only in this document's memory: never in an address, a history entry or storage.

let pendingPrivateKey: string | undefined;

export function setPendingPrivateKey(phrase: string): void {
  pendingPrivateKey = phrase;
}

export function getPendingPrivateKey(): string | undefined {
  return pendingPrivateKey;
}
