// The window suites' hold on a window: a WebKitWebDriver of their own that starts the program
// (with `--automation`), and the page reached through it. Every wait is bounded and waits for
// the page's state, never for a time.
import { spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:net';

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject()));
    });
  });
}

// Resolves when `condition` gives a value other than undefined; fails after `boundMs`.
export async function until<T>(
  what: string,
  condition: () => Promise<T | undefined> | T | undefined,
  boundMs = 30_000,
): Promise<T> {
  const deadline = Date.now() + boundMs;
  for (;;) {
    const value = await condition();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setImmediate(r));
  }
}

export interface WindowOptions {
  program: string;
  args?: string[];
  // The environment and working folder of the driver, which the program inherits.
  env: NodeJS.ProcessEnv;
  cwd?: string;
  // The longest a script in the page may run.
  scriptBoundMs?: number;
}

export class Window {
  // Everything the driver and the program wrote on their outputs.
  output = '';
  private driver!: ChildProcess;
  private base = '';
  private session = '';

  static async open(options: WindowOptions): Promise<Window> {
    const window = new Window();
    const port = await freePort();
    window.base = `http://127.0.0.1:${port}`;
    window.driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: options.env,
      cwd: options.cwd,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    window.driver.stdout!.on('data', (chunk) => (window.output += chunk));
    window.driver.stderr!.on('data', (chunk) => (window.output += chunk));
    await until('the driver', async () => {
      try {
        return (await window.call('GET', '/status')).ready ? true : undefined;
      } catch {
        return undefined;
      }
    });
    const browserOptions = { binary: options.program, args: ['--automation', ...(options.args ?? [])] };
    const created = await window.call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': browserOptions } },
    });
    window.session = created.sessionId;
    await window.call('POST', `/session/${window.session}/timeouts`, { script: options.scriptBoundMs ?? 30_000 });
    return window;
  }

  async call(method: string, path: string, body?: unknown): Promise<any> {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  }

  // The session's own commands ("url", "screenshot", "element/ID/click", ...).
  command(method: string, path: string, body?: unknown): Promise<any> {
    return this.call(method, `/session/${this.session}/${path}`, body);
  }

  // Runs `body` in the page as an async function; its result comes back.
  async inPage<T>(body: string, ...args: unknown[]): Promise<T> {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error) }));`;
    const result = await this.command('POST', 'execute/async', { script, args });
    if ('error' in result) throw new Error(result.error);
    return result.value as T;
  }

  invoke(name: string, args: unknown = {}): Promise<{ ok?: unknown; error?: unknown }> {
    return this.inPage(
      'return window.__shell.invoke(args[0], args[1]).then((ok) => ({ ok }), (error) => ({ error }));',
      name,
      args,
    );
  }

  // The elements found now; none while the page is between documents (the driver fails then).
  private async find(using: string, value: string): Promise<string[]> {
    try {
      const found = await this.command('POST', 'elements', { using, value });
      return found.map((element: Record<string, string>) => Object.values(element)[0]!);
    } catch {
      return [];
    }
  }

  // The first element the CSS selector finds, once one is there.
  async element(css: string, boundMs?: number): Promise<string> {
    return until(
      css,
      async () => {
        const found = await this.find('css selector', css);
        return found.length ? found[0] : undefined;
      },
      boundMs,
    );
  }

  // The element that shows `text` (the button, link or field a person reads it on).
  async elementWithText(text: string, tag = '*', boundMs?: number): Promise<string> {
    const literal = JSON.stringify(text).replace(/^"|"$/g, "'");
    return until(
      `"${text}"`,
      async () => {
        const found = await this.find('xpath', `//${tag}[normalize-space(.)=${literal}]`);
        return found.length ? found[found.length - 1] : undefined;
      },
      boundMs,
    );
  }

  // A click through the driver, as a person's: it fails while the element is covered.
  async click(element: string): Promise<void> {
    await until('a click that lands', async () => {
      try {
        await this.command('POST', `element/${element}/click`, {});
        return true;
      } catch (error) {
        if (/stale element/.test(String(error))) throw error;
        return undefined;
      }
    });
  }

  async type(element: string, text: string): Promise<void> {
    await this.command('POST', `element/${element}/value`, { text });
  }

  // Waits for a truthy value of `expression` in the page and returns it.
  untilInPage<T>(what: string, expression: string, boundMs?: number): Promise<T> {
    return until(
      what,
      async () => {
        const value = await this.inPage<T>(`return ${expression};`);
        return value ? value : undefined;
      },
      boundMs,
    );
  }

  async screenshot(): Promise<Buffer> {
    return Buffer.from(await this.command('GET', 'screenshot'), 'base64');
  }

  driverPid(): number {
    return this.driver.pid!;
  }

  async close(): Promise<void> {
    try {
      await this.call('DELETE', `/session/${this.session}`);
    } catch {
      // The window may already have ended with its process.
    }
    this.driver.kill();
  }
}
