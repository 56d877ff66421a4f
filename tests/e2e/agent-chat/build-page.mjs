// Bundles the chat renderer's test page into a folder the sidecar can
// serve (QUENK_PUBLIC_DIR): chat.html and chat-page.js.
import * as esbuild from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export async function buildChatPage(outDir) {
  fs.mkdirSync(outDir, { recursive: true });
  await esbuild.build({
    entryPoints: [path.join(here, 'page.mjs')],
    outfile: path.join(outDir, 'chat-page.js'),
    bundle: true,
    format: 'esm',
    target: ['es2022'],
    loader: { '.css': 'text' },
    logLevel: 'warning',
  });
  fs.copyFileSync(path.join(here, 'page.html'), path.join(outDir, 'chat.html'));
  fs.copyFileSync(path.join(here, '..', '..', '..', 'web', 'styles', 'links.css'), path.join(outDir, 'links.css'));
  return outDir;
}
