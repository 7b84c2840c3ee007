// scripts/run ends everything it started, whichever way it is asked to stop and whenever the
// signal comes, and leaves the development network and database running. The script runs from
// a stand-in tree of its own: copies of it and of scripts/devdb and scripts/devnet beside the
// real database server and devnet program, and a window and a node that tell the test their
// pids on descriptor 3 and then wait. That descriptor is the test's event: it reads end-of-file
// only when every process holding it (the script, the window, the node) has ended. The database
// and the network are started on addresses of their own, in the script's process group as
// `make run` starts them, without that descriptor.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join } from 'node:path';
import type { Readable } from 'node:stream';
import { after, before, test } from 'node:test';

import { freePort } from './free_port.ts';

const script = process.env.MV_RUN_SCRIPT;
const devdbServer = process.env.MV_DEVDB_SERVER;
const devdbPing = process.env.MV_DEVDB_PING;
const devnetProgram = process.env.MV_DEVNET_PROGRAM;
if (!script || !devdbServer || !devdbPing || !devnetProgram) {
  throw new Error('MV_RUN_SCRIPT, MV_DEVDB_SERVER, MV_DEVDB_PING and MV_DEVNET_PROGRAM name what the tree holds');
}
const scripts = dirname(script);
const signalHere = 'if [ -n "$MV_SIGNAL_GROUP" ]; then kill -s "$MV_SIGNAL" 0; else kill -s "$MV_SIGNAL" $$; fi';

// Starts as the script does: the sentence inserted after a child's start sends the case's
// signal right there, between the start and whatever the script does next.
const moments = [
  { name: 'while the window and the node run', after: null },
  { name: 'right after the node beside the window starts', after: /<\/dev\/null &$/ },
  { name: 'right after the window starts', after: /marrowvale" "\$@" &$/ },
] as const;

const cases = [
  { name: 'SIGTERM to the script alone (a process manager, timeout)', signal: 'SIGTERM', group: false, code: 143 },
  { name: 'SIGHUP to the script alone (a closed terminal)', signal: 'SIGHUP', group: false, code: 129 },
  { name: 'SIGINT to the whole group (Ctrl-C)', signal: 'SIGINT', group: true, code: 130 },
] as const;

let root = '';
let env: NodeJS.ProcessEnv = {};
const groups: number[] = [];

const copy = (from: string, to: string, edit: (text: string) => string = (text) => text) => {
  writeFileSync(join(root, to), edit(readFileSync(from, 'utf8')));
  chmodSync(join(root, to), 0o755);
};

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'mv-run-'));
  const program = (path: string, body: string) => {
    writeFileSync(join(root, path), `#!/bin/sh\n${body}\n`);
    chmodSync(join(root, path), 0o755);
  };
  for (const folder of ['scripts', 'build/bin', 'build/dev/bin']) mkdirSync(join(root, folder), { recursive: true });
  copy(script, 'scripts/run');
  for (const moment of moments.filter((m) => m.after)) {
    copy(script, `scripts/run-${moments.indexOf(moment)}`, (text) =>
      text
        .split('\n')
        .map((line) => (moment.after!.test(line) ? `${line}\n${signalHere}` : line))
        .join('\n'),
    );
  }
  copy(join(scripts, 'devdb'), 'scripts/devdb');
  copy(join(scripts, 'devnet'), 'scripts/devnet');
  symlinkSync(devdbServer, join(root, 'build/bin/devdb'));
  symlinkSync(devdbPing, join(root, 'build/dev/bin/devdb_ping'));
  symlinkSync(devnetProgram, join(root, 'build/dev/bin/devnet'));
  program('build/dev/bin/marrowvale', 'echo "window $$" >&3\nexec sleep infinity');
  program('build/dev/bin/marrowvale-node', 'echo "node $$" >&3\nexec sleep infinity');

  // The devnet must find its dump tool by itself: the search path holds no folder of the build.
  const path = (process.env.PATH ?? '').split(delimiter).filter((folder) => !folder.includes('/build/'));
  const random = (n: number) => 1 + Math.floor(Math.random() * n);
  env = {
    ...process.env,
    PATH: path.join(delimiter),
    DISPLAY: ':99',
    WAYLAND_DISPLAY: '',
    DEVDB_ADDRESS: `127.0.0.1:${await freePort()}`,
    // a relay IP of its own (outside 127.0.0.0/24, where `make run`'s relays are)
    DEVNET_IPS: `127.${random(254)}.${random(254)}.${random(254)}`,
  };
  delete env.MARROWVALE_MONGODB_URI;
  delete env.DEVDB_STATE;
});

const inTree = (command: string) => spawnSync(join(root, 'scripts', command.split(' ')[0]), command.split(' ').slice(1), { env, encoding: 'utf8' });
const stopNetwork = () => ['devnet stop', 'devdb stop'].forEach((command) => inTree(command));

after(() => {
  for (const group of groups) {
    try {
      process.kill(-group, 'SIGKILL');
    } catch {}
  }
  if (root) {
    stopNetwork();
    rmSync(root, { recursive: true, force: true });
  }
});

// The pids that the stand-ins announce, once both have.
function announced(lines: Readable): Promise<Map<string, number>> {
  const pids = new Map<string, number>();
  let text = '';
  return new Promise((resolve) => {
    lines.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      for (const line of text.split('\n').slice(0, -1)) {
        const [name, pid] = line.split(' ');
        pids.set(name, Number(pid));
      }
      if (pids.has('window') && pids.has('node')) resolve(pids);
    });
  });
}

const alive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// The process group of a running process (the third field after the command in /proc/PID/stat).
const processGroup = (pid: number) =>
  Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[2]);

// `make run` in a terminal: the database and the network started by their scripts, then the
// script, all in one process group (a terminal's foreground job).
const startThen = (then: string) =>
  `"$0/scripts/devdb" start >/dev/null 3>&- && ` +
  `MARROWVALE_MONGODB_URI=$("$0/scripts/devdb" uri) "$0/scripts/devnet" start >/dev/null 3>&- && ${then}`;

for (const moment of moments) {
  for (const c of cases) {
    test(`the window and the node beside it end on ${c.name} ${moment.name}`, { timeout: 60_000 }, async () => {
      const index = moments.indexOf(moment);
      const run = spawn('bash', ['-c', startThen(`exec "$0/scripts/run${moment.after ? `-${index}` : ''}"`), root], {
        detached: true, // a group of its own, as a terminal's foreground job has
        stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
        env: { ...env, MV_SIGNAL: c.signal.slice(3), MV_SIGNAL_GROUP: c.group ? 'yes' : '' },
      });
      groups.push(run.pid!);
      try {
        const events = run.stdio[3] as Readable;
        let stderr = '';
        run.stderr!.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
        const exited = new Promise<number | null>((resolve) => run.on('exit', (code) => resolve(code)));
        const allGone = new Promise<void>((resolve) => events.on('end', resolve));
        if (!moment.after) {
          const pids = await announced(events);
          process.kill(c.group ? -run.pid! : run.pid!, c.signal);
          await allGone;
          assert.equal(alive(pids.get('window')!), false);
          assert.equal(alive(pids.get('node')!), false);
        }
        await allGone;
        assert.equal(await exited, c.code, stderr);
        assert.equal(existsSync(join(root, 'build/node-beside/pid')), false);
        // Out of the group that the terminal's Ctrl-C reaches, and still answering.
        for (const [name, pidFile] of [
          ['network', 'build/devnet/devnet.pid'],
          ['database', 'build/devdb/devdb.pid'],
        ]) {
          const pid = Number(readFileSync(join(root, pidFile), 'utf8'));
          assert.notEqual(processGroup(pid), run.pid, `the development ${name} runs in the script's group`);
        }
        assert.equal(inTree('devnet status').status, 0, 'the development network was stopped');
        assert.equal(inTree('devdb status').status, 0, 'the development database was stopped');
      } finally {
        stopNetwork();
      }
    });
  }
}

test('the devnet started by its script serves its chain dump', { timeout: 60_000 }, async () => {
  try {
    execFileSync('bash', ['-c', startThen('true'), root], { env, stdio: 'ignore' });
    const url = readFileSync(join(root, 'build/devnet/service_url'), 'utf8').trim();
    const answer = await fetch(`${url}/downloads/Marrowvale.zip`);
    const body = Buffer.from(await answer.arrayBuffer());
    assert.equal(answer.status, 200, body.toString());
    assert.equal(body.subarray(0, 2).toString(), 'PK');
  } finally {
    stopNetwork();
  }
});
