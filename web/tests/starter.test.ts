// The starter route: the listeners, START, the installer's download card, the node's start on
// every "installed", its progress, and the hand-over to the dashboard on the first `turn`.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import type { Browser } from 'playwright-core';

import { ADDRESS, launch, open, startedNode } from './app.ts';

let browser: Browser;
before(async () => (browser = await launch()));
after(() => browser?.close());

const STARTER_EVENTS = ['DlPercent', 'mongodb', 'status', 'relay', 'error', 'peerid', 'turn'];
const started = (options = {}) => startedNode(browser, options);

describe('starter', () => {
  test('the seven listeners in order before START; the title in 48 px at weight 700; START asks for MongoDB and shows "Initializing..."', async () => {
    const app = await open(browser, '/starter?public=x', { replies: { mongodb_download: { hold: true } } });
    await app.page.getByTestId('introduction').waitFor();
    const title = await app.page.getByText('Start as Validator').evaluate((e) => [getComputedStyle(e).fontSize, getComputedStyle(e).fontWeight]);
    assert.deepEqual(title, ['48px', '700']);
    const listened = (await app.calls('plugin:event|listen')).map(([, args]) => args.event);
    assert.deepEqual(listened, STARTER_EVENTS);
    await app.page.getByText('For more details, visit marrowvale.net.').waitFor();
    await app.page.getByRole('button', { name: 'START' }).click();
    await app.page.getByTestId('initializing').waitFor();
    assert.equal(await app.text('status-text'), 'Initializing...');
    assert.deepEqual(await app.calls('mongodb_download'), [['mongodb_download', {}]]);
    await app.close();
  });

  test('the download card\'s figures for a download percent', async () => {
    const app = await started({ random: 0.5 });
    const cases: Array<[number, string, number, string | undefined]> = [
      [5, '05%', 1, 'Est. time remaining: 19 min'],
      [7, '07%', 1, 'Est. time remaining: 19 min'],
      [37, '37%', 7, 'Est. time remaining: 13 min'],
      [42.4, '42%', 8, 'Est. time remaining: 12 min'],
      [96, '96%', 19, 'Est. time remaining: 1 min'],
    ];
    for (const [percent, label, filled, remaining] of cases) {
      await app.emit('DlPercent', percent);
      await app.page.getByTestId('download-percent').getByText(label).waitFor();
      assert.equal(await app.page.locator('[data-testid=download-dot][data-filled=true]').count(), filled, label);
      assert.equal(await app.page.getByTestId('download-dot').count(), 20);
      assert.equal(await app.text('download-remaining'), remaining);
      assert.equal(await app.text('download-speed'), '3 MB/s');
      assert.equal(await app.page.getByTestId('initializing').count(), 0);
    }
    assert.equal(await app.text('download-message'), 'Downloading MongoDB...');
    // 100 % and 0 % show the status card; 0 % also the indicator.
    await app.emit('DlPercent', 100);
    await app.page.getByTestId('status-card').waitFor();
    assert.equal(await app.page.getByTestId('initializing').count(), 0);
    await app.emit('DlPercent', 0);
    await app.page.getByTestId('initializing').waitFor();
    await app.close();
  });

  test('the download message turns to a random one of the five every 12 s', async () => {
    // 0.1 draws the first message, and 1 + 4 * 0.1 rounds to a speed of 1 MB/s.
    const app = await started({ clock: true, random: 0.1 });
    await app.emit('DlPercent', 10);
    await app.page.getByTestId('download-card').waitFor();
    assert.equal(await app.text('download-message'), 'Downloading MongoDB...');
    await app.page.clock.runFor(11_999);
    assert.equal(await app.text('download-message'), 'Downloading MongoDB...');
    await app.page.clock.runFor(1);
    await app.page.getByTestId('download-message').getByText('Powering Marrowvale with scalable document storage...').waitFor();
    assert.equal(await app.text('download-speed'), '1 MB/s');
    await app.close();
  });

  test('every "installed" starts the node with the handed-over phrase; its statuses and relay show', async () => {
    const app = await started();
    await app.emit('mongodb', 'installed');
    await app.emit('mongodb', 'installed');
    await app.until(() => (window as any).__calls.filter(([n]: [string]) => n === 'start').length === 2);
    assert.deepEqual(await app.calls('start'), [
      ['start', { private: 'seed words', public: ADDRESS }],
      ['start', { private: 'seed words', public: ADDRESS }],
    ]);
    await app.emit('status', 'Handshaking...');
    await app.page.getByTestId('status-text').getByText('Handshaking...').waitFor();
    await app.emit('relay', '12D3KooWRelay');
    await app.page.getByTestId('relay-pill').getByText('Connected to 12D3KooWRelay').waitFor();
    // With a relay the download card gives way to the status card.
    await app.emit('DlPercent', 50);
    assert.equal(await app.page.getByTestId('download-card').count(), 0);
    await app.emit('status', '');
    await app.until(() => document.querySelector('[data-testid=status-text]')?.textContent === '');
    await app.close();
  });

  test('without a hand-over the node start is asked with nulls and the dashboard never comes', async () => {
    const app = await open(browser, '/starter', { replies: { mongodb_download: { hold: true }, start: { error: 'invalid args' } } });
    await app.page.getByRole('button', { name: 'START' }).click();
    await app.listening('turn', 2);
    await app.emit('status', 'Checking...');
    await app.emit('mongodb', 'installed');
    await app.until(() => (window as any).__calls.some(([n]: [string]) => n === 'start'));
    assert.deepEqual(await app.calls('start'), [['start', { private: null, public: null }]]);
    assert.equal(await app.text('status-text'), 'Checking...');
    assert.equal(await app.page.getByTestId('dashboard').count(), 0);
    await app.close();
  });

  test('an installer failure or an error shows the overlay and the error row until dismissed', async () => {
    const app = await started();
    for (const [event, text] of [['mongodb', 'MongoDB request failed: refused'], ['error', 'Internet connection lost, please check your internet']]) {
      await app.emit(event!, text);
      await app.page.getByTestId('error-row').getByText(text!).waitFor();
      assert.equal(await app.page.getByTestId('status-card').count(), 0);
      await app.page.getByTestId('error-overlay').getByText(text!).waitFor();
      await app.page.mouse.click(5, 5);
      await app.page.getByTestId('status-card').waitFor();
      assert.equal(await app.page.getByTestId('error-row').count(), 0);
    }
    assert.equal((await app.calls('start')).length, 0);
    await app.close();
  });

  test('the first turn, "false" too, hands over to the dashboard once; a later error lies above it', async () => {
    const app = await started();
    await app.emit('peerid', '12D3KooWOwnPeerIdentity0000');
    await app.emit('turn', 'false');
    await app.page.getByTestId('dashboard').waitFor();
    assert.equal(await app.page.getByTestId('sync-progress').count(), 0);
    await app.listening('turn', 3);
    await app.emit('turn', 'true');
    await app.page.getByTestId('leader').getByText('Leader: You').waitFor();
    assert.equal(await app.page.getByTestId('dashboard').count(), 1);
    await app.emit('error', 'Your connection is lost, please try again.');
    await app.page.getByTestId('error-overlay').getByText('Your connection is lost, please try again.').waitFor();
    await app.page.getByTestId('error-panel').waitFor();
    await app.close();
  });
});
