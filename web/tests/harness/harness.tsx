// A page that mounts the frame's pieces on their own and hands their controls to the tests.
import '../../src/theme/styles.css';

import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

import { DotSpinner } from '../../src/components/DotSpinner';
import { ErrorOverlay } from '../../src/components/ErrorOverlay';
import { Router, currentLocation, navigate, useQueryParam } from '../../src/router';
import { invoke, listen, readClipboardText } from '../../src/shell/bridge';
import { getPendingPrivateKey, setPendingPrivateKey } from '../../src/shell/handover';

declare global {
  interface Window {
    harness: Record<string, unknown>;
  }
}

let showError: (message: string | undefined) => void = () => {};

function Harness() {
  const [message, setMessage] = useState<string | undefined>();
  const publicKey = useQueryParam('public');
  useEffect(() => {
    showError = setMessage;
  }, []);
  return (
    <div>
      <p data-testid="query">{publicKey ?? '(none)'}</p>
      <DotSpinner size={6} color="#06b6d4" speed={0.8} />
      <ErrorOverlay message={message} onClose={() => setMessage(undefined)} />
    </div>
  );
}

window.harness = {
  invoke,
  listen,
  readClipboardText,
  navigate,
  setPendingPrivateKey,
  getPendingPrivateKey,
  showError: (m: string) => showError(m),
};
createRoot(document.getElementById('root')!).render(
  <Router initial={currentLocation()}>
    <Harness />
  </Router>,
);
