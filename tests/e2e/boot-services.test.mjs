// The "app" start-up step hands each feature the services it needs: on the
// page's own markup, with every service the step starts as on the shipped
// page, and with any one of them left out the step fails at once with an
// error that names the feature and the missing service.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startSidecar, launchBrowser, tempDir, ROOT } from './lib/harness.mjs';
import { bundleTestPage } from './lib/test-page.mjs';

const here = path.join(path.dirname(fileURLToPath(import.meta.url)), 'boot-services');
const shared = { sc: null, browser: null };

test.before(async () => {
  const pub = tempDir('qd-boot-page-');
  await bundleTestPage(pub, { dir: here, name: 'boot' });
  // The page's own markup, started by the test's entry instead of the bundle.
  const markup = fs.readFileSync(path.join(ROOT, 'web', 'index.html'), 'utf8');
  assert.match(markup, /src="bundle\.js"/);
  fs.writeFileSync(path.join(pub, 'boot.html'), markup.replace('src="bundle.js"', 'src="boot-page.js"'));
  shared.sc = await startSidecar({ publicDir: pub });
  shared.browser = await launchBrowser();
});

test.after(async () => {
  if (shared.browser) await shared.browser.close();
  if (shared.sc) await shared.sc.stop();
});

async function start(drop) {
  const context = await shared.browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  try {
    await page.goto(`${shared.sc.origin}/boot.html${drop ? `?drop=${drop}` : ''}`);
    await page.waitForFunction(() => window.__bootServices !== undefined);
    return await page.evaluate(() => window.__bootServices);
  } finally {
    await context.close();
  }
}

// Each service of the step, and the feature that asks for it first (under
// the name it has there).
const CASES = [
  ['terminalEvents', 'terminal: missing service "events"'],
  ['masking', 'terminal: missing service "masking"'],
  ['themes', 'terminal: missing service "themes"'],
  ['media', 'terminal: missing service "media"'],
  ['usage', 'terminal: missing service "usage"'],
  ['plugins', 'links: missing service "plugins"'],
  ['inputEvents', 'input: missing service "events"'],
  ['grid', 'tabs: missing service "grid"'],
  ['agentView', 'tabs: missing service "agentView"'],
  ['swarm', 'media: missing service "swarm"'],
  ['profiles', 'tabs: missing service "profiles"'],
  ['moduleCommands', 'tabs: missing service "moduleCommands"'],
  ['input', 'tabs: missing service "input"'],
  ['tabs', 'agent view: missing service "tabs"'],
  ['links', 'settings: missing service "links"'],
  ['remaskMain', 'grid: missing service "remaskMain"'],
  ['readyGrid', 'grid: missing service "readyGrid"'],
  ['room', 'grid: missing service "room"'],
  ['agents', 'grid: missing service "agents"'],
  ['invites', 'grid: missing service "invites"'],
  ['gridEvents', 'grid: missing service "gridEvents"'],
  ['chatPrivacy', 'agent view: missing service "privacy"'],
  ['chatRenderer', 'agent view: missing service "chatRenderer"'],
  ['chatLinks', 'agent view: missing service "chatLinks"'],
  ['tiles', 'privacy: missing service "tiles"'],
];

test('with every service the app step starts; without any one of them it fails naming it', async () => {
  const whole = await start(null);
  assert.deepEqual(whole.failed, [], JSON.stringify(whole.errors));
  assert.ok(whole.done.includes('app'));
  // The session host is the one built from the tabs, the terminal and the
  // chat view, in place of the built-in one.
  assert.deepEqual(whole.host, { builtIn: false, lacking: [], frozen: true });
  assert.deepEqual([...whole.names].sort(), CASES.map(([name]) => name).sort(), 'every service of the step has its case');
  for (const [drop, message] of CASES) {
    const r = await start(drop);
    assert.deepEqual(r.failed, ['app'], drop);
    assert.equal(r.errors.app, message, drop);
  }
  // When the tabs do not start the host is not built: the built-in one stays.
  assert.equal((await start('profiles')).host.builtIn, true);
});
