// The dashboard: header with balance and ids, the six tiles, the status bar, the error page.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import type { Browser } from 'playwright-core';

import { ADDRESS, PEER_ID, launch, notSeenWhole, openDashboard, scrolled } from './app.ts';

let browser: Browser;
before(async () => (browser = await launch()));
after(() => browser?.close());

const trx = (at: number) => ({
  hash: `hash${at}`.padEnd(64, '0'),
  data: { from: ADDRESS, to: `5Recipient${at}`, value: `${at}.5`, fee: '0.01', salt: at },
  sign: { signatgure: 'ab'.repeat(64), key: ADDRESS },
  date: '2026-01-01T11:55:00+00:00',
});

describe('header', () => {
  test('the balance: the reply grouped with 12 decimals, each balance event tweened over 500 ms', async () => {
    const app = await openDashboard(browser, { clock: true, replies: { sum_quorles: { ok: '1234.5' } } });
    const { page } = app;
    await page.getByTestId('balance-amount').getByText('1,234.500000000000').waitFor();
    assert.deepEqual(await app.calls('sum_quorles'), [['sum_quorles', { wallet: ADDRESS }]]);
    await app.emit('balance', '2234.5');
    await page.clock.runFor(250);
    const midway = await app.text('balance-amount');
    // One decimal during the tween: the last eleven are zeros; 1 - 0.5^5 of the way.
    assert.match(midway, /^2,\d{3}\.\d00000000000$/);
    assert.ok(midway > '2,100' && midway !== '2,234.500000000000', midway);
    await page.clock.runFor(400);
    await page.getByTestId('balance-amount').getByText('2,234.500000000000').waitFor();
    await app.close();
  });

  test('a failing balance keeps the placeholder; ids are cut to 12 + "..." + 12; "Copied!" for 1.5 s after the first copy', async () => {
    const app = await openDashboard(browser, { clock: true, replies: { sum_quorles: { error: 'Databse Connection has failed. check mongoDB server' } } });
    const { page } = app;
    await app.emit('balance', '5.0');
    await page.clock.runFor(1000);
    assert.equal(await page.getByTestId('balance-loading').count(), 1);
    assert.equal(await page.getByTestId('balance-amount').count(), 0);
    await page.getByText(`${PEER_ID.slice(0, 12)}...${PEER_ID.slice(-12)}`).waitFor();
    await page.getByText(`${ADDRESS.slice(0, 12)}...${ADDRESS.slice(-12)}`).waitFor();
    await page.getByRole('button', { name: 'Copy ID' }).click();
    await page.clock.runFor(1000);
    await page.getByRole('button', { name: 'Copy Address' }).click();
    assert.deepEqual(await page.evaluate(() => (window as any).__clipboardWrites), [PEER_ID, ADDRESS]);
    await page.getByTestId('id-card').nth(1).getByTestId('copied').waitFor();
    // The first copy's timer clears the bubble, which now names the wallet card.
    await page.clock.runFor(500);
    await page.clock.runFor(400);
    await app.until(() => document.querySelector('[data-testid=copied]') === null);
    await app.close();
  });

  test('the copy tips cover neither the balance nor the ids, and give way to the "Copied!" bubble', async () => {
    // The page's timers stand still, so the bubble's 1.5 s pass only as the test moves the clock
    // on, however slowly the machine draws.
    const app = await openDashboard(browser, { clock: true });
    const { page } = app;
    const boxes = (css: string) =>
      page.evaluate((css) => [...document.querySelectorAll(css)].map((e) => e.getBoundingClientRect().toJSON() as DOMRect), css);
    const overlap = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    // Until `check` holds, moves the page's clock on 50 ms at a time, at most `limit` ms, and
    // gives the transitions, which run in real time, 20 ms between the steps.
    const within = async (limit: number, what: string, check: () => Promise<boolean>) => {
      for (let moved = 0; !(await check()); moved += 50) {
        if (moved >= limit) throw new Error(`${what}: not within ${limit} ms`);
        await page.clock.runFor(50);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    };
    const settled = (css: string, limit: number) =>
      within(limit, `${css} in place`, () =>
        page.evaluate(
          (css) =>
            [...document.querySelectorAll(css)].every(
              (e) => getComputedStyle(e).opacity === '1' && /^(none|matrix\(1, 0, 0, 1, 0, 0\))$/.test(getComputedStyle(e).transform),
            ),
          css,
        ),
      );
    const tips = page.getByRole('tooltip');
    for (const [tip, card] of [['Copy ID', 0], ['Copy Address', 1]] as const) {
      await page.getByRole('button', { name: tip }).hover();
      await within(1000, `the "${tip}" tip`, async () => (await tips.getByText(tip).count()) === 1);
      await settled('[role=tooltip] > div', 1000);
      const [shown] = await boxes('[role=tooltip] > div');
      for (const covered of ['[data-testid=balance]', '[data-testid=id-card] p']) {
        for (const box of await boxes(covered)) assert.ok(!overlap(shown!, box), `"${tip}" over ${covered}`);
      }
      await page.getByRole('button', { name: tip }).click();
      const bubble = page.getByTestId('id-card').nth(card).getByTestId('copied');
      await bubble.waitFor();
      // Both within the bubble's 1.5 s.
      await within(600, `the "${tip}" tip gone`, async () => (await tips.count()) === 0);
      await settled('[data-testid=copied]', 800);
      for (const css of ['[data-testid=copied]', '[data-testid=balance]']) assert.deepEqual(await notSeenWhole(app, css), [], tip);
      await page.mouse.move(400, 400);
      await within(3000, 'the bubble gone', async () => (await bubble.count()) === 0);
    }
    await app.close();
  });
});

describe('tiles', () => {
  test('counts with grouping in the badge, plain digits in the mempool subtitle; the Turn Status tile is inert', async () => {
    const app = await openDashboard(browser);
    const { page } = app;
    const tile = (title: string) => page.getByTestId('tile').filter({ hasText: title });
    await tile('Mempool').getByText('0 Transactions Pending').waitFor();
    await tile('Blocks').getByText('0 Blocks').waitFor();
    assert.equal(await page.getByTestId('badge').count(), 0);
    await app.emit('mempool', Array.from({ length: 1234 }, (_, at) => trx(at)));
    await app.emit('block', '1234');
    await tile('Mempool').getByText('1234 Transactions Pending').waitFor();
    assert.equal(await tile('Mempool').getByTestId('badge').innerText(), '1,234');
    await tile('Blocks').getByText('1,234 Blocks').waitFor();
    assert.equal(await tile('Blocks').getByTestId('badge').innerText(), '1,234');
    await app.emit('block', 'not a number');
    await tile('Blocks').getByText('0 Blocks').waitFor();
    assert.equal(await tile('Turn Status').isDisabled(), true);
    await tile('Turn Status').getByText('Not your turn').waitFor();
    await app.emit('turn', 'true');
    await tile('Turn Status').getByText('Your turn to act').waitFor();
    assert.match((await tile('Turn Status').getAttribute('class'))!, /border-l-green-500/);
    assert.equal(await tile('Turn Status').isDisabled(), true);
    await app.close();
  });

  test('all six tiles whole in the 800 by 600 window, nothing to scroll, the body down to the status bar', async () => {
    const app = await openDashboard(browser);
    await app.until(() => getComputedStyle(document.querySelector('main')!.parentElement!).opacity === '1', 'the fade-in');
    assert.equal(await app.page.getByTestId('tile').count(), 6);
    assert.deepEqual(await notSeenWhole(app, '[data-testid=tile]'), []);
    assert.deepEqual(await scrolled(app), []);
    const [body, bar] = await app.page.evaluate(() =>
      ['main', '[data-testid=status-bar]'].map((css) => document.querySelector(css)!.getBoundingClientRect().toJSON()),
    );
    assert.equal(body.bottom, bar.top, 'no empty band above the status bar');
    assert.deepEqual([bar.left, bar.right, bar.bottom], [0, 800, 600], 'the bar on the window\'s bottom edge');
    await app.close();
  });

  test('a narrow window hides "Node Active" and lays the tiles in two columns', async () => {
    for (const [width, active, columns] of [[800, true, 3], [600, false, 2]] as const) {
      const app = await openDashboard(browser, { width });
      assert.equal(await app.page.getByText('Node Active').isVisible(), active);
      const tops = await app.page.getByTestId('tile').evaluateAll((tiles) => tiles.map((t) => t.getBoundingClientRect().top));
      assert.equal(tops.filter((top) => top === tops[0]).length, columns);
      await app.close();
    }
  });
});

describe('status bar', () => {
  test('the leader row, messages and the countdown driven by the 1 s tick', async () => {
    const app = await openDashboard(browser, { clock: true });
    const { page } = app;
    assert.equal(await page.getByTestId('leader').textContent(), 'Leader: ');
    await app.emit('leader', '12D3KooWLeader');
    await page.getByTestId('leader').getByText('Leader: 12D3KooWLeader').waitFor();
    assert.equal(await app.text('message'), 'No messages available');
    await app.emit('counter', 45);
    await page.getByTestId('countdown').getByText('Time remaining: 45s').waitFor();
    // Without "Leader time start" nothing counts down.
    await page.clock.runFor(3000);
    assert.equal(await app.text('countdown'), 'Time remaining: 45s');
    await app.emit('status', 'Leader time start');
    await page.clock.runFor(1000);
    assert.equal(await app.text('countdown'), 'Time remaining: 44s');
    // A second start restarts the tick: still one a second.
    await page.clock.runFor(500);
    await app.emit('status', 'Leader time start');
    await page.clock.runFor(1000);
    assert.equal(await app.text('countdown'), 'Time remaining: 43s');
    await page.clock.runFor(43_000);
    assert.equal(await app.text('countdown'), 'Leader time over');
    assert.equal(await app.text('message'), 'Leader time start');
    await app.emit('status', 'Block Received');
    await app.until(() => document.querySelector('[data-testid=countdown]') === null);
    assert.equal(await app.text('message'), 'No messages available');
    await app.emit('error', 'Failed to get balance!');
    await app.emit('status', 'Choosing leader...');
    await page.getByTestId('message').getByText('Failed to get balance!').waitFor();
    await app.emit('counter', 30);
    await page.getByTestId('countdown').getByText('Time remaining: 30s').waitFor();
    assert.match(await page.getByTestId('status-bar').innerText(), /v0\.32\.2$/);
    await app.close();
  });
});

describe('error page', () => {
  test('an error closes the open view, shows the page for good, and its button invokes exit', async () => {
    const app = await openDashboard(browser, { replies: { latest_blocks: { ok: [] }, exit: { hold: true } } });
    const { page } = app;
    await page.getByTestId('tile').filter({ hasText: 'Blocks' }).click();
    await page.getByTestId('block-list').waitFor();
    await app.emit('error', 'Handshake refused');
    await page.getByTestId('error-panel').getByText('Handshake refused').waitFor();
    assert.equal(await page.getByTestId('block-list').count(), 0);
    await page.mouse.click(5, 5);
    await app.emit('turn', 'true');
    await page.getByTestId('leader').getByText('Leader: You').waitFor();
    await page.getByRole('button', { name: 'Close Application' }).click();
    await app.until(() => (window as any).__calls.some(([n]: [string]) => n === 'exit'));
    assert.equal(await page.getByTestId('tile').count(), 0);
    await app.close();
  });

  test('the whole page in the 800 by 600 window without scrolling; a long error text keeps the button in view', async () => {
    const long = 'Database error: '.padEnd(900, 'connection refused by 127.0.0.1:27017 ');
    const panel = '[data-testid=error-panel]';
    // error text, what must be seen whole, the boxes that scroll
    for (const [error, whole, scrolling] of [
      ['Handshake refused', [panel, `${panel} svg`, `${panel} li`, `${panel} button`], []],
      [long, [`${panel} h2`, `${panel} li`, `${panel} button`], ['error-text']],
    ] as const) {
      const app = await openDashboard(browser);
      await app.emit('error', error);
      // The starter's overlay lies above until a click beside it.
      await app.page.getByTestId('error-overlay').waitFor();
      await app.page.mouse.click(5, 5);
      await app.until(() => {
        const style = getComputedStyle(document.querySelector('[data-testid=error-panel]')!);
        return !document.querySelector('[data-testid=error-overlay]') && style.opacity === '1' && /^(none|matrix\(1, 0, 0, 1, 0, 0\))$/.test(style.transform);
      }, 'the error page in place');
      for (const css of whole) assert.deepEqual(await notSeenWhole(app, css), [], `${css}, error of ${error.length} characters`);
      assert.deepEqual(await scrolled(app), scrolling, `error of ${error.length} characters`);
      await app.close();
    }
  });
});
