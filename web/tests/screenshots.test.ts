// Pictures of the main screens, taken from the built pages with the stand-in bridge: splash, key
// entry, the starter's download card (the Windows road's), the dashboard and the block dialog.
// The README's pictures come from the real window (the road suite).
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import type { Browser } from 'playwright-core';

import { launch, open, openDashboard, startedNode, type App } from './app.ts';
import { block } from './records.ts';

const shots = process.env.MV_SCREENSHOTS ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'screenshots');
let browser: Browser;
before(async () => {
  mkdirSync(shots, { recursive: true });
  browser = await launch();
});
after(() => browser?.close());

// Takes the picture once the entrance animations of `testId` and everything around it have
// ended (each of its elements and their ancestors fully opaque).
async function shoot(app: App, name: string, testId: string) {
  await app.page.waitForFunction((id) => {
    const shown = [...document.querySelectorAll(`[data-testid="${id}"]`)];
    const opaque = (el: Element | null): boolean => !el || (getComputedStyle(el).opacity === '1' && opaque(el.parentElement));
    return shown.length > 0 && shown.every(opaque);
  }, testId, { timeout: 15_000 });
  await app.page.screenshot({ path: join(shots, `${name}.png`), animations: 'disabled' });
}

test('the main screens', async () => {
  const splash = await open(browser, '/', { random: 0.2 });
  await shoot(splash, 'splash', 'splash-phase');
  await splash.close();

  const keys = await open(browser, '/key_check');
  await keys.page.getByLabel('Private Key').fill('abandon ability able about above absent absorb abstract absurd abuse access accident');
  await shoot(keys, 'key-entry', 'word-cell');
  await keys.close();

  const starter = await startedNode(browser, { random: 0.5 });
  await starter.emit('DlPercent', 42);
  await starter.page.getByTestId('download-card').waitFor();
  await shoot(starter, 'starter-download', 'download-remaining');
  await starter.close();

  const dashboard = await openDashboard(browser, { replies: { sum_quorles: { ok: '1234.5' } } });
  await dashboard.emit('leader', '12D3KooWLeaderOfTheNextBlock');
  await dashboard.emit('block', '1234');
  await dashboard.emit('counter', 42);
  await dashboard.emit('status', 'Leader time start');
  await shoot(dashboard, 'dashboard', 'balance-amount');
  await dashboard.reply('latest_blocks', { ok: [block(1234, '2026-01-01T11:58:00+00:00')] });
  await dashboard.page.getByTestId('tile').filter({ has: dashboard.page.getByText('Blocks', { exact: true }) }).click();
  await dashboard.page.getByRole('button', { name: 'Details' }).click();
  await dashboard.page.getByTestId('block-dialog').waitFor();
  await shoot(dashboard, 'block-dialog', 'block-dialog');
  await dashboard.close();
});
