// The web frame in Chromium with a stand-in for the shell's bridge: the built route documents,
// key blocking, the error overlay, the bridge wrappers and client-side moves.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium, type Browser, type Page } from 'playwright-core';
import { build } from 'vite';

import { FAKE_BRIDGE, ORIGIN, serveFolder } from './serve.ts';

const here = dirname(fileURLToPath(import.meta.url));
const webOut = process.env.MV_WEB_OUT ?? join(here, '..', 'dist');
const harnessOut = mkdtempSync(join(tmpdir(), 'mv-harness-'));
let browser: Browser;

async function open(root: string, path: string): Promise<Page> {
  const context = await browser.newContext();
  await serveFolder(context, root);
  await context.addInitScript(FAKE_BRIDGE);
  const page = await context.newPage();
  await page.goto(ORIGIN + path);
  return page;
}

before(async () => {
  await build({
    configFile: join(here, '..', 'vite.config.ts'),
    root: join(here, 'harness'),
    logLevel: 'warn',
    build: { outDir: harnessOut, emptyOutDir: true },
  });
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
});

after(async () => {
  await browser?.close();
  rmSync(harnessOut, { recursive: true, force: true });
});

describe('route documents', () => {
  test('each route shows its first frame; an unknown address shows the splash', async () => {
    for (const [path, selector] of [
      ['/', '[data-testid=splash]'],
      ['/index.html', '[data-testid=splash]'],
      ['/settings', '[data-testid=splash]'],
      ['/starter', '[data-screen="/starter"]'],
      ['/key_check/', '[data-screen="/key_check"]'],
    ]) {
      const page = await open(webOut, path);
      await page.locator(selector).waitFor({ state: 'attached', timeout: 30_000 });
      await page.context().close();
    }
  });

  test('the not-found page on the window background', async () => {
    const page = await open(webOut, '/404.html');
    await page.getByText('This page could not be found.').waitFor();
    assert.equal(await page.locator('h1').textContent(), '404');
    assert.equal(await page.title(), '404: This page could not be found.');
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, 'rgb(30, 41, 59)');
    await page.context().close();
  });
});

describe('key blocking', () => {
  test('Ctrl, Alt and function keys lose their default action; other keys keep it', async () => {
    const page = await open(webOut, '/');
    await page.locator('[data-testid=splash]').waitFor();
    // Hydration has registered the root layout's listener once the frame responds to clicks.
    await page.waitForFunction(() => {
      const probe = new KeyboardEvent('keydown', { key: 'F5', cancelable: true, bubbles: true });
      window.dispatchEvent(probe);
      return probe.defaultPrevented;
    });
    await page.evaluate(() => {
      (window as any).seen = [];
      window.addEventListener('keydown', (e) => (window as any).seen.push([e.key, e.defaultPrevented]));
    });
    const cases: Array<[string, boolean]> = [
      ['F5', true], ['F12', true], ['F11', true], ['Control+r', true], ['Control+v', true],
      ['Control+Shift+I', true], ['Control+Equal', true], ['Alt+ArrowLeft', true],
      ['Shift+F', false], ['f', false], ['Enter', false], ['Tab', false], ['Escape', false],
      ['Backspace', false], ['ArrowLeft', false],
    ];
    for (const [keys] of cases) await page.keyboard.press(keys);
    const seen: Array<[string, boolean]> = await page.evaluate(() => (window as any).seen);
    const finals = seen.filter(([key]) => !['Control', 'Shift', 'Alt'].includes(key));
    assert.deepEqual(finals.map(([, prevented]) => prevented), cases.map(([, prevented]) => prevented));
    await page.context().close();
  });
});

describe('error overlay', () => {
  test('shows the message; a click on the panel keeps it, outside removes it at once', async () => {
    const page = await open(harnessOut, '/');
    await page.evaluate(() => (window as any).harness.showError('Database Connection Problem-(db-12)'));
    const overlay = page.getByTestId('error-overlay');
    await overlay.waitFor();
    assert.equal(await overlay.getByRole('heading').innerText(), 'Error');
    assert.match(await overlay.getByRole('alertdialog').innerText(), /Database Connection Problem-\(db-12\)$/);
    const gap = await overlay.getByRole('heading').evaluate((h) => getComputedStyle(h).marginBottom);
    assert.equal(gap, '8px');
    await overlay.getByRole('alertdialog').click();
    assert.equal(await overlay.count(), 1);
    await page.mouse.click(5, 5);
    assert.equal(await overlay.count(), 0);
    await page.context().close();
  });
});

describe('DotSpinner', () => {
  test('three dots of the given size and colour, bouncing at the given speed, each a little later', async () => {
    const page = await open(harnessOut, '/');
    const dots = await page.getByRole('status').locator('span').evaluateAll((spans) =>
      spans.map((s) => {
        const style = getComputedStyle(s);
        return [style.width, style.margin, style.backgroundColor, style.animationDuration, style.animationDelay,
          style.animationIterationCount];
      }),
    );
    assert.deepEqual(dots, [0.07, 0.14, 0.21].map((delay) =>
      ['6px', '2px', 'rgb(6, 182, 212)', '0.75s', `${delay}s`, 'infinite']));
    await page.context().close();
  });
});

describe('bridge wrappers', () => {
  test('invoke resolves with the reply and rejects with the error text', async () => {
    const page = await open(harnessOut, '/');
    const result = await page.evaluate(async () => {
      (window as any).__replies = { check_key: { ok: { key: true, status: 'addr' } }, start: { error: 'no node' } };
      const h = (window as any).harness;
      const ok = await h.invoke('check_key', { pkey: 'words' });
      const failed = await h.invoke('start', {}).catch((e: unknown) => ['rejected', e]);
      const unknown = await h.invoke('nope').catch((e: unknown) => e);
      return { ok, failed, unknown, calls: (window as any).__calls };
    });
    assert.deepEqual(result.ok, { key: true, status: 'addr' });
    assert.deepEqual(result.failed, ['rejected', 'no node']);
    assert.equal(result.unknown, 'Command nope not found');
    assert.deepEqual(result.calls[0], ['check_key', { pkey: 'words' }]);
    await page.context().close();
  });

  test('listen subscribes, every listener gets every emission, stop unsubscribes', async () => {
    const page = await open(harnessOut, '/');
    const result = await page.evaluate(async () => {
      const h = (window as any).harness;
      const emit = (window as any).__fakeEmit;
      const a: unknown[] = [], b: unknown[] = [];
      emit('status', 'before anyone listens');
      const stopA = await h.listen('status', (e: any) => a.push(e.payload));
      await h.listen('status', (e: any) => b.push(e.payload));
      emit('status', 'one');
      emit('status', 2);
      await stopA();
      emit('status', 'three');
      return { a, b, calls: (window as any).__calls };
    });
    assert.deepEqual(result.a, ['one', 2]);
    assert.deepEqual(result.b, ['one', 2, 'three']);
    const [listenName, listenArgs] = result.calls[0];
    assert.equal(listenName, 'plugin:event|listen');
    assert.equal(listenArgs.event, 'status');
    assert.deepEqual(listenArgs.target, { kind: 'Any' });
    assert.equal(typeof listenArgs.handler, 'number');
    assert.deepEqual(result.calls[2], ['plugin:event|unlisten', { event: 'status', eventId: 1 }]);
    await page.context().close();
  });

  test('an empty clipboard reads as the empty text', async () => {
    const page = await open(harnessOut, '/');
    const text = await page.evaluate(async () => {
      (window as any).__replies = { 'plugin:clipboard-manager|read_text': { ok: '' } };
      return (window as any).harness.readClipboardText();
    });
    assert.equal(text, '');
    await page.context().close();
  });
});

describe('moves between routes', () => {
  test('a move whose payload is plain text stays in the document and keeps the query', async () => {
    const page = await open(harnessOut, '/');
    await page.route(`${ORIGIN}/starter.txt`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/plain', body: '{"route":"/starter"}' }),
    );
    await page.evaluate(() => ((window as any).sameDocument = true));
    const address = '5GrwvaEF 5oB/=&?x';
    const phrase = 'abandon ability able about above absent absorb abstract absurd abuse access accident';
    await page.evaluate(
      ([a, p]) => {
        (window as any).harness.setPendingPrivateKey(p);
        return (window as any).harness.navigate(`/starter?public=${encodeURIComponent(a)}`);
      },
      [address, phrase],
    );
    await page.getByTestId('query').getByText(address, { exact: true }).waitFor();
    assert.equal(await page.evaluate(() => (window as any).sameDocument), true);
    assert.equal(new URL(page.url()).pathname, '/starter');
    assert.equal(await page.evaluate(() => (window as any).harness.getPendingPrivateKey()), phrase);
    // The phrase is in no address and no history entry.
    assert.ok(!page.url().includes('abandon'));
    assert.equal(await page.evaluate(() => JSON.stringify(history.state)), 'null');
    await page.context().close();
  });

  test('a move whose payload is not plain text loads the target document in full', async () => {
    const page = await open(harnessOut, '/');
    await page.evaluate(() => {
      (window as any).sameDocument = true;
      (window as any).harness.setPendingPrivateKey('words');
    });
    // "/elsewhere.txt" falls back to the start document, served as HTML.
    await Promise.all([
      page.waitForEvent('load'),
      page.evaluate(() => (window as any).harness.navigate('/elsewhere?public=x')),
    ]);
    assert.equal(await page.evaluate(() => (window as any).sameDocument), undefined);
    assert.equal(new URL(page.url()).pathname, '/elsewhere');
    assert.equal(await page.evaluate(() => (window as any).harness.getPendingPrivateKey()), undefined);
    await page.context().close();
  });
});
