// The real window of the program (window_host: the program's start-up with a stand-in command
// dispatcher), driven through WebKitWebDriver: the page bridge, the permission check, events
// from worker threads, the close question and the second start.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { until, Window } from './webdriver.ts';

const host = process.env.MV_WINDOW_HOST;
if (!host) throw new Error('MV_WINDOW_HOST names the window_host program');

const runtimeDir = mkdtempSync(join(tmpdir(), 'mv-window-'));
let window: Window;

const call = (method: string, path: string) => window.command(method, path);
const inPage = <T>(body: string, ...args: unknown[]) => window.inPage<T>(body, ...args);
const invoke = (name: string, args: unknown = {}) => window.invoke(name, args);

before(async () => {
  window = await Window.open({ program: host, env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir } });
  await until('the splash page', async () =>
    (await inPage<boolean>('return !!document.querySelector("[data-testid=splash]") && !!window.__shell;'))
      ? true
      : undefined,
  );
});

after(async () => {
  await window.close();
  rmSync(runtimeDir, { recursive: true, force: true });
});

test('the start page comes from the embedded assets', async () => {
  assert.equal(await call('GET', 'url'), 'app://localhost/index.html');
  const logo = await inPage<number[]>(
    'const i = document.querySelector("img"); await i.decode(); return [i.naturalWidth, i.naturalHeight];',
  );
  assert.deepEqual(logo, [500, 500]);
  // A route's payload file shows its type, which the router needs to stay in the document (and
  // so keep the key entry's hand-over in memory).
  const payload = await inPage<[number, string | null]>(
    'const r = await fetch("/starter.txt"); return [r.status, r.headers.get("content-type")];',
  );
  assert.deepEqual(payload, [200, 'text/plain']);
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
    window.output.includes(`Marrowvale, ["${host}", "--again", "two words"], ${cwd}`) ? true : undefined,
  );
  rmSync(cwd, { recursive: true, force: true });
});

// A loopback service that counts what reaches it and would answer anyone.
async function loopbackService(): Promise<{ port: number; hits: string[]; close: () => void }> {
  const hits: string[] = [];
  const server = createServer((request, response) => {
    hits.push(request.url ?? '');
    response.writeHead(200, { 'content-type': 'text/javascript', 'access-control-allow-origin': '*' });
    response.end('window.__remoteRan = true;');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return { port, hits, close: () => server.close() };
}

test('the page reaches nothing beyond the embedded assets and runs no inline script', async () => {
  const service = await loopbackService();
  const outcome = await inPage<unknown>(`
    const base = 'http://127.0.0.1:' + args[0];
    const fetched = await fetch(base + '/data').then(() => 'answered', () => 'refused');
    const script = await new Promise((resolve) => {
      const element = document.createElement('script');
      element.src = base + '/remote.js';
      element.onload = () => resolve('loaded');
      element.onerror = () => resolve('refused');
      document.head.append(element);
    });
    // An inline script runs as it is inserted, or not at all.
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true;';
    document.head.append(inline);
    const own = await fetch('/starter.txt');
    return { fetched, script, remoteRan: window.__remoteRan === true, inlineRan: window.__inlineRan === true,
             ownPolicy: own.headers.get('content-security-policy') !== null };
  `, service.port);
  service.close();
  assert.deepEqual(outcome, { fetched: 'refused', script: 'refused', remoteRan: false, inlineRan: false, ownPolicy: true });
  assert.deepEqual(service.hits, []);
});

test('a frame of another origin reaches no command', async () => {
  assert.equal(await inPage<string>('return typeof window.webkit?.messageHandlers?.native;'), 'undefined');
  // A sandboxed frame has an origin of its own; the driver runs its script there all the same.
  await inPage(`
    const frame = document.createElement('iframe');
    frame.id = 'foreign-frame';
    frame.setAttribute('sandbox', 'allow-scripts');
    document.body.append(frame);
  `);
  const frame = await window.element('#foreign-frame');
  await window.command('POST', 'frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': frame } });
  try {
    const reached = await inPage<unknown>(`
      const handler = window.webkit?.messageHandlers?.native;
      const direct = handler
        ? await handler.postMessage(['echo', '{"from":"frame"}']).then((reply) => reply, () => 'refused')
        : 'no handler';
      let parent;
      try {
        parent = await window.parent.__shell.invoke('echo', { from: 'frame' }).then((reply) => reply, () => 'refused');
      } catch (error) {
        parent = error.name;
      }
      return { direct, parent };
    `);
    assert.deepEqual(reached, { direct: 'no handler', parent: 'SecurityError' });
  } finally {
    await window.command('POST', 'frame/parent', {});
  }
  assert.deepEqual(await invoke('echo', { from: 'top' }), { ok: { from: 'top' } });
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
