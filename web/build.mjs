// Builds the page: bundles web/src/main.js (ES module, code-split chunks/)
// with esbuild into public/, inlines the small classic scripts of
// web/src/inline/ into index.html, and copies the static files the page
// needs (styles, locales, assets, fonts, icon font, xterm's CSS, lottie).
// Usage: node web/build.mjs
import * as esbuild from 'esbuild';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const out = path.join(root, 'public');
const nm = path.join(root, 'node_modules');

function copy(src, dst) {
  if (!fs.existsSync(src)) return;
  fs.mkdirSync(path.dirname(dst), { recursive: true });
  fs.cpSync(src, dst, { recursive: true });
}

function copyFiles(srcDir, dstDir, names) {
  for (const n of names) copy(path.join(srcDir, n), path.join(dstDir, n));
}

// The text fonts: Plus Jakarta Sans (UI), latin subset, the weights in use.
const UI_WEIGHTS = [400, 500, 600, 700, 800];

function writeFonts(outDir) {
  const fontsDir = path.join(outDir, 'fonts');
  copyFiles(path.join(nm, 'lucide-static', 'font'), path.join(fontsDir, 'lucide'),
    ['lucide.css', 'lucide.woff2', 'lucide.woff', 'lucide.ttf']);
  // The icon font's CSS also lists legacy formats we do not ship.
  const lucideCss = path.join(fontsDir, 'lucide', 'lucide.css');
  if (fs.existsSync(lucideCss)) {
    const css = fs.readFileSync(lucideCss, 'utf8')
      .replace(/\n\s*src: url\('lucide\.eot[^;]*;/, '')
      .replace(/url\('lucide\.eot[^)]*\) format\('embedded-opentype'\)[^,]*,\s*/, '')
      .replace(/,\s*url\('lucide\.svg[^)]*\) format\('svg'\)/, '')
      .replace(/@font-face \{/, '@font-face {\n  font-display: block;');
    fs.writeFileSync(lucideCss, css);
  }
  const jakarta = path.join(nm, '@fontsource', 'plus-jakarta-sans', 'files');
  const faces = [];
  for (const w of UI_WEIGHTS) {
    const file = `plus-jakarta-sans-latin-${w}-normal.woff2`;
    copy(path.join(jakarta, file), path.join(fontsDir, 'plus-jakarta-sans', file));
    faces.push(`@font-face {\n  font-family: 'Plus Jakarta Sans';\n  font-style: normal;\n  font-display: swap;\n  font-weight: ${w};\n  src: url('plus-jakarta-sans/${file}') format('woff2');\n}`);
  }
  fs.writeFileSync(path.join(fontsDir, 'fonts.css'), `${faces.join('\n')}\n`);
}

// Build helpers that features keep beside their sources (e.g. the terminal's
// font files); each is optional.
async function copyFeatureFiles(outDir) {
  const terminalFonts = path.join(here, 'src', 'terminal', 'font-files.mjs');
  if (fs.existsSync(terminalFonts)) {
    const { copyTerminalFonts } = await import(pathToFileURL(terminalFonts).href);
    copyTerminalFonts(nm, path.join(outDir, 'fonts'));
  }
}

// The names written into the inline scripts at build time (as JSON): the
// placeholder chips' [provider id, label] pairs, from the usage provider
// registry.
function inlineValues() {
  const { providers } = JSON.parse(fs.readFileSync(path.join(root, 'config', 'usage-providers.json'), 'utf8'));
  return { QUENK_USAGE_CHIPS: JSON.stringify(providers.map((p) => [p.id, p.label])) };
}

// Replaces <!-- inline:NAME --> in index.html by the minified classic
// script web/src/inline/NAME.js, and stamps bundle.js with a content hash.
async function writeIndex(outDir) {
  let html = fs.readFileSync(path.join(here, 'index.html'), 'utf8');
  const names = [...html.matchAll(/<!-- inline:([a-z0-9-]+) -->/g)].map((m) => m[1]);
  const values = inlineValues();
  for (const name of names) {
    let src = fs.readFileSync(path.join(here, 'src', 'inline', `${name}.js`), 'utf8');
    for (const [word, value] of Object.entries(values)) src = src.replace(new RegExp(`\\b${word}\\b`, 'g'), () => value);
    const { code } = await esbuild.transform(src, { minify: true, target: 'es2020', legalComments: 'none' });
    html = html.replace(`<!-- inline:${name} -->`, `<script>${code.trim().replace(/<\/script/gi, '<\\/script')}</script>`);
  }
  const bundle = fs.readFileSync(path.join(outDir, 'bundle.js'));
  const hash = crypto.createHash('sha256').update(bundle).digest('hex').slice(0, 12);
  html = html.replace('src="bundle.js"', `src="/bundle.js?v=${hash}"`);
  fs.writeFileSync(path.join(outDir, 'index.html'), html);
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
  await writeIndex(outDir);
  copy(path.join(here, 'styles'), path.join(outDir, 'styles'));
  copy(path.join(here, 'locales'), path.join(outDir, 'locales'));
  copy(path.join(here, 'assets'), path.join(outDir, 'assets'));
  copy(path.join(here, 'fonts'), path.join(outDir, 'fonts'));
  writeFonts(outDir);
  await copyFeatureFiles(outDir);
  copy(path.join(here, 'static'), outDir);
  copy(path.join(nm, '@xterm', 'xterm', 'css', 'xterm.css'), path.join(outDir, 'xterm.css'));
  copy(path.join(nm, 'lottie-web', 'build', 'player', 'lottie.min.js'), path.join(outDir, 'lottie.min.js'));
  // The code editor's Monaco, loaded on first use from monaco/.
  copy(path.join(nm, 'monaco-editor', 'min'), path.join(outDir, 'monaco'));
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
