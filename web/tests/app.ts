// The built pages in Chromium (locale en-US) with the stand-in bridge, for the screen suites.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium, type Browser, type Locator, type Page } from 'playwright-core';

import { scrollingBoxes, unseenParts } from './layout.ts';
import { FAKE_BRIDGE, ORIGIN, serveFolder } from './serve.ts';

const here = dirname(fileURLToPath(import.meta.url));
export const webOut = process.env.MV_WEB_OUT ?? join(here, '..', 'dist');

export type Reply = { ok?: unknown; error?: unknown; hold?: boolean; emit?: Array<[string, unknown]> };

export interface OpenOptions {
  replies?: Record<string, Reply>;
  // The page's clock stands still until the test moves it.
  clock?: boolean;
  // Every Math.random() of the page answers this value.
  random?: number;
  width?: number;
}

export async function launch(): Promise<Browser> {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
}

export async function open(browser: Browser, path: string, options: OpenOptions = {}): Promise<App> {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: options.width ?? 800, height: 600 } });
  await serveFolder(context, webOut);
  await context.addInitScript(FAKE_BRIDGE);
  await context.addInitScript((replies) => Object.assign((window as any).__replies, replies), options.replies ?? {});
  if (options.random !== undefined) {
    await context.addInitScript((value) => (Math.random = () => value), options.random);
  }
  const page = await context.newPage();
  if (options.clock) {
    await page.clock.install({ time: new Date('2026-01-01T12:00:00Z') });
    await page.clock.pauseAt(new Date('2026-01-01T12:00:01Z'));
  }
  const app = new App(page);
  page.on('console', (message) => app.console.push(message.text()));
  await page.goto(ORIGIN + path);
  return app;
}

export class App {
  readonly console: string[] = [];
  readonly page: Page;
  constructor(page: Page) {
    this.page = page;
  }

  // Waits (up to 10 s) until the page's state satisfies `check`.
  async until<T>(check: () => T | Promise<T>, what = 'a condition'): Promise<T> {
    const deadline = Date.now() + 10_000;
    for (;;) {
      const value = await this.page.evaluate(check);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  async listening(event: string, count = 1): Promise<void> {
    await this.until(
      new Function(`return window.__listening(${JSON.stringify(event)}) >= ${count}`) as () => boolean,
      `${count} listener(s) of ${event}`,
    );
  }

  emit(event: string, payload: unknown): Promise<void> {
    return this.page.evaluate(([e, p]) => (window as any).__fakeEmit(e, p), [event, payload] as const);
  }

  async reply(name: string, reply: Reply): Promise<void> {
    await this.page.evaluate(([n, r]) => ((window as any).__replies[n as string] = r), [name, reply] as const);
  }

  calls(name?: string): Promise<Array<[string, Record<string, unknown>]>> {
    return this.page.evaluate(
      (n) => (window as any).__calls.filter(([c]: [string]) => n === null || c === n),
      name ?? null,
    );
  }

  text(testId: string): Promise<string> {
    return this.page.getByTestId(testId).innerText();
  }

  close(): Promise<void> {
    return this.page.context().close();
  }
}

export const ADDRESS = '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY';
export const PEER_ID = '12D3KooWQYhTNQdmr3ArTeUHRYzFg94BKyTkoWBDWez9kSCVe2Xo';

// The starter opened from the key entry's hand-over ("seed words", ADDRESS), START pressed.
export async function startedNode(browser: Browser, options: OpenOptions = {}): Promise<App> {
  const app = await open(browser, '/key_check', {
    ...options,
    replies: {
      check_key: { ok: { key: true, status: ADDRESS } },
      mongodb_download: { hold: true },
      start: { hold: true },
      sum_quorles: { ok: '12.5' },
      ...options.replies,
    },
  });
  await app.page.getByLabel('Private Key').fill('seed words');
  await app.page.getByRole('button', { name: 'Continue' }).click();
  await app.page.getByRole('button', { name: 'START' }).click();
  await app.listening('turn', 2);
  return app;
}

// The dashboard of a running node, its own peer id reported, on the first `turn` ("false").
export async function openDashboard(browser: Browser, options: OpenOptions = {}): Promise<App> {
  const app = await startedNode(browser, options);
  await app.emit('mongodb', 'installed');
  await app.emit('peerid', PEER_ID);
  await app.emit('turn', 'false');
  await app.page.getByTestId('dashboard').waitFor();
  await app.listening('mempool');
  await app.listening('leader');
  return app;
}

// Layout as a person sees it (the checks themselves: layout.ts).
export const notSeenWhole = (app: App, css: string): Promise<string[]> => app.page.evaluate(unseenParts, css);
export const scrolled = (app: App): Promise<string[]> => app.page.evaluate(scrollingBoxes);

// How many pixels of what `locator` shows on screen are near white (every channel above 230).
export async function nearWhitePixels(app: App, locator: Locator): Promise<number> {
  const png = (await locator.screenshot()).toString('base64');
  // Counted in a blank page of its own, clear of the app page's rules on what it may load.
  const scratch = await app.page.context().newPage();
  try {
    return await scratch.evaluate(async (png) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d')!;
      context.drawImage(image, 0, 0);
      const { data } = context.getImageData(0, 0, image.width, image.height);
      let white = 0;
      for (let at = 0; at < data.length; at += 4) if (data[at]! > 230 && data[at + 1]! > 230 && data[at + 2]! > 230) white++;
      return white;
    }, png);
  } finally {
    await scratch.close();
  }
}
