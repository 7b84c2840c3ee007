// scripts/run ends everything it started, whichever way it is asked to stop. The script runs
// from a stand-in tree of its own: a copy of it, a database and a devnet that start nothing, and
// a window and a node that tell the test their pids on descriptor 3 and then wait. That
// descriptor is the test's event: it reads end-of-file only when every process holding it (the
// script, the window, the node) has ended.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Readable } from 'node:stream';
import { after, test } from 'node:test';

const script = process.env.MV_RUN_SCRIPT;
if (!script) throw new Error('MV_RUN_SCRIPT names scripts/run');

const trees: string[] = [];
const groups: number[] = [];
// A script that failed to end its children leaves no process behind the suite.
after(() => {
  for (const group of groups) {
    try {
      process.kill(-group, 'SIGKILL');
    } catch {}
  }
  trees.forEach((tree) => rmSync(tree, { recursive: true, force: true }));
});

function standInTree(): string {
  const root = mkdtempSync(join(tmpdir(), 'mv-run-'));
  trees.push(root);
  const program = (path: string, body: string) => {
    writeFileSync(join(root, path), `#!/bin/sh\n${body}\n`);
    chmodSync(join(root, path), 0o755);
  };
  for (const folder of ['scripts', 'build/dev/bin', 'build/devnet']) mkdirSync(join(root, folder), { recursive: true });
  copyFileSync(script!, join(root, 'scripts/run'));
  chmodSync(join(root, 'scripts/run'), 0o755);
  program('scripts/devdb', 'exit 0');
  program('scripts/devnet', 'exit 0');
  writeFileSync(join(root, 'build/devnet/service_url'), 'http://127.0.0.1:9\n');
  program('build/dev/bin/marrowvale', 'echo "window $$" >&3\nexec sleep infinity');
  program('build/dev/bin/marrowvale-node', 'echo "node $$" >&3\nexec sleep infinity');
  return root;
}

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

const cases = [
  { name: 'SIGTERM to the script alone (a process manager, timeout)', signal: 'SIGTERM', group: false, code: 143 },
  { name: 'SIGHUP to the script alone (a closed terminal)', signal: 'SIGHUP', group: false, code: 129 },
  { name: 'SIGINT to the whole group (Ctrl-C)', signal: 'SIGINT', group: true, code: 130 },
] as const;

for (const c of cases) {
  test(`the window and the node beside it end on ${c.name}`, { timeout: 30_000 }, async () => {
    const root = standInTree();
    const run = spawn(join(root, 'scripts/run'), [], {
      detached: true, // a group of its own, as a terminal's foreground job has
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
      env: { ...process.env, DISPLAY: ':99', WAYLAND_DISPLAY: '' },
    });
    groups.push(run.pid!);
    const events = run.stdio[3] as Readable;
    let stderr = '';
    run.stderr!.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
    const pids = await announced(events);
    const exited = new Promise<number | null>((resolve) => run.on('exit', (code) => resolve(code)));
    const allGone = new Promise<void>((resolve) => events.on('end', resolve));

    process.kill(c.group ? -run.pid! : run.pid!, c.signal);
    await allGone;
    assert.equal(await exited, c.code, stderr);
    assert.equal(alive(pids.get('window')!), false);
    assert.equal(alive(pids.get('node')!), false);
    assert.equal(existsSync(join(root, 'build/node-beside/pid')), false);
  });
}
