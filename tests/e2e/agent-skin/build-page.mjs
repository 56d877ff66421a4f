// Bundles the agent chat view's test page into a folder the sidecar can
// serve (QUENK_PUBLIC_DIR): skin.html and skin-page.js, with the icon font.
import * as esbuild from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..', '..');

export async function buildSkinPage(outDir) {
  fs.mkdirSync(outDir, { recursive: true });
  await esbuild.build({
    entryPoints: [path.join(here, 'page.mjs')],
    outfile: path.join(outDir, 'skin-page.js'),
    bundle: true,
    format: 'esm',
    target: ['es2022'],
    loader: { '.css': 'text' },
    logLevel: 'warning',
  });
  fs.copyFileSync(path.join(here, 'page.html'), path.join(outDir, 'skin.html'));
  const font = path.join(root, 'node_modules', 'lucide-static', 'font');
  fs.mkdirSync(path.join(outDir, 'fonts', 'lucide'), { recursive: true });
  for (const f of ['lucide.css', 'lucide.woff2']) fs.copyFileSync(path.join(font, f), path.join(outDir, 'fonts', 'lucide', f));
  return outDir;
}
