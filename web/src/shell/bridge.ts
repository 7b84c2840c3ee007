// The page's only road to the back end: thin wrappers over the bridge object that the shell
// puts into every page before its scripts run. Nothing here holds state of its own.

export interface ShellBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(handler: (record: unknown) => void): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __shell?: ShellBridge;
  }
}

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => Promise<void>;

function bridge(): ShellBridge {
  const shell = window.__shell;
  if (!shell) throw 'the shell bridge is not present in this page';
  return shell;
}

// Resolves with the command's reply; rejects with its error text.
export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    try {
      bridge().invoke(name, args).then((value) => resolve(value as T), reject);
    } catch (error) {
      reject(error);
    }
  });
}

// Every emission of `event` from now until the returned stop function is called reaches
// `handler`, in the order of emission.
export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten> {
  const shell = bridge();
  const callback = shell.transformCallback((record) => handler(record as ShellEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callback });
  } catch (error) {
    shell.unregisterCallback(callback);
    throw error;
  }
  return async () => {
    shell.unregisterCallback(callback);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

// The clipboard's text; "" when it holds none.
export function readClipboardText(): Promise<string> {
  return invoke<string>('plugin:clipboard-manager|read_text');
}

// The web view's own clipboard write; needs no grant.
export function writeClipboardText(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}
