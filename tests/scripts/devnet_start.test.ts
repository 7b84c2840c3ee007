// A development network started by hand with `scripts/devnet start` serves `scripts/run`: the
// node that the script runs (headless here: there is no display) joins it and makes blocks of
// the network's transactions; a network started without transactions is named as one that makes
// no blocks, with how to start one that does. The scripts run from a stand-in tree of their own
// beside the real database server, devnet, node and dump tools, on addresses of their own.
import assert from 'node:assert/strict';
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { freePort } from './free_port.ts';

const script = process.env.MV_RUN_SCRIPT;
const tools = process.env.MV_GO_TOOLS;
const devdbPing = process.env.MV_DEVDB_PING;
const devnetProgram = process.env.MV_DEVNET_PROGRAM;
const nodeProgram = process.env.MV_NODE_PROGRAM;
if (!script || !tools || !devdbPing || !devnetProgram || !nodeProgram) {
  throw new Error('MV_RUN_SCRIPT, MV_GO_TOOLS, MV_DEVDB_PING, MV_DEVNET_PROGRAM and MV_NODE_PROGRAM name what the tree holds');
}
const scripts = dirname(script);

let root = '';
let env: NodeJS.ProcessEnv = {};

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'mv-devnet-start-'));
  for (const folder of ['scripts', 'build/bin', 'build/dev/bin']) mkdirSync(join(root, folder), { recursive: true });
  for (const name of ['run', 'devdb', 'devnet']) {
    writeFileSync(join(root, 'scripts', name), readFileSync(join(scripts, name), 'utf8'));
    chmodSync(join(root, 'scripts', name), 0o755);
  }
  for (const tool of ['devdb', 'mongodump', 'mongorestore']) symlinkSync(join(tools, tool), join(root, 'build/bin', tool));
  symlinkSync(devdbPing, join(root, 'build/dev/bin/devdb_ping'));
  symlinkSync(devnetProgram, join(root, 'build/dev/bin/devnet'));
  symlinkSync(nodeProgram, join(root, 'build/dev/bin/marrowvale-node'));
  const random = (n: number) => 1 + Math.floor(Math.random() * n);
  env = {
    ...process.env,
    DISPLAY: '',
    WAYLAND_DISPLAY: '',
    DEVDB_ADDRESS: `127.0.0.1:${await freePort()}`,
    // a relay IP of its own (outside 127.0.0.0/24, where `make run`'s relays are)
    DEVNET_IPS: `127.${random(254)}.${random(254)}.${random(254)}`,
  };
  for (const name of ['MARROWVALE_MONGODB_URI', 'MARROWVALE_SERVICE_URL', 'DEVDB_STATE', 'DEVNET_TRAFFIC']) delete env[name];
  const devdb = spawnSync(join(root, 'scripts/devdb'), ['start'], { env, encoding: 'utf8' });
  assert.equal(devdb.status, 0, devdb.stdout + devdb.stderr);
  env.MARROWVALE_MONGODB_URI = spawnSync(join(root, 'scripts/devdb'), ['uri'], { env, encoding: 'utf8' }).stdout.trim();
});

after(() => {
  if (!root) return;
  for (const command of ['devnet', 'devdb']) spawnSync(join(root, 'scripts', command), ['stop'], { env });
  rmSync(root, { recursive: true, force: true });
});

const devnet = (command: string, extra: NodeJS.ProcessEnv = {}) => {
  const done = spawnSync(join(root, 'scripts/devnet'), [command], { env: { ...env, ...extra }, encoding: 'utf8' });
  assert.equal(done.status, 0, done.stdout + done.stderr);
};

// Runs scripts/run until `seen` holds for what it printed (its events, one a line, and its own
// lines), then ends it; what it printed.
async function runUntil(seen: (printed: string) => boolean): Promise<string> {
  const run: ChildProcess = spawn(join(root, 'scripts/run'), [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let printed = '';
  try {
    await new Promise<void>((resolve, reject) => {
      const more = (chunk: Buffer) => {
        printed += chunk.toString();
        if (seen(printed)) resolve();
      };
      run.stdout!.on('data', more);
      run.stderr!.on('data', more);
      run.on('exit', () => (seen(printed) ? resolve() : reject(new Error(`scripts/run ended:\n${printed}`))));
    });
  } finally {
    run.kill('SIGTERM');
    await new Promise((resolve) => (run.exitCode === null ? run.on('exit', resolve) : resolve(null)));
  }
  return printed;
}

test('a network started by hand serves the node that scripts/run starts: its blocks come', { timeout: 180_000 }, async () => {
  devnet('start');
  // The chain's first block is the network's own; the node joins, is alone, and makes the
  // next ones of the network's transactions.
  const printed = await runUntil((text) => /^block "3"$/m.test(text));
  assert.doesNotMatch(printed, /makes no transactions/);
  devnet('stop');
});

test('a network started without transactions is named, with how to start one', { timeout: 120_000 }, async () => {
  devnet('start', { DEVNET_TRAFFIC: '0' });
  const printed = await runUntil((text) => text.includes('run: the running development network makes no transactions'));
  assert.match(printed, /scripts\/devnet stop, then make run/);
  devnet('stop');
});
