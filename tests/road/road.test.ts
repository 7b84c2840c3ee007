// The whole road through the real program, as a person takes it: the window under a virtual
// display driven through WebKitWebDriver, from the splash screen to a validator that makes
// blocks and sends coins, on a devnet with two headless nodes already making blocks
// (road_network) and the development database. The program has a test database of its own
// ("mvtest_road_..."), a temporary working folder, home and runtime folder, and timers that run
// 20 times faster. Every step waits for what the person would see.
import assert from 'node:assert/strict';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';

import { scrollingBoxes, unseenParts } from '../../web/tests/layout.ts';
import { until, Window } from '../window/webdriver.ts';

const program = process.env.MV_PROGRAM!;
const networkProgram = process.env.MV_ROAD_NETWORK!;
const xWindows = process.env.MV_X_WINDOWS!;
if (!program || !networkProgram || !xWindows) throw new Error('MV_PROGRAM, MV_ROAD_NETWORK and MV_X_WINDOWS name the programs');

// Waits on the network (blocks, turns, a transaction's block) get a longer bound than the page's.
const NETWORK_MS = 120_000;
// How long a picture waits for its subject to come to rest.
const PICTURE_SETTLE_MS = 10_000;

interface NetworkStart {
  service_url: string;
  relays: string[];
  nodes: Array<{ wallet: string; peer_id: string }>;
  error?: string;
}

// The devnet and its two nodes: one command a line, one "road {JSON}" answer each.
class RoadNetwork {
  private readonly child: ChildProcess;
  private readonly answers: Array<(value: any) => void> = [];
  private readonly early: any[] = [];
  output = '';

  constructor(databases: string[]) {
    this.child = spawn(networkProgram, databases, { stdio: ['pipe', 'pipe', 'pipe'] });
    this.child.stderr!.on('data', (chunk) => (this.output += chunk));
    createInterface({ input: this.child.stdout! }).on('line', (line) => {
      this.output += line + '\n';
      if (!line.startsWith('road ')) return;
      const value = JSON.parse(line.slice(5));
      const waiting = this.answers.shift();
      if (waiting) waiting(value);
      else this.early.push(value);
    });
  }

  next(): Promise<any> {
    if (this.early.length) return Promise.resolve(this.early.shift());
    return new Promise((resolve) => this.answers.push(resolve));
  }

  ask(command: string): Promise<any> {
    const answer = this.next();
    this.child.stdin!.write(command + '\n');
    return answer;
  }

  // Ends the network: its nodes, the devnet and the databases go.
  async end(): Promise<void> {
    if (this.child.exitCode !== null) return;
    const ended = new Promise((resolve) => this.child.on('exit', resolve));
    this.child.stdin!.end();
    await ended;
  }
}

// Amounts as whole units of 10^-12, exactly.
function units(text: string): bigint {
  const negative = text.startsWith('-');
  const [whole, fraction = ''] = text.replace(/^-/, '').split('.');
  const value = BigInt(whole!) * 10n ** 12n + BigInt((fraction + '0'.repeat(12)).slice(0, 12));
  return negative ? -value : value;
}

const scratch = mkdtempSync(join(tmpdir(), 'mv-road-'));
const folders = Object.fromEntries(
  ['work', 'home', 'runtime', 'second'].map((name) => {
    const path = join(scratch, name);
    mkdirSync(path, { mode: 0o700 });
    return [name, path];
  }),
);
const database = `mvtest_road_${randomBytes(6).toString('hex')}`;
let network: RoadNetwork;
let started: NetworkStart;
let window: Window;
let env: NodeJS.ProcessEnv;
// What the person read on the way, for the later steps.
const seen = { phrase: '', address: '', peerId: '' };

before(async () => {
  network = new RoadNetwork([database]);
  started = await network.next();
  assert.equal(started.error, undefined, network.output);
  const kept = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith('MARROWVALE_')));
  env = {
    ...kept,
    HOME: folders.home,
    MESA_SHADER_CACHE_DISABLE: 'true',
    XDG_RUNTIME_DIR: folders.runtime,
    XDG_CACHE_HOME: join(folders.home, '.cache'),
    XDG_CONFIG_HOME: join(folders.home, '.config'),
    XDG_DATA_HOME: join(folders.home, '.local', 'share'),
    MARROWVALE_MONGODB_URI: process.env.MARROWVALE_MONGODB_URI ?? 'mongodb://localhost:27017',
    MARROWVALE_DB_NAME: database,
    MARROWVALE_SERVICE_URL: started.service_url,
    MARROWVALE_PROBE_HOST: 'localhost',
    MARROWVALE_TIMER_SECOND_MS: '50',
    MARROWVALE_BALANCE_TIMEOUT_MS: '2000',
    MARROWVALE_RESTART_PAUSE_MS: '100',
    MARROWVALE_RESTART_PAUSE_MAX_MS: '2000',
    MARROWVALE_WORKING_FOLDER: folders.work,
  };
  window = await Window.open({ program, env, cwd: folders.work });
});

after(async () => {
  await window?.close();
  await network?.end();
  try {
    rmSync(scratch, { recursive: true, force: true, maxRetries: 5 });
  } catch (error) {
    // The web view's helper processes may still be leaving files behind as they end.
    console.log(`left behind: ${String(error)}`);
  }
});

const text = (css: string) => window.inPage<string>('return document.querySelector(args[0])?.innerText ?? "";', css);
// What the window does not show whole of `css`, and the boxes a person would have to scroll.
const notSeenWhole = (css: string) => window.inPage<string[]>(`return (${unseenParts})(args[0]);`, css);
const scrolled = () => window.inPage<string[]>(`return (${scrollingBoxes})();`);
// Waits until nothing that `css` finds is still fading or sliding in.
const settled = (css: string, boundMs?: number) =>
  window.untilInPage(`${css} in place`, `[...document.querySelectorAll(${JSON.stringify(css)})].every((e) =>
    getComputedStyle(e).opacity === '1' && /^(none|matrix\\(1, 0, 0, 1, 0, 0\\))$/.test(getComputedStyle(e).transform))`, boundMs);
const clickText = async (label: string, tag = '*') => window.click(await window.elementWithText(label, tag));
const clickCss = async (css: string) => window.click(await window.element(css));
// The line under a tile's title (its count badge may come first).
const tileSubtitle = (title: string) =>
  window.inPage<string>(
    `for (const tile of document.querySelectorAll('[data-testid=tile]')) {
       const lines = tile.innerText.split('\\n').map((line) => line.trim()).filter(Boolean);
       const at = lines.indexOf(args[0]);
       if (at >= 0) return lines[at + 1] ?? '';
     }
     return '';`,
    title,
  );

// A picture of the window for the README, once `css` has come into place and nothing around it
// is still fading in; left in MV_ROAD_OUT.
// A picture checks nothing: where the chain moves faster than its subject's entrance (the balance
// replays it at every new figure), it is taken as it stands once the wait is over.
async function picture(name: string, css: string) {
  if (!process.env.MV_ROAD_OUT) return;
  try {
    await settled(css, PICTURE_SETTLE_MS);
    await window.untilInPage(`${css} fully shown`, `[...document.querySelectorAll(${JSON.stringify(css)})].every(function opaque(e) {
      return !e || (getComputedStyle(e).opacity === '1' && opaque(e.parentElement)); })`, PICTURE_SETTLE_MS);
  } catch (error) {
    console.log(`picture ${name}: taken while its subject still moves (${String(error)})`);
  }
  writeFileSync(join(process.env.MV_ROAD_OUT, `${name}.png`), await window.screenshot());
}
// What a person does with the keyboard: one key (a WebDriver key code) pressed and let go.
const press = (key: string) =>
  window.command('POST', 'actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }] });

test('start-up: the splash, the memory check, new keys copied and entered, START', () => step(async () => {
  await window.element('[data-testid=splash]');
  const percent = `Number(document.querySelector('[data-testid=splash-percent]')?.innerText.replace(/\\D/g, '') ?? 100)`;
  await window.untilInPage('the splash under way', `${percent} >= 40`);
  if (await window.inPage<boolean>(`return ${percent} < 100;`)) await picture('splash', '[data-testid=splash-phase]');
  await window.element('[data-testid=welcome]');
  await clickText('GENERATE', 'button');

  await clickText('Generate Keys', 'button');
  seen.address = await window.untilInPage<string>('the new public key', 'document.querySelector("[data-testid=public-key]")?.innerText');
  const words = await window.inPage<string[]>('return [...document.querySelectorAll("[data-testid=word-cell]")].map((c) => c.innerText);');
  await clickText('Copy Private Key', 'button');
  const copied = (await window.invoke('plugin:clipboard-manager|read_text')).ok as string;
  assert.equal(copied.split(' ').length, 24);
  assert.deepEqual(words.map((w) => w.trim()), copied.split(' '), 'the grid shows the copied phrase');
  seen.phrase = copied;

  // Back to the choice, and in with the existing key: the copied phrase pasted.
  await clickCss('a[aria-label=Back]');
  await window.element('[data-testid=welcome]');
  await clickText('I HAVE', 'button');
  await clickText('Paste Private Key', 'button');
  await window.untilInPage('the pasted phrase', `document.querySelector('textarea')?.value === ${JSON.stringify(copied)}`);
  await picture('key-entry', '[data-testid=word-cell]');
  await clickText('Continue', 'button');
  await window.element('[data-testid=introduction]');
  const url = new URL(await window.command('GET', 'url'));
  assert.equal(url.pathname, '/starter');
  assert.equal(url.searchParams.get('public'), seen.address);
  assert.ok(!url.href.includes(copied.split(' ')[0]!), 'the phrase never reaches the address');

  // What the page hears from here on, kept in the page (the card may come and go between polls).
  await window.inPage(`
    window.__road = { events: [], cards: [] };
    for (const event of ['mongodb', 'status', 'relay', 'peerid', 'turn', 'error', 'leader', 'counter', 'block', 'balance']) {
      const handler = window.__shell.transformCallback((record) => window.__road.events.push([event, record.payload]));
      await window.__shell.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
    }
    new MutationObserver(() => {
      const card = document.querySelector('[data-testid=status-text]')?.innerText;
      if (card && window.__road.cards.at(-1) !== card) window.__road.cards.push(card);
      const countdown = document.querySelector('[data-testid=countdown]')?.innerText;
      if (countdown) window.__road.countdown = countdown;
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  `);
  await clickText('START', 'button');
  // What Linux shows after START: the node's start-up texts on the status card (the installer's
  // download card belongs to the Windows road).
  await window.untilInPage('a start-up text', `document.querySelector('[data-testid=dashboard]') ||
    !['', 'Initializing...'].includes(document.querySelector('[data-testid=status-text]')?.innerText.trim() ?? '')`, NETWORK_MS);
  if (await window.inPage<boolean>(`return !document.querySelector('[data-testid=dashboard]');`)) await picture('starter-progress', '[data-testid=status-card]');
}));

// What the page heard, the program logged and the network told, for a failure's message.
async function story(): Promise<string> {
  const events = await window.inPage<unknown[]>('return window.__road?.events.slice(-60) ?? [];').catch(String);
  let log = '';
  try {
    log = readFileSync(join(folders.work, 'marrowvale.log'), 'utf8').slice(-4000);
  } catch {
    log = '(no log)';
  }
  return `events: ${JSON.stringify(events)}\nlog: ${log}\nprogram: ${window.output.slice(-3000)}\nnetwork: ${network.output.slice(-3000)}`;
}

// Runs one step; a failure carries the story so far.
async function step<T>(body: () => Promise<T>): Promise<T> {
  try {
    return await body();
  } catch (error) {
    throw new Error(`${String(error)}\n${await story()}`);
  }
}

const heard = (event: string) =>
  window.inPage<unknown[]>('return window.__road.events.filter(([e]) => e === args[0]).map(([, p]) => p);', event);

test('installed, started, the dump downloaded and restored on the status card, synced: the dashboard', () => step(async () => {
  await until('"installed"', async () => ((await heard('mongodb')).includes('installed') ? true : undefined), NETWORK_MS);
  await window.element('[data-testid=dashboard]', NETWORK_MS);
  // The dump's download and restore, told on the status card.
  const statuses = (await heard('status')) as string[];
  // The download's reports come every 5 percent, so the last may be short of 100.
  const road = [statuses.find((status) => /^Downloading Blockchain\.\.\. \d+%$/.test(status)) ?? 'a download report', 'Blockchain downloaded.', 'Zip File Of Blockchain Extracted',
    'Running mongorestore command...', 'Successfully restored BSON file', 'Blockchain inserted to mongodb successfully.'];
  const at = road.map((status) => statuses.indexOf(status));
  assert.ok(at.every((place, i) => place >= 0 && (i === 0 || place > at[i - 1]!)), JSON.stringify(statuses));
  // The card shows what the node told, in the order told, between the page's own first and
  // last words; a burst of reports may reach the page as one update, so any of them may be
  // passed over on the way.
  const cards = await window.inPage<string[]>('return window.__road.cards;');
  const told = ['Initializing...', ...statuses, 'Turn received, going to main...'];
  let read = 0;
  for (const card of cards) read = told.indexOf(card, read) + 1 || Infinity;
  assert.ok(read !== Infinity, `${JSON.stringify(cards)} / ${JSON.stringify(told)}`);
  assert.ok((await heard('turn')).length > 0);
  seen.peerId = ((await heard('peerid')) as string[]).at(-1)!;
  assert.match(seen.peerId, /^12D3KooW/);
}));

test('the dashboard shows blocks arriving, the mempool, the balance, the relays, the turn and the countdown', () => step(async () => {
  // All six tiles whole in the 800 by 600 window, with nothing to scroll.
  await settled('[data-testid=dashboard] > *');
  assert.deepEqual(await notSeenWhole('[data-testid=tile]'), []);
  assert.deepEqual(await scrolled(), []);
  const blocks = async () => Number((await tileSubtitle('Blocks')).replace(/\D/g, ''));
  const first = await until('a block count', async () => ((await blocks()) > 0 ? blocks() : undefined), NETWORK_MS);
  await until('a new block', async () => ((await blocks()) > first ? true : undefined), NETWORK_MS);
  await until('pending transactions', async () =>
    /^[1-9]\d* Transactions Pending/.test(await tileSubtitle('Mempool')) ? true : undefined, NETWORK_MS);
  await window.untilInPage('a leader', `/Leader: \\S/.test(document.querySelector('[data-testid=leader]')?.innerText ?? '')`, NETWORK_MS);
  // Shown while another node leads (seen at any time since START).
  const countdown = await window.untilInPage<string>('the leader countdown', 'window.__road.countdown', NETWORK_MS);
  assert.match(countdown, /^(Time remaining: \d+s|Leader time over)$/);

  await clickText('Relays');
  await window.element('[data-testid=relays-view]');
  const relays = await window.untilInPage<string[]>('the relay list',
    `(() => { const r = [...document.querySelectorAll('[data-testid=relay-addr]')].map((e) => e.innerText); return r.length ? r : undefined; })()`);
  assert.ok(started.relays.some((relay) => relays.some((shown) => relay.includes(shown) || shown.includes(relay))), JSON.stringify(relays));
  await clickCss('[data-testid=relays-view] button');
  await window.element('[data-testid=tile]');
}));

// Asks `check` now and again each time the page hears of a block or a balance, until it gives a
// value: what the relay answers changes only with its chain, and asking it (a read of the whole
// chain) over and over between blocks takes the machine from the node under test.
async function atEachBlock<T>(what: string, check: () => Promise<T | undefined>): Promise<T> {
  const news = `window.__road.events.filter(([e]) => e === 'block' || e === 'balance').length`;
  const deadline = Date.now() + NETWORK_MS;
  for (;;) {
    const before = await window.inPage<number>(`return ${news};`);
    const value = await check();
    if (value !== undefined) return value;
    await window.untilInPage(what, `${news} > ${before}`, Math.max(deadline - Date.now(), 0));
  }
}

// The dashboard's balance once it shows what the relay reports for `wallet` (the same figure
// twice in a row from the relay, so that a block between the two reads does not fool it).
async function balanceAgreed(wallet: string): Promise<string> {
  return atEachBlock('the balance the relay reports', async () => {
    const relay = (await network.ask(`balance ${wallet}`)).balance as string;
    const shown = await text('[data-testid=balance-amount]');
    const expected = await window.inPage<string>(
      'return Number(args[0]).toLocaleString(undefined, { minimumFractionDigits: 12, maximumFractionDigits: 12 });',
      relay,
    );
    const again = (await network.ask(`balance ${wallet}`)).balance as string;
    return shown === expected && again === relay ? relay : undefined;
  });
}

test('the node takes its turn and makes a block; the balance is what the relay reports', () => step(async () => {
  // Each run of the node's network task has a host, and a peer id, of its own.
  await atEachBlock('a block of our own on the relay', async () => {
    for (const id of new Set((await heard('peerid')) as string[])) {
      if ((await network.ask(`made ${id}`)).blocks > 0) return true;
    }
    return undefined;
  });
  assert.ok((await heard('turn')).includes('true'), 'the node heard its turn');
  const balance = await balanceAgreed(seen.address);
  assert.ok(units(balance) > 0n, `a producer's balance: ${balance}`);
  await picture('dashboard', '[data-testid=dashboard] > *, [data-testid=balance-amount]');
  // A block of the real chain in the block dialog; Escape closes it, Back returns to the tiles.
  await clickText('Blocks');
  await window.click(await window.element('button[aria-label=Details]', NETWORK_MS));
  await window.element('[data-testid=block-dialog]');
  await picture('block-dialog', '.MuiDialog-container');
  await press('\uE00C');
  await window.untilInPage('the dialog to close', `!document.querySelector('[data-testid=block-dialog]')`);
  await clickCss('[data-testid=block-list] button[aria-label=Back]');
  await window.element('[data-testid=tile]');
}));

// The result banner as a person reads it: its text, and the colours of text and band.
const GREEN = { color: 'rgb(167, 243, 208)', band: 'rgba(6, 78, 59, 0.4)' };
const RED = { color: 'rgb(254, 202, 202)', band: 'rgba(127, 29, 29, 0.4)' };
const bannerSeen = () =>
  window.inPage<{ text: string; color: string; band: string }>(`
    const banner = document.querySelector('[data-testid=result-banner]');
    const style = getComputedStyle(banner);
    return { text: banner.innerText.trim(), color: style.color, band: style.backgroundColor };`);

test('coins sent from the form reach a block, and both balances change by the right amounts', () => step(async () => {
  const recipient = started.nodes[1]!.wallet;
  const amount = '1.5';
  await clickText('Transaction');
  await window.element('[data-testid=transaction-form]');
  // The form checks against the relay's next balance report, as the header shows it.
  const reports = (await heard('balance')).length;
  await until('a balance report', async () => ((await heard('balance')).length > reports ? true : undefined), NETWORK_MS);
  const recipientField = await window.element('input[placeholder="Paste or type wallet address"]');
  await window.type(await window.element('input[placeholder="Enter amount"]'), amount);
  const fee = await window.untilInPage<string>('the fee', `document.querySelector('[data-testid=fee]')?.innerText.match(/[\\d.]+/)?.[0]`);
  // Sends `to` through the confirmation; the banner that answers it. The field is emptied as a
  // person empties it, from its end with Backspace, so that the form hears each key: a driver's
  // clear leaves the form's own copy of the old text, which its next redraw (at any event, a
  // balance report say) writes back into the field.
  const send = async (to: string) => {
    const field = 'document.querySelector(\'input[placeholder="Paste or type wallet address"]\').value';
    const typed = await window.inPage<string>(`return ${field};`);
    await window.type(recipientField, '\uE010' + '\uE003'.repeat(typed.length) + to);
    const now = await window.untilInPage<string | true>('the recipient typed', `${field} === ${JSON.stringify(to)} || ${field}`);
    assert.equal(now, true, 'the field holds what was typed');
    await clickText('Send Transaction', 'button');
    const asked = await window.untilInPage<string>('the confirmation',
      `document.querySelector('[data-testid=confirm-dialog]') ? 'confirm' : document.querySelector('[data-testid=result-banner]')?.innerText`);
    assert.equal(asked, 'confirm', 'the form refused');
    assert.match(await text('[data-testid=confirm-amount]'), new RegExp(`^${amount} QUORL`));
    assert.match(await text('[data-testid=confirm-fee]'), new RegExp(`^${fee} QUORL`));
    await clickText('Confirm', 'button');
    await window.element('[data-testid=result-banner]', NETWORK_MS);
    return bannerSeen();
  };
  // The node refuses a recipient that is no address, in red; a real one goes out, in green.
  assert.deepEqual(await send('not-an-address'), { text: 'Invalid recipient address format', ...RED });
  assert.deepEqual(await send(recipient), { text: 'Transaction sent successfully', ...GREEN });
  await picture('transaction', '[data-testid=result-banner], [data-testid=balance-amount]');

  const moved = await atEachBlock('the transaction in a block', async () => {
    const found = await network.ask(`transfer ${seen.address} ${recipient}`);
    return found.block > 0 ? found : undefined;
  });
  assert.equal(units(moved.value), units(amount));
  assert.equal(units(moved.fee), units(fee));
  assert.equal(units(moved.to_change), units(amount) + units(moved.to_payouts), 'the recipient got the amount');
  assert.equal(units(moved.from_change), units(moved.from_payouts) - units(amount) - units(fee), 'the sender paid amount and fee');
  await balanceAgreed(seen.address);
}));

test('the last relay goes away: the error panel with its text', () => step(async () => {
  assert.deepEqual(await network.ask('stop_relays'), { stopped: true });
  const panel = await window.untilInPage<string>('the error panel', `document.querySelector('[data-testid=error-panel]')?.innerText`, NETWORK_MS);
  assert.match(panel, /Error Occurred/);
  const errors = (await heard('error')) as string[];
  assert.ok(errors.length > 0 && panel.includes(errors.at(-1)!), `${panel} / ${JSON.stringify(errors)}`);
  // A click beside the starter's overlay puts it away; then the whole page is in view.
  await window.command('POST', 'actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
    { type: 'pointerMove', x: 5, y: 5, origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] });
  await window.untilInPage('the overlay to go', `!document.querySelector('[data-testid=error-overlay]')`);
  await settled('[data-testid=error-panel]');
  for (const css of ['[data-testid=error-panel]', '[data-testid=error-panel] li', '[data-testid=error-panel] button']) {
    assert.deepEqual(await notSeenWhole(css), [], css);
  }
  assert.deepEqual(await scrolled(), []);
}));

test('a second start hands its arguments to the running window and ends', () => step(async () => {
  await window.inPage(`
    window.secondStarts = [];
    const handler = window.__shell.transformCallback((record) => window.secondStarts.push(record.payload));
    await window.__shell.invoke('plugin:event|listen', { event: 'single-instance', target: { kind: 'Any' }, handler });
  `);
  const second = spawn(program, ['--again', 'two words'], { cwd: folders.second, env });
  const code = await new Promise<number | null>((resolve) => second.on('exit', resolve));
  assert.equal(code, 0);
  const starts = await window.untilInPage<unknown[]>('the single-instance event', 'window.secondStarts.length && window.secondStarts');
  assert.deepEqual(starts, [{ args: [program, '--again', 'two words'], cwd: folders.second }]);
}));

// The program's process: the driver's child.
function programPid(): number {
  const driver = window.driverPid();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === driver && readFileSync(`/proc/${entry}/cmdline`, 'utf8').startsWith(program)) return Number(entry);
    } catch {
      // Gone meanwhile.
    }
  }
  throw new Error('no program process under the driver');
}

test('closing asks first: No keeps the window, Yes ends the program', () => step(async () => {
  const pid = programPid();
  const titles = () => execFileSync(xWindows, ['titles'], { env }).toString().split('\n').filter(Boolean);
  const question = () => until('the question', () => (titles().includes('Exit') ? true : undefined));
  const noQuestion = () => until('the question to go', () => (titles().includes('Exit') ? undefined : true));

  execFileSync(xWindows, ['close', 'Marrowvale'], { env });
  await question();
  execFileSync(xWindows, ['press', 'Exit', 'n'], { env });
  await noQuestion();
  assert.ok(titles().includes('Marrowvale'), 'the window stays');
  assert.equal(await window.inPage<number>('return 1 + 1;'), 2);

  execFileSync(xWindows, ['close', 'Marrowvale'], { env });
  await question();
  execFileSync(xWindows, ['press', 'Exit', 'y'], { env });
  await until('the program to end', () => {
    try {
      // A child the driver has not reaped yet shows as a zombie.
      return readFileSync(`/proc/${pid}/stat`, 'utf8').split(' ')[2] === 'Z' ? true : undefined;
    } catch {
      return true;
    }
  });
}));
