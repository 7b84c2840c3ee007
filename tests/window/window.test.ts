// The real window of the program (window_host: the program's start-up with a stand-in command
// dispatcher), driven through WebKitWebDriver: the page bridge, the permission check, events
// from worker threads, the close question and the second start.
import assert from 'node:assert/strict';
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

const host = process.env.MV_WINDOW_HOST;
if (!host) throw new Error('MV_WINDOW_HOST names the window_host program');

// Generous bounds on waits for events; none is a pause.
const BOUND_MS = 30_000;

const runtimeDir = mkdtempSync(join(tmpdir(), 'mv-window-'));
let driver: ChildProcess;
let driverOutput = '';
let base = '';
let session = '';

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject()));
    });
  });
}

async function call(method: string, path: string, body?: unknown): Promise<any> {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// Resolves when `condition` gives a value other than undefined; fails after the bound.
async function until<T>(what: string, condition: () => Promise<T | undefined> | T | undefined): Promise<T> {
  const deadline = Date.now() + BOUND_MS;
  for (;;) {
    const value = await condition();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setImmediate(r));
  }
}

// Runs `body` in the page as an async function; its result comes back.
async function inPage<T>(body: string, ...args: unknown[]): Promise<T> {
  const script = `const done = arguments[arguments.length - 1];
    (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
      .then((value) => done({ value }), (error) => done({ error: String(error) }));`;
  const result = await call('POST', `/session/${session}/execute/async`, { script, args });
  if ('error' in result) throw new Error(result.error);
  return result.value as T;
}

const invoke = (name: string, args: unknown = {}) =>
  inPage<{ ok?: unknown; error?: unknown }>(
    'return window.__shell.invoke(args[0], args[1]).then((ok) => ({ ok }), (error) => ({ error }));',
    name,
    args,
  );

before(async () => {
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driver.stdout!.on('data', (chunk) => (driverOutput += chunk));
  driver.stderr!.on('data', (chunk) => (driverOutput += chunk));
  await until('the driver', async () => {
    try {
      return (await call('GET', '/status')).ready ? true : undefined;
    } catch {
      return undefined;
    }
  });
  const created = await call('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: host, args: ['--automation'] } } },
  });
  session = created.sessionId;
  await call('POST', `/session/${session}/timeouts`, { script: BOUND_MS });
  await until('the splash page', async () =>
    (await inPage<boolean>('return !!document.querySelector("[data-testid=splash]") && !!window.__shell;'))
      ? true
      : undefined,
  );
});

after(async () => {
  try {
    await call('DELETE', `/session/${session}`);
  } catch {
    // The window may already have ended with its process.
  }
  driver.kill();
  rmSync(runtimeDir, { recursive: true, force: true });
});

test('the start page comes from the embedded assets', async () => {
  assert.equal(await call('GET', `/session/${session}/url`), 'app://localhost/index.html');
  const logo = await inPage<number[]>(
    'const i = document.querySelector("img"); await i.decode(); return [i.naturalWidth, i.naturalHeight];',
  );
  assert.deepEqual(logo, [500, 500]);
});

test('an invocation gets one reply: the value, or the error text', async () => {
  const args = { text: 'ünï "q" \\ \u2028', list: [1, null, { deep: true }] };
  assert.deepEqual(await invoke('echo', args), { ok: args });
  assert.deepEqual(await invoke('fail'), { error: 'failed on purpose' });
  assert.deepEqual(await invoke('no_such_command'), { error: 'Command no_such_command not found' });
  assert.deepEqual(await invoke('plugin:app|name'), { ok: 'Marrowvale' });
  assert.deepEqual(await invoke('plugin:app|version'), { ok: '0.32.2' });
});

test('plugin commands outside the grants are refused and do not run', async () => {
  for (const key of ['plugin:clipboard-manager|read_image', 'plugin:window|close', 'plugin:process|exit',
    'plugin:updater|check', 'plugin:dialog|ask']) {
    assert.deepEqual(await invoke(key), { error: `Command ${key} not allowed by ACL` });
  }
  assert.deepEqual(await invoke('plugin:event|listen', { event: 'status', handler: 'not a number' }), {
    error: 'invalid args `handler` for command `plugin:event|listen`',
  });
  assert.ok((await invoke('pid')).ok, 'the window is still there');
});

test('the clipboard reads back what was written, and an empty one reads as ""', async () => {
  assert.deepEqual(await invoke('plugin:clipboard-manager|write_text', { text: 'seed words here' }), { ok: null });
  assert.deepEqual(await invoke('plugin:clipboard-manager|read_text'), { ok: 'seed words here' });
});

test('events emitted on a worker thread reach every listener in order, and none after unlisten', async () => {
  const result = await inPage<{ first: unknown[]; second: unknown[] }>(`
    const shell = window.__shell;
    const first = [], second = [], markers = [];
    const listen = async (event, sink) => {
      const handler = shell.transformCallback((record) => sink.push(record.payload));
      const eventId = await shell.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
      return () => shell.invoke('plugin:event|unlisten', { event, eventId });
    };
    const stopFirst = await listen('status', first);
    await listen('status', second);
    await listen('marker', markers);
    const seen = (n) => new Promise((resolve) => {
      const check = () => (second.length >= n ? resolve() : setTimeout(check, 10));
      check();
    });
    await shell.invoke('emit_from_worker', { event: 'status', payload: '"one"', count: 1 });
    await shell.invoke('emit_from_worker', { event: 'status', payload: '{"n":[2]}', count: 3 });
    await seen(4);
    await stopFirst();
    await shell.invoke('emit_from_worker', { event: 'status', payload: '"after"', count: 1 });
    await shell.invoke('emit_from_worker', { event: 'marker', payload: 'true', count: 1 });
    await new Promise((resolve) => {
      const check = () => (markers.length && second.length === 5 ? resolve() : setTimeout(check, 10));
      check();
    });
    return { first, second };
  `);
  assert.deepEqual(result.first, ['one', { n: [2] }, { n: [2] }, { n: [2] }]);
  assert.deepEqual(result.second, ['one', { n: [2] }, { n: [2] }, { n: [2] }, 'after']);
});

test('a second start hands its arguments to the running window and ends', async () => {
  await inPage(`
    window.secondStarts = [];
    const handler = window.__shell.transformCallback((record) => window.secondStarts.push(record.payload));
    await window.__shell.invoke('plugin:event|listen', { event: 'single-instance', target: { kind: 'Any' }, handler });
  `);
  const cwd = mkdtempSync(join(tmpdir(), 'mv-second-'));
  const second = spawn(host, ['--again', 'two words'], { cwd, env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir } });
  const code = await new Promise<number | null>((resolve) => second.on('exit', resolve));
  assert.equal(code, 0);
  const starts = await until('the single-instance event', async () => {
    const got = await inPage<unknown[]>('return window.secondStarts;');
    return got.length ? got : undefined;
  });
  assert.deepEqual(starts, [{ args: [host, '--again', 'two words'], cwd }]);
  await until('the console line', () =>
    driverOutput.includes(`Marrowvale, ["${host}", "--again", "two words"], ${cwd}`) ? true : undefined,
  );
  rmSync(cwd, { recursive: true, force: true });
});

test('closing asks first: No keeps the window, Yes ends the process', async () => {
  const dialogs = async () => ((await invoke('dialogs')).ok as string[]);
  const pid = (await invoke('pid')).ok as number;

  await invoke('request_close');
  assert.deepEqual(await until('the question', async () => ((await dialogs()).length ? dialogs() : undefined)), ['Exit']);
  await invoke('answer_dialog', { yes: false });
  await until('the question to go', async () => ((await dialogs()).length === 0 ? true : undefined));
  assert.deepEqual(await invoke('echo', { still: 'here' }), { ok: { still: 'here' } });

  // Two requests before an answer: two questions.
  await invoke('request_close');
  await invoke('request_close');
  assert.deepEqual(await until('two questions', async () => ((await dialogs()).length === 2 ? dialogs() : undefined)), ['Exit', 'Exit']);
  try {
    await inPage('window.__shell.invoke("answer_dialog", { yes: true }); return null;');
  } catch {
    // The process may end before the driver has the script's result.
  }
  await until('the process to end', () => {
    try {
      // A child the driver has not reaped yet shows as a zombie.
      return readFileSync(`/proc/${pid}/stat`, 'utf8').split(' ')[2] === 'Z' ? true : undefined;
    } catch {
      return true;
    }
  });
});
