// Bundles a test page into a folder the sidecar can serve
// (QUENK_PUBLIC_DIR): the page.mjs and page.html of `dir` become
// <name>-page.js and <name>.html in outDir.
import * as esbuild from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';

export async function bundleTestPage(outDir, { dir, name }) {
  fs.mkdirSync(outDir, { recursive: true });
  await esbuild.build({
    entryPoints: [path.join(dir, 'page.mjs')],
    outfile: path.join(outDir, `${name}-page.js`),
    bundle: true,
    format: 'esm',
    target: ['es2022'],
    loader: { '.css': 'text' },
    logLevel: 'warning',
  });
  fs.copyFileSync(path.join(dir, 'page.html'), path.join(outDir, `${name}.html`));
  return outDir;
}
