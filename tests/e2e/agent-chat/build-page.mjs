// Bundles the chat renderer's test page into a folder the sidecar can
// serve (QUENK_PUBLIC_DIR): chat.html and chat-page.js.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleTestPage } from '../lib/test-page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

export async function buildChatPage(outDir) {
  await bundleTestPage(outDir, { dir: here, name: 'chat' });
  fs.copyFileSync(path.join(here, '..', '..', '..', 'web', 'styles', 'links.css'), path.join(outDir, 'links.css'));
  return outDir;
}
