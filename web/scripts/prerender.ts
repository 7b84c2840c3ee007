// After the client build: writes one document per route with its first frame prerendered, the
// route payload files the router checks before a client-side move, and the not-found page.
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const out = process.env.MV_WEB_OUT ?? 'dist';
const ssrDir = process.env.MV_WEB_SSR ?? 'dist-ssr';
const { renderRoute } = await import(pathToFileURL(join(ssrDir, 'prerender.js')).href);

const template = readFileSync(join(out, 'index.html'), 'utf8');
const documents: Array<[string, string, string]> = [
  ['/', 'index', '<link rel="preload" href="/images/Logo.png" as="image" />'],
  ['/pre_start', 'pre_start', ''],
  ['/key_check', 'key_check', ''],
  ['/generate_keys', 'generate_keys', ''],
  ['/starter', 'starter', ''],
];
for (const [route, name, head] of documents) {
  const html = template
    .replace('<!--head-->', head)
    .replace('data-route=""', `data-route="${route}"`)
    .replace('<!--app-->', renderRoute(route));
  writeFileSync(join(out, `${name}.html`), html);
  writeFileSync(join(out, `${name}.txt`), JSON.stringify({ route }) + '\n');
}
const notFound = template
  .replace('<!--head-->', '<title>404: This page could not be found.</title><meta name="robots" content="noindex" />')
  .replace(/\s*<link rel="icon"[^>]*>/, '')
  .replace('data-route=""', 'data-route="/404"')
  .replace('<!--app-->', renderRoute('/404'));
writeFileSync(join(out, '404.html'), notFound);
rmSync(ssrDir, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
