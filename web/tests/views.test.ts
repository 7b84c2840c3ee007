// The dashboard views: mempool, blocks with the block dialog, transaction form, updates, relays.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import type { Browser, Locator } from 'playwright-core';

import { ADDRESS, launch, nearWhitePixels, openDashboard, type App } from './app.ts';
import { block, trx } from './records.ts';

let browser: Browser;
before(async () => (browser = await launch()));
after(() => browser?.close());

// A chain of `count` blocks answering `latest_blocks` by page, newest first, four a page.
async function chain(app: App, count: number, date?: string) {
  await app.page.exposeFunction('blocksOf', (page: number) =>
    Array.from({ length: count }, (_, at) => block(count - at, date)).slice((page - 1) * 4, page * 4),
  );
  await app.page.evaluate(() => {
    const shell = (window as any).__shell;
    const invoke = shell.invoke;
    shell.invoke = (name: string, args: any) =>
      name === 'latest_blocks' ? (window as any).__calls.push([name, args]) && (window as any).blocksOf(args.page) : invoke(name, args);
  });
}

// A `send_transaction` reply: the result's JSON as a text.
const sent = (status: string, description: string) => JSON.stringify({ status, description });

// The result banner as a person reads it: its text, and the colours of text and band.
const GREEN = { color: 'rgb(167, 243, 208)', band: 'rgba(6, 78, 59, 0.4)' };
const RED = { color: 'rgb(254, 202, 202)', band: 'rgba(127, 29, 29, 0.4)' };
const bannerSeen = (banner: Locator) =>
  banner.evaluate((element: HTMLElement) => {
    const style = getComputedStyle(element);
    return { text: element.innerText.trim(), color: style.color, band: style.backgroundColor };
  });

const openTile = (app: App, title: string) =>
  app.page.getByTestId('tile').filter({ has: app.page.getByText(title, { exact: true }) }).click();

describe('mempool view', () => {
  test('pages of four: the page buttons by list length, and the shown entries', async () => {
    const app = await openDashboard(browser);
    await openTile(app, 'Mempool');
    const cases: Array<[number, number, number, number]> = [
      // entries, page to choose, buttons, cards shown
      [0, 1, 0, 0],
      [4, 1, 0, 4],
      [5, 1, 2, 4],
      [5, 2, 2, 1],
      [9, 3, 3, 1],
    ];
    for (const [entries, page, buttons, cards] of cases) {
      await app.emit('mempool', Array.from({ length: entries }, (_, at) => trx(at)));
      await app.page.getByTestId('mempool-count').getByText(String(entries), { exact: true }).waitFor();
      if (buttons > 0) await app.page.getByTestId('mempool-page').getByText(String(page), { exact: true }).click();
      assert.equal(await app.page.getByTestId('mempool-page').count(), buttons, `${entries} entries`);
      assert.equal(await app.page.getByTestId('mempool-card').count(), cards, `${entries} entries, page ${page}`);
    }
    // On page 3, a list of 3 shows nothing at all; a list of 0 the empty state.
    await app.emit('mempool', [trx(0), trx(1), trx(2)]);
    await app.page.getByTestId('mempool-count').getByText('3', { exact: true }).waitFor();
    assert.equal(await app.page.getByTestId('mempool-card').count(), 0);
    assert.equal(await app.page.getByText('No Pending Transactions').count(), 0);
    await app.emit('mempool', []);
    await app.page.getByText('No Pending Transactions').waitFor();
    await app.close();
  });

  test('hash cut after 10 characters, age with its suffix, "Invalid date" for a date that does not read', async () => {
    const app = await openDashboard(browser);
    await openTile(app, 'Mempool');
    const now = Date.now();
    const cases: Array<[string, string, string, string]> = [
      ['0123456789', new Date(now - 5 * 60_000).toISOString(), '0123456789', '5 minutes ago'],
      ['0123456789a', new Date(now - 3 * 3600_000).toISOString(), '0123456789...', '3 hours ago'],
      ['short', '', 'short', 'Invalid date'],
      ['short', 'yesterday-ish', 'short', 'Invalid date'],
    ];
    await app.emit('mempool', cases.map(([hash, date], at) => trx(at, hash, date)));
    await app.page.getByTestId('mempool-card').nth(3).waitFor();
    assert.deepEqual(await app.page.getByTestId('mempool-hash').allInnerTexts(), cases.map(([, , cut]) => cut));
    assert.deepEqual(await app.page.getByTestId('mempool-age').allInnerTexts(), cases.map(([, , , age]) => age));
    await app.close();
  });
});

describe('block list', () => {
  test('nine blocks: three pages, newest first, page count and pill from page 1', async () => {
    const app = await openDashboard(browser);
    await chain(app, 9);
    await openTile(app, 'Blocks');
    const pages: Array<[number, string[]]> = [
      [1, ['9', '8', '7', '6']],
      [3, ['1']],
      [2, ['5', '4', '3', '2']],
    ];
    await app.page.getByTestId('block-pill').getByText('9 Blocks').waitFor();
    for (const [page, numbers] of pages) {
      if (page !== 1) await app.page.getByRole('button', { name: `Go to page ${page}` }).click();
      await app.page.getByTestId('block-number').first().getByText(numbers[0]!, { exact: true }).waitFor();
      assert.deepEqual(await app.page.getByTestId('block-number').allInnerTexts(), numbers);
    }
    assert.equal(await app.page.getByRole('button', { name: /page \d/ }).count(), 3);
    assert.deepEqual((await app.calls('latest_blocks')).map(([, args]) => args.page), [1, 3, 2]);
    await app.close();
  });

  test('an empty chain shows "No Blocks Found" and "N/A"; a rejected load logs its text', async () => {
    const app = await openDashboard(browser, { replies: { latest_blocks: { error: 'store down' } } });
    await openTile(app, 'Blocks');
    await app.page.getByText('No Blocks Found').waitFor();
    assert.equal(await app.text('block-pill'), 'N/A Blocks');
    await app.until(() => true);
    assert.ok(app.console.some((line) => line.startsWith('Failed to fetch blocks:') && line.includes('store down')));
    await app.page.getByRole('button', { name: 'Refresh' }).click();
    await app.until(() => document.querySelector('[aria-label=Refresh]:not([disabled])') !== null);
    assert.ok(app.console.some((line) => line.startsWith('Failed to refresh blocks:')));
    await app.close();
  });

  test('the dialog lists the header in received order, the signature lines, coinbase amounts and hashes', async () => {
    const app = await openDashboard(browser);
    await chain(app, 1234);
    await openTile(app, 'Blocks');
    await app.page.getByTestId('block-pill').getByText('1,234 Blocks').waitFor();
    await app.page.getByRole('button', { name: 'Details' }).first().click();
    const dialog = app.page.getByTestId('block-dialog');
    await dialog.getByText('Block Details: #1,234').waitFor();
    const captions = await dialog.getByTestId('cell-caption').allInnerTexts();
    assert.deepEqual(captions.slice(0, 8), ['NUMBER', 'HASH', 'PREVIOUS', 'VALIDATOR', 'RELAY', 'MERKEL', 'SIGNATURE', 'DATE']);
    assert.deepEqual(captions.slice(8), ['HASH', 'MERKEL', 'BLOCK REWARD', 'TRANSACTIONS FEES', 'RELAY FEE', 'VALIDATOR FEE']);
    assert.deepEqual((await dialog.getByTestId('signature-line').allInnerTexts()).map((line) => line.split(':')[0]), ['signatgure', 'key']);
    await dialog.getByText('0.020000000000 QUORLs').waitFor();
    await dialog.getByText('Transactions (2)').waitFor();
    await dialog.getByText('Hash not available').waitFor();
    await app.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await app.page.getByRole('button', { name: 'Details' }).nth(1).click();
    await dialog.getByText('Transactions (0)').waitFor();
    await dialog.getByText('No transactions in this block.').waitFor();
    await app.close();
  });

  test('a block whose date does not read shows "Invalid date", never a NaN age', async () => {
    const app = await openDashboard(browser);
    await chain(app, 2, '13/45/2026 99:99');
    await openTile(app, 'Blocks');
    await app.page.getByTestId('block-age').first().waitFor();
    assert.deepEqual(await app.page.getByTestId('block-age').allInnerTexts(), ['Invalid date', 'Invalid date']);
    await app.close();
  });
});

describe('transaction form', () => {
  const checks: Array<[string, string, string | undefined]> = [
    // recipient, amount, refusal (undefined: the confirmation opens)
    ['', '1', 'Wallet address is required! Please enter wallet address to proceed.'],
    [ADDRESS, '1', 'Wallet address must be different from yours!'],
    ['5Other', '', 'Value is incorrect.'],
    ['5Other', '0', 'Value is incorrect.'],
    ['5Other', '05', 'Invalid value format. If starting with 0, it must be followed by a decimal point.'],
    ['5Other', '-1', 'Value is incorrect.'],
    ['5Other', '1e2', 'Value is incorrect.'],
    ['5Other', '10', 'Insufficient funds. Please check your balance including the 1% fee.'],
    // Never cut short behind the user's back: more than 12 places is refused as typed.
    ['5Other', '0.1234567890123456789', 'Invalid value format. At most 12 digits may follow the decimal point.'],
    ['5Other', '1.0000000000005', 'Invalid value format. At most 12 digits may follow the decimal point.'],
    // Beyond what the node can hold at 12 places.
    ['5Other', '10000000000000000000000000', 'Value is incorrect.'],
    ['5Other', '0.5', undefined],
    ['5Other', '0.0', undefined],
    [`${ADDRESS} `, '1', undefined],
    // 9.9 + 0.099 = 9.999: equal to the balance passes.
    ['5Other', '9.9', undefined],
  ];

  test('the checks in their order, against a balance of 9.999', async () => {
    const app = await openDashboard(browser, { replies: { sum_quorles: { ok: '9.999' } } });
    await openTile(app, 'Transaction');
    await app.until(() => (window as any).__calls.filter(([n]: [string]) => n === 'sum_quorles').length === 2);
    const form = app.page.getByTestId('transaction-form');
    for (const [recipient, amount, refusal] of checks) {
      await form.getByPlaceholder('Paste or type wallet address').fill(recipient);
      await app.page.evaluate((value) => {
        const input = document.querySelector('input[type=number]') as HTMLInputElement;
        input.type = 'text';
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
        setter.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        input.type = 'number';
      }, amount);
      await form.getByRole('button', { name: 'Send Transaction' }).click();
      if (refusal) {
        assert.equal(await form.getByTestId('result-banner').innerText(), refusal, `${recipient}/${amount}`);
      } else {
        await app.page.getByTestId('confirm-dialog').waitFor();
        await app.page.getByRole('button', { name: 'Cancel' }).click();
        await app.page.getByTestId('confirm-dialog').waitFor({ state: 'detached' });
        assert.equal(await form.getByTestId('result-banner').count(), 0, `${recipient}/${amount}`);
      }
    }
    assert.equal((await app.calls('send_transaction')).length, 0);
    await app.close();
  });

  test('the relay\'s balance report replaces the stored balance of the checks', async () => {
    // A wallet that the chain dump did not know: "0" stored, 100 reported by the relay since.
    const app = await openDashboard(browser, { replies: { sum_quorles: { ok: '0' } } });
    await openTile(app, 'Transaction');
    await app.until(() => (window as any).__calls.filter(([n]: [string]) => n === 'sum_quorles').length === 2);
    await app.listening('balance', 2);
    await app.emit('balance', '100');
    const form = app.page.getByTestId('transaction-form');
    await form.getByPlaceholder('Paste or type wallet address').fill('5Other');
    await form.getByPlaceholder('Enter amount').fill('10');
    await form.getByRole('button', { name: 'Send Transaction' }).click();
    await app.page.getByTestId('confirm-dialog').waitFor();
    await app.close();
  });

  test('the amount field\'s stepper is drawn for the dark form: no bright box under the pointer', async () => {
    const app = await openDashboard(browser);
    await openTile(app, 'Transaction');
    const amount = app.page.getByPlaceholder('Enter amount');
    await amount.hover();
    assert.equal(await nearWhitePixels(app, amount), 0);
    await app.close();
  });

  test('the amount stays as typed; the fee line shows a valid amount\'s fee in plain decimals', async () => {
    const app = await openDashboard(browser);
    await openTile(app, 'Transaction');
    const form = app.page.getByTestId('transaction-form');
    const field = form.getByPlaceholder('Enter amount');
    // typed, the fee line
    for (const [typed, fee] of [
      ['150', '1.5'],
      ['100', '1'],
      ['0.000000000199', '0.000000000001'],
      ['12345678901234567', '123456789012345.67'],
      ['0.123456789012', '0.00123456789'],
      ['0.1234567890123456789', '0'],
      ['-5', '0'],
      ['1e30', '0'],
      ['10000000000000000000000000', '0'],
    ]) {
      await field.fill(typed);
      await form.getByTestId('fee').getByText(`${fee} QUORL`, { exact: true }).waitFor();
      assert.equal(await field.inputValue(), typed);
    }
    await app.close();
  });

  test('a pasted amount stays as it was; confirmed sends show their outcome', async () => {
    const app = await openDashboard(browser, {
      replies: {
        sum_quorles: { ok: '1000' },
        send_transaction: { ok: sent('success', 'Transaction sent successfully') },
        'plugin:clipboard-manager|read_text': { ok: '1.0000000000005' },
      },
    });
    await openTile(app, 'Transaction');
    const form = app.page.getByTestId('transaction-form');
    await form.getByRole('button', { name: 'Paste' }).nth(1).click();
    await app.until(() => (document.querySelector('input[type=number]') as HTMLInputElement).value === '1.0000000000005');
    await form.getByTestId('fee').getByText('0 QUORL', { exact: true }).waitFor();
    await form.getByPlaceholder('Enter amount').fill('150');
    await form.getByTestId('fee').getByText('1.5 QUORL').waitFor();
    await form.getByPlaceholder('Paste or type wallet address').fill('5Other');
    await app.until(() => (window as any).__calls.filter(([n]: [string]) => n === 'sum_quorles').length === 2);
    // The command answers with a JSON text holding the result, as the shell delivers it.
    for (const [reply, look, text] of [
      [{ ok: sent('success', 'Transaction sent successfully') }, GREEN, 'Transaction sent successfully'],
      [{ ok: sent('error', 'Invalid recipient address format') }, RED, 'Invalid recipient address format'],
      [{ error: 'service unreachable' }, RED, 'Failed to send transaction: service unreachable'],
      [{ ok: 'not a result' }, RED, 'not a result'],
    ] as const) {
      await app.reply('send_transaction', reply);
      await form.getByRole('button', { name: 'Send Transaction' }).click();
      await app.page.getByRole('button', { name: 'Confirm' }).click();
      await form.getByTestId('result-banner').waitFor();
      assert.deepEqual(await bannerSeen(form.getByTestId('result-banner')), { text, ...look }, JSON.stringify(reply));
    }
    const sends = await app.calls('send_transaction');
    assert.equal(sends.length, 4);
    assert.deepEqual(sends[0], ['send_transaction', { privateKey: 'seed words', publicKey: ADDRESS, to: '5Other', value: '150' }]);
    // Typing the amount keeps the banner; typing the recipient clears it.
    await form.getByPlaceholder('Enter amount').fill('15');
    assert.equal(await form.getByTestId('result-banner').count(), 1);
    await form.getByPlaceholder('Paste or type wallet address').fill('5Another');
    await form.getByText('Enter details and send').waitFor();
    await app.close();
  });
});

describe('updates view', () => {
  test('no update: the spinner, then "Your App is Up to Date"', async () => {
    const app = await openDashboard(browser, { replies: { check_for_updates: { hold: true } } });
    await openTile(app, 'Updates');
    await app.page.getByTestId('updates-waiting').waitFor();
    await app.listening('available');
    await app.listening('progress');
    await app.emit('available', false);
    await app.page.getByText('Your App is Up to Date').waitFor();
    await app.close();
  });

  test('an update shows its progress bar as soon as progress arrives, then the status texts', async () => {
    const app = await openDashboard(browser, { replies: { check_for_updates: { hold: true } } });
    await openTile(app, 'Updates');
    await app.listening('progress');
    await app.emit('available', true);
    assert.equal(await app.page.getByTestId('updates-waiting').count(), 1);
    await app.emit('progress', 40);
    const bar = app.page.getByTestId('updates-progress');
    await bar.waitFor();
    assert.equal(await bar.getAttribute('aria-valuenow'), '40');
    assert.equal(await app.page.getByTestId('updates-waiting').count(), 0);
    await app.emit('progress', 100);
    await app.emit('status', 'Download finished');
    await app.page.getByTestId('updates-message').getByText('Download finished').waitFor();
    assert.equal(await bar.getAttribute('aria-valuenow'), '100');
    await app.close();
  });

  test('opening and closing three times leaves no listener behind', async () => {
    const app = await openDashboard(browser, { replies: { check_for_updates: { hold: true } } });
    const before = await app.page.evaluate(() => (window as any).__listening('status'));
    for (let round = 0; round < 3; round++) {
      await openTile(app, 'Updates');
      await app.listening('progress');
      await app.page.getByRole('button', { name: 'Back' }).click();
      await app.until(() => (window as any).__listening('progress') === 0);
    }
    assert.equal(await app.page.evaluate(() => (window as any).__listening('status')), before);
    assert.equal((await app.calls('check_for_updates')).length, 3);
    await app.close();
  });
});

describe('relays view', () => {
  const relay = (at: number, connected = true) => ({ id: `peer${at}`, wallet: ADDRESS, addr: `/ip4/127.0.0.${at}/tcp/4001`, connected, last_seen: null });

  test('the listener first, then get_relays; at most six connected relays', async () => {
    const cases: Array<[unknown[], number]> = [
      [[], 0],
      [[relay(1), relay(2, false), relay(3)], 2],
      [Array.from({ length: 9 }, (_, at) => relay(at + 1)), 6],
    ];
    for (const [list, shown] of cases) {
      const app = await openDashboard(browser, { replies: { get_relays: { ok: null, emit: [['relays', list]] } } });
      await openTile(app, 'Relays');
      await app.page.getByTestId('relays-online').getByText(`${shown} Online`).waitFor();
      await app.page.getByText('Conencted Relays').waitFor();
      assert.equal(await app.page.getByTestId('relay-card').count(), shown);
      if (shown === 0) await app.page.getByText('No Relays Found').waitFor();
      await app.close();
    }
  });

  test('a refused get_relays shows the spinner for 1 s, then four sample relays', async () => {
    const app = await openDashboard(browser, { clock: true, replies: { get_relays: { error: 'Database connection failed. Check MongoDB server.' } } });
    await openTile(app, 'Relays');
    await app.until(() => (window as any).__calls.some(([n]: [string]) => n === 'get_relays'));
    await app.page.clock.runFor(999);
    assert.equal(await app.page.getByTestId('relays-loading').count(), 1);
    await app.page.clock.runFor(1);
    await app.page.getByTestId('relays-online').getByText('4 Online').waitFor();
    assert.equal(await app.page.getByTestId('relay-card').count(), 4);
    assert.ok(app.console.some((line) => line.startsWith('Error invoking get_relays:')));
    await app.close();
  });
});
