// Bundles the agent chat view's test page into a folder the sidecar can
// serve (QUENK_PUBLIC_DIR): skin.html and skin-page.js, with the icon font.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleTestPage } from '../lib/test-page.mjs';
import { startSidecar, launchBrowser, tempDir } from '../lib/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..', '..');

export async function buildSkinPage(outDir) {
  await bundleTestPage(outDir, { dir: here, name: 'skin' });
  const font = path.join(root, 'node_modules', 'lucide-static', 'font');
  fs.mkdirSync(path.join(outDir, 'fonts', 'lucide'), { recursive: true });
  for (const f of ['lucide.css', 'lucide.woff2']) fs.copyFileSync(path.join(font, f), path.join(outDir, 'fonts', 'lucide', f));
  return outDir;
}

// One sidecar serving the test page and one browser for the tests of a
// file: { sc, browser }, set before the first test and stopped after the last.
export function shareSkinPage(test, prefix) {
  const shared = { sc: null, browser: null };
  test.before(async () => {
    const pub = await buildSkinPage(tempDir(prefix));
    shared.sc = await startSidecar({ publicDir: pub });
    shared.browser = await launchBrowser();
  });
  test.after(async () => {
    if (shared.browser) await shared.browser.close();
    if (shared.sc) await shared.sc.stop();
  });
  return shared;
}
