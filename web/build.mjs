// Builds the page: bundles web/src/main.js (ES module, code-split chunks/)
// with esbuild into public/, and copies the static files the page needs.
// Usage: node web/build.mjs [--watch]
import * as esbuild from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const out = path.join(root, 'public');
const nm = path.join(root, 'node_modules');

function copy(src, dst) {
  if (!fs.existsSync(src)) return;
  fs.mkdirSync(path.dirname(dst), { recursive: true });
  fs.cpSync(src, dst, { recursive: true });
}

// Builds into a fresh sibling folder and swaps it in, so a sidecar serving
// public/ never sees a half-written tree.
export async function build({ outDir: finalDir = out } = {}) {
  const outDir = `${finalDir}.tmp-${process.pid}`;
  fs.rmSync(outDir, { recursive: true, force: true });
  fs.mkdirSync(outDir, { recursive: true });
  await esbuild.build({
    entryPoints: { bundle: path.join(here, 'src', 'main.js') },
    outdir: outDir,
    bundle: true,
    format: 'esm',
    splitting: true,
    chunkNames: 'chunks/[name]-[hash]',
    target: ['es2022'],
    minify: true,
    sourcemap: false,
    legalComments: 'none',
    supported: { 'top-level-await': false },
    loader: { '.css': 'text' },
    logLevel: 'warning',
  });
  copy(path.join(here, 'index.html'), path.join(outDir, 'index.html'));
  copy(path.join(here, 'styles'), path.join(outDir, 'styles'));
  copy(path.join(here, 'locales'), path.join(outDir, 'locales'));
  copy(path.join(here, 'assets'), path.join(outDir, 'assets'));
  copy(path.join(here, 'fonts'), path.join(outDir, 'fonts'));
  copy(path.join(here, 'static'), outDir);
  copy(path.join(nm, '@xterm', 'xterm', 'css', 'xterm.css'), path.join(outDir, 'xterm.css'));
  copy(path.join(nm, 'lottie-web', 'build', 'player', 'lottie.min.js'), path.join(outDir, 'lottie.min.js'));
  const old = `${finalDir}.old-${process.pid}`;
  if (fs.existsSync(finalDir)) fs.renameSync(finalDir, old);
  fs.renameSync(outDir, finalDir);
  fs.rmSync(old, { recursive: true, force: true });
  return finalDir;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const t0 = Date.now();
  await build();
  console.log(`page built into ${path.relative(process.cwd(), out) || '.'} in ${Date.now() - t0} ms`);
}
