// Forge, modules and CLI updates in headless Chromium against the real
// sidecar with the catalogue and version stand-in: installs from the
// catalogue into Codex and Claude Code (the real Claude Code then lists the
// server), the parameter dialog, removal back to the earlier bytes, a module
// switched off across a reload, and a CLI update with a fake CLI and npm.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, tempDir, waitFor as waitUntil, ROOT } from './lib/harness.mjs';
import { screen } from './lib/terminal-page.mjs';

const require = createRequire(import.meta.url);
const { startForgeStandIn } = require('../forge-services/stand-in.cjs');
const { cliPath, seedClaude, claudeEnv } = require('../agent-clis/setup');
const run = promisify(execFile);
const waitFor = (fn, what, ms = 20000) => waitUntil(fn, what, ms, { every: 100 });

// The automatic tool-server install has run recently: it leaves the
// agents' files to this test.
const SKIP_AUTO_INSTALL = () => {
  try { localStorage.setItem('zq-mcp-install-last', JSON.stringify({ ts: Date.now(), version: 'video-routing-v2' })); } catch { /* no storage */ }
};

async function openForgePage(t, { env = {}, prepare, init, sent } = {}) {
  const standIn = await startForgeStandIn();
  t.after(() => standIn.stop());
  const home = tempDir('qd-forge-home-');
  if (prepare) prepare(home);
  const sc = await startSidecar({ home, script: path.join(ROOT, 'tests', 'e2e', 'forge', 'sidecar-with-services.cjs'), env: { FORGE_STAND_IN: standIn.base, ...env } });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const toasts = [];
  const { page, errors } = await openPage(browser, `${sc.origin}/`, {
    offline: true,
    init: init ? `(${SKIP_AUTO_INSTALL})(); (${init})();` : SKIP_AUTO_INSTALL,
    beforeGoto: async (p) => {
      await p.exposeFunction('__noteToast', (s) => toasts.push(s));
      // What the page sends over its session sockets (JSON text frames).
      if (sent) {
        p.on('websocket', (ws) => ws.on('framesent', (f) => {
          if (typeof f.payload !== 'string') return;
          try { sent.push(JSON.parse(f.payload)); } catch { /* not JSON */ }
        }));
      }
    },
  });
  await page.waitForFunction(() => document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });
  await page.evaluate(() => {
    const node = document.getElementById('toast');
    new MutationObserver(() => { if (node.textContent) window.__noteToast(node.textContent); }).observe(node, { childList: true, characterData: true, subtree: true });
  });
  return { sc, page, errors, toasts, home, browser, standIn };
}

async function installFromMenu(page, id, target) {
  const card = page.locator(`.forge-card[data-id="${id}"]`);
  await card.locator('.forge-install').click();
  await card.locator(`.forge-menu button[data-target="${target}"]`).click();
}

test('Forge: catalogue, installs with and without the dialog, the installed view, removal to the earlier bytes', async (t) => {
  const claudeJson = '{\n  "hasCompletedOnboarding": true,\n  "mcpServers": {}\n}\n';
  const { page, errors, toasts, home } = await openForgePage(t, {
    prepare: (h) => {
      fs.mkdirSync(path.join(h, '.codex'), { recursive: true });
      fs.writeFileSync(path.join(h, '.codex', 'config.toml'), 'model = "gpt-5"\n');
      fs.writeFileSync(path.join(h, '.claude.json'), claudeJson);
    },
  });
  await page.evaluate(() => window.forgeOpen());
  await waitFor(async () => (await page.textContent('#forge-status')) === '6 of 6 items', 'the catalogue status');
  const cards = await page.$$eval('.forge-card', (list) => list.map((c) => c.dataset.id).sort());
  assert.deepEqual(cards, ['gemini-extension:example/gemini-hello', 'io.example/search', 'io.github.example/pysql', 'io.github.example/tickets', 'io.github.example/weather', 'skill:example/skills/skills/pdf-notes']);
  const weather = page.locator('.forge-card[data-id="io.github.example/weather"]');
  assert.equal(await weather.locator('.forge-verified').textContent(), '✓ verified');
  assert.equal(await weather.locator('.forge-card-launch').textContent(), 'npx -y @example/weather-mcp@1.4.2');

  // Codex, no parameters: no dialog.
  await installFromMenu(page, 'io.github.example/weather', 'codex');
  await waitFor(() => toasts.includes('Installed Weather → Codex'), 'the install toast');
  assert.equal(await page.locator('.forge-dialog').count(), 0);
  assert.match(fs.readFileSync(path.join(home, '.codex', 'config.toml'), 'utf8'), /\[mcp_servers\.weather\]\ncommand = "npx"\nargs = \[ "-y", "@example\/weather-mcp@1\.4\.2" \]/);

  // Claude Code: the scope dialog, user scope.
  await installFromMenu(page, 'io.github.example/weather', 'claude');
  await page.waitForSelector('.forge-dialog');
  assert.equal(await page.locator('.forge-dialog .forge-launch').textContent(), 'npx -y @example/weather-mcp@1.4.2');
  await page.click('.forge-dialog-ok');
  await waitFor(() => toasts.includes('Installed Weather → Claude Code'), 'the Claude Code install');
  assert.equal(JSON.parse(fs.readFileSync(path.join(home, '.claude.json'), 'utf8')).mcpServers.weather.command, 'npx');

  // The real Claude Code lists it.
  const claude = cliPath('claude');
  const list = async () => {
    const r = await run(claude, ['mcp', 'list'], { cwd: home, env: { ...process.env, ...claudeEnv(home, 'http://127.0.0.1:9') }, timeout: 60000 }).catch((e) => e);
    return `${r.stdout || ''}${r.stderr || ''}`;
  };
  if (claude) assert.match(await list(), /weather: npx -y @example\/weather-mcp@1\.4\.2/);

  // Parameters: a required one left empty keeps the dialog open.
  await installFromMenu(page, 'io.github.example/tickets', 'codex');
  await page.waitForSelector('.forge-dialog');
  assert.equal(await page.locator('.forge-dialog input[type="password"]').count(), 1);
  await page.click('.forge-dialog-ok');
  assert.equal(await page.locator('.forge-required:not([hidden])').count(), 2);
  await page.fill('.forge-dialog input[data-key="args:--project"]', 'ABC');
  await page.fill('.forge-dialog input[data-key="env:TICKETS_TOKEN"]', 'tok-1');
  await page.click('.forge-dialog-ok');
  await waitFor(() => toasts.includes('Installed tickets → Codex'), 'the tickets install');
  assert.match(fs.readFileSync(path.join(home, '.codex', 'config.toml'), 'utf8'), /TICKETS_TOKEN = "tok-1"/);
  assert.doesNotMatch(fs.readFileSync(path.join(home, '.codex', 'config.toml'), 'utf8'), /TICKETS_REGION/);

  // The installed view, then removal.
  await page.click('.forge-tab[data-tab="installed"]');
  await waitFor(async () => (await page.textContent('.forge-tab[data-tab="installed"]')) === 'Installed (2)', 'the installed count');
  const chips = await page.locator('.forge-row[data-id="io.github.example/weather"] .forge-chip').allTextContents();
  assert.deepEqual(chips.sort(), ['Claude Code ✓', 'Codex ✓']);
  const claudeBefore = claudeJson;
  for (const id of ['io.github.example/weather', 'io.github.example/tickets']) {
    await page.click(`.forge-row[data-id="${id}"] .forge-remove`);
    await waitFor(async () => (await page.locator(`.forge-row[data-id="${id}"]`).count()) === 0, `${id} removed`);
  }
  assert.ok(toasts.includes('Removed Weather'));
  assert.equal(fs.readFileSync(path.join(home, '.codex', 'config.toml'), 'utf8'), 'model = "gpt-5"\n');
  if (!claude) assert.equal(fs.readFileSync(path.join(home, '.claude.json'), 'utf8'), claudeBefore);
  else assert.doesNotMatch(await list(), /weather/);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#forge-modal.open').count(), 0);
  assert.deepEqual(errors, []);
});

test('Forge with the real Claude Code: its state file comes back to its bytes after install and removal', { skip: cliPath('claude') ? false : 'Claude Code is not installed' }, async (t) => {
  const { page, toasts, home } = await openForgePage(t, { prepare: (h) => seedClaude(h, fs.mkdtempSync(path.join(h, 'p-'))) });
  const file = path.join(home, '.claude.json');
  const list = async () => {
    const r = await run(cliPath('claude'), ['mcp', 'list'], { cwd: home, env: { ...process.env, ...claudeEnv(home, 'http://127.0.0.1:9') }, timeout: 60000 }).catch((e) => e);
    return `${r.stdout || ''}${r.stderr || ''}`;
  };
  assert.doesNotMatch(await list(), /weather/);
  const before = fs.readFileSync(file, 'utf8');
  await page.evaluate(() => window.forgeOpen());
  await waitFor(async () => (await page.locator('.forge-card').count()) === 6, 'the cards');
  await installFromMenu(page, 'io.github.example/weather', 'claude');
  await page.waitForSelector('.forge-dialog');
  await page.click('.forge-dialog-ok');
  await waitFor(() => toasts.includes('Installed Weather → Claude Code'), 'the install');
  assert.match(await list(), /weather: npx -y @example\/weather-mcp@1\.4\.2/);
  await page.click('.forge-tab[data-tab="installed"]');
  await page.click('.forge-row[data-id="io.github.example/weather"] .forge-remove');
  await waitFor(() => toasts.includes('Removed Weather'), 'the removal');
  assert.equal(fs.readFileSync(file, 'utf8'), before);
});

test('a module switched off hides its toolbar button, and stays off after a reload', async (t) => {
  const { page, errors } = await openForgePage(t);
  assert.ok(await page.isVisible('#btn-forge'));
  await page.click('#btn-settings');
  const tile = page.locator('.module-tile[data-module="forge-mcp"]');
  await tile.waitFor();
  assert.equal(await tile.locator('.module-pill').textContent(), 'Active');
  await tile.locator('.module-switch').click();
  await waitFor(async () => !(await page.isVisible('#btn-forge')), 'the Forge button hidden');
  assert.equal(await tile.locator('.module-pill').textContent(), 'Disabled');
  await page.reload();
  await page.waitForFunction(() => document.body.classList.contains('module-forge-mcp-disabled'), null, { timeout: 20000 });
  assert.equal(await page.isVisible('#btn-forge'), false);
  assert.ok(await page.isVisible('#btn-quenk-arena'));
  // The arena module takes the model arena's and the Image Battle's buttons with it.
  const shown = () => page.evaluate(() => ['btn-quenk-arena', 'btn-image-arena'].map((id) => getComputedStyle(document.getElementById(id)).display !== 'none'));
  assert.deepEqual(await shown(), [true, true]);
  await page.click('#btn-settings');
  await page.locator('.module-tile[data-module="arena"] .module-switch').click();
  await waitFor(async () => (await shown()).every((v) => !v) || null, 'both arena buttons hidden');
  assert.deepEqual(errors, []);
});

test('CLI updates: an outdated CLI, its update with npm\'s output as it runs, the dot gone after the re-check', async (t) => {
  const bin = tempDir('qd-forge-bin-');
  fs.writeFileSync(path.join(bin, 'codex.version'), 'codex-cli 0.1.0\n');
  fs.writeFileSync(path.join(bin, 'codex'), '#!/bin/sh\ncat "$(dirname "$0")/codex.version"\n', { mode: 0o755 });
  // npm prints a line, waits for npm.go, then "installs" the version asked for.
  fs.writeFileSync(path.join(bin, 'fake-npm'), [
    '#!/bin/sh', 'd="$(dirname "$0")"', 'echo "added 1 package"',
    'while [ ! -e "$d/npm.go" ]; do sleep 0.05; done',
    'case "$3" in @openai/codex@*) echo "codex-cli ${3#@openai/codex@}" > "$d/codex.version";; esac', '',
  ].join('\n'), { mode: 0o755 });
  t.after(() => fs.rmSync(bin, { recursive: true, force: true }));
  const { page, errors, toasts } = await openForgePage(t, { env: { PATH: `${bin}:/usr/bin:/bin`, FORGE_NPM: path.join(bin, 'fake-npm') } });
  await page.waitForFunction(() => !document.getElementById('update-dot').hidden, null, { timeout: 20000 });
  await page.click('#btn-tb-overflow');
  await page.click('#btn-cli-updates');
  const row = page.locator('.update-row.outdated');
  await row.waitFor();
  assert.match(await row.textContent(), /codex0\.1\.0 → 0\.2\.0/);
  await row.locator('.update-one').click();
  // npm's output shows while it runs, in the panel and on the screen of a
  // tab of its own, which is in front.
  await waitFor(async () => /added 1 package/.test(await page.textContent('#update-panel-output')), 'npm\'s output while it runs');
  assert.match(await page.textContent('#update-panel-output'), /running update for codex/);
  await waitFor(() => page.evaluate(() => {
    const tab = window.__quenkTabs.getTabs().find((x) => x.id === window.__quenkTabs.getActiveTabId());
    return !!tab && tab.title === 'Update codex';
  }), 'the update\'s tab in front');
  assert.equal(await page.locator('#tab-strip .tab.active .tab-title').textContent(), 'Update codex');
  await waitFor(async () => /added 1 package/.test(await screen(page)), 'npm\'s output on the tab\'s screen while it runs');
  assert.doesNotMatch(await page.textContent('#update-panel-output'), /✓ 0\.1\.0 → 0\.2\.0/, 'no result before npm ends');
  // A second click while it runs is refused, and the running update's
  // output stays in the panel.
  await row.locator('.update-one').click();
  await waitFor(() => toasts.includes('update not started: an update of codex is already running'), 'the refusal');
  assert.match(await page.textContent('#update-panel-output'), /added 1 package/);
  fs.writeFileSync(path.join(bin, 'npm.go'), '');
  await waitFor(async () => /✓ 0\.1\.0 → 0\.2\.0/.test(await page.textContent('#update-panel-output')), 'the update output');
  assert.match(await page.textContent('#update-panel-output'), /\$ npm install -g @openai\/codex@0\.2\.0/);
  await page.waitForFunction(() => document.getElementById('update-dot').hidden, null, { timeout: 20000 });
  // npm has ended: its tab stays in front with what it printed.
  await waitFor(async () => /\[Process exited\]/.test(await screen(page)), 'the end on the tab\'s screen');
  assert.match(await screen(page), /added 1 package/);
  assert.equal(await page.evaluate(() => window.__quenkTabs.getTabs().find((x) => x.id === window.__quenkTabs.getActiveTabId()).title), 'Update codex');
  assert.deepEqual(errors, []);
});

test('personas: a chosen profile keeps tools behind "more" until revealed, and a module tile reveals them', async (t) => {
  const { page, errors, toasts } = await openForgePage(t);
  assert.ok(await page.isVisible('#btn-quenk-arena'));
  assert.equal(await page.isVisible('#btn-toolbar-more'), false, 'no "more" for all tools');
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('quenk:profile-change', { detail: { profile: 'mobile-cloud' } })));
  await waitFor(() => toasts.includes('Core + Cloud profile applied'), 'the profile toast');
  assert.ok(await page.evaluate(() => document.body.classList.contains('persona-cloud')));
  assert.equal(await page.isVisible('#btn-quenk-arena'), false);
  assert.equal(await page.getAttribute('#btn-profile-onboarding', 'title'), 'Workspace profile: Core + Cloud');
  await page.click('#btn-toolbar-more');
  assert.ok(await page.isVisible('#btn-quenk-arena'));
  assert.equal(await page.getAttribute('#btn-toolbar-more', 'aria-pressed'), 'true');
  await page.click('#btn-toolbar-more');
  assert.equal(await page.isVisible('#btn-quenk-arena'), false);
  // The Arena tile reveals the optional tools and opens the arena.
  await page.click('#btn-settings');
  await page.click('.module-tile[data-module="arena"] .module-tile-main');
  await waitFor(async () => page.isVisible('#btn-quenk-arena'), 'the arena button revealed');
  assert.deepEqual(errors, []);
});

test('the live preview keys dialog: saved to the key store, shown masked, removed', async (t) => {
  const { page, errors, toasts } = await openForgePage(t);
  await page.evaluate(() => window.__quenkCore.apiKeys.open());
  await page.waitForSelector('#lp-keys-modal.open');
  await waitFor(async () => (await page.textContent('#lp-key-status-gemini')) === 'not set', 'the status');
  await page.press('#lp-key-input-gemini', 'Enter');
  assert.ok(toasts.includes('Paste a key first'));
  await page.fill('#lp-key-input-gemini', 'AIzaFakeKey0123456789abcdef');
  await page.press('#lp-key-input-gemini', 'Enter');
  await waitFor(() => toasts.some((s) => /^✅ gemini key saved to /.test(s)), 'the saved toast');
  await waitFor(async () => (await page.getAttribute('#lp-key-status-gemini', 'class')) === 'lp-key-status set', 'the saved status');
  const shown = await page.textContent('#lp-key-status-gemini');
  assert.match(shown, /^saved · /);
  assert.doesNotMatch(shown, /0123456789abcdef/);
  assert.equal(await page.inputValue('#lp-key-input-gemini'), '');
  await page.click('#lp-key-clear-gemini');
  await waitFor(() => toasts.includes('gemini key removed'), 'the removed toast');
  await waitFor(async () => (await page.textContent('#lp-key-status-gemini')) === 'not set', 'the status after removal');
  await page.click('#lp-keys-close');
  assert.equal(await page.locator('#lp-keys-modal.open').count(), 0);
  assert.deepEqual(errors, []);
});

// A fake CLI folder: `codex` prints the version in codex.version.
function fakeCodex(version) {
  const bin = tempDir('qd-forge-bin-');
  fs.writeFileSync(path.join(bin, 'codex.version'), `codex-cli ${version}\n`);
  fs.writeFileSync(path.join(bin, 'codex'), '#!/bin/sh\ncat "$(dirname "$0")/codex.version"\n', { mode: 0o755 });
  return bin;
}

test('CLI update notifications: once per outdated set, again for a new latest version', async (t) => {
  const bin = fakeCodex('0.1.0');
  t.after(() => fs.rmSync(bin, { recursive: true, force: true }));
  // The browser's notifications, granted, recorded.
  const init = () => {
    window.__notes = [];
    window.Notification = class { constructor(title, opts) { window.__notes.push([title, opts && opts.body]); } };
    window.Notification.permission = 'granted';
    window.Notification.requestPermission = async () => 'granted';
  };
  const { page, errors, standIn } = await openForgePage(t, { env: { PATH: `${bin}:/usr/bin:/bin` }, init });
  await page.waitForFunction(() => window.__notes.length === 1, null, { timeout: 20000 });
  assert.deepEqual(await page.evaluate(() => window.__notes), [['1 CLI update available', 'codex: 0.1.0 → 0.2.0']]);
  await page.click('#btn-tb-overflow');
  await page.click('#btn-cli-updates');
  // A check with notification renders the list anew (the old row leaves)
  // and notifies in the same turn.
  const recheck = async () => {
    const old = await page.waitForSelector('.update-row.outdated');
    await page.click('#btn-update-refresh');
    await old.waitForElementState('hidden');
  };
  // The same set again, twice: no second notification.
  await recheck();
  await recheck();
  assert.match(await page.textContent('#update-list'), /0\.1\.0 → 0\.2\.0/);
  assert.equal(await page.evaluate(() => window.__notes.length), 1);
  standIn.versions['@openai/codex'] = '0.3.0';
  await recheck();
  await page.waitForFunction(() => window.__notes.length === 2, null, { timeout: 20000 });
  assert.deepEqual(await page.evaluate(() => window.__notes[1]), ['1 CLI update available', 'codex: 0.1.0 → 0.3.0']);
  assert.deepEqual(errors, []);
});

test('a registered CLI module: its tile, the confirmation with the command, the command typed once into its tab', async (t) => {
  const sent = [];
  const { page, errors, toasts } = await openForgePage(t, { sent });
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); });
  await page.click('#btn-settings');
  await page.fill('#module-cli-title', 'My Tool!');
  await page.fill('#module-cli-binary', 'mytool');
  await page.fill('#module-cli-install', 'echo forge-installer-ran');
  await page.click('#module-cli-register');
  await waitFor(() => toasts.includes('My Tool! module registered'), 'the registered toast');
  await waitFor(() => dialogs.length === 1, 'the confirmation');
  assert.equal(dialogs[0], 'Open a visible terminal tab and run this installer?\n\necho forge-installer-ran');
  const tile = page.locator('.module-tile[data-module="cli-mytool"]');
  assert.match(await tile.locator('.module-desc').textContent(), /^mytool not detected · Swarm · Arena · Usage\. Click to run the saved installer/);
  assert.equal(await tile.locator('.module-pill').textContent(), 'Install');
  const created = sent.filter((m) => m.type === 'create-tab' && m.title === 'Install · My Tool!');
  assert.equal(created.length, 1);
  await waitFor(() => sent.some((m) => m.type === 'input' && m.data === 'echo forge-installer-ran\n'), 'the command typed');
  // Once only, into the new tab.
  await page.waitForFunction(() => [...document.querySelectorAll('#tab-strip .tab')].length === 2, null, { timeout: 20000 });
  assert.equal(sent.filter((m) => m.type === 'input' && m.data === 'echo forge-installer-ran\n').length, 1);
  // A second run of the same module after another confirmation.
  await tile.locator('.module-tile-main').click();
  await waitFor(() => dialogs.length === 2, 'the second confirmation');
  await waitFor(() => sent.filter((m) => m.type === 'input' && m.data === 'echo forge-installer-ran\n').length === 2, 'the command typed again');
  assert.deepEqual(errors, []);
});

test('Forge: skills and Gemini extensions by kind; a skill for Claude Code listed per agent, its folder gone on removal', async (t) => {
  const { page, errors, toasts, home } = await openForgePage(t, {
    prepare: (h) => {
      fs.writeFileSync(path.join(h, '.claude.json'), '{}\n');
      fs.mkdirSync(path.join(h, '.claude'), { recursive: true });
      fs.mkdirSync(path.join(h, '.gemini'), { recursive: true });
    },
  });
  const SKILL = 'skill:example/skills/skills/pdf-notes';
  const EXT = 'gemini-extension:example/gemini-hello';
  const shownCards = () => page.$$eval('.forge-card', (list) => list.map((c) => c.dataset.id));
  const targets = (id) => page.$$eval(`.forge-card[data-id="${id}"] .forge-menu button`, (list) => list.map((b) => b.dataset.target));
  await page.evaluate(() => window.forgeOpen());
  await waitFor(async () => (await page.textContent('#forge-status')) === '6 of 6 items', 'the catalogue status');

  // The kind filter: skills, then Gemini extensions, each with its look and
  // the agents it can go to.
  await page.selectOption('#forge-kind', 'skill');
  await waitFor(async () => JSON.stringify(await shownCards()) === JSON.stringify([SKILL]), 'the skills');
  const skill = page.locator(`.forge-card[data-id="${SKILL}"]`);
  assert.equal(await skill.locator('.forge-kind-label').textContent(), 'skill');
  assert.equal(await skill.locator('.forge-glyph').textContent(), '✦');
  assert.equal(await skill.locator('.forge-stars').textContent(), '★ 1.5k');
  assert.match(await skill.locator('.forge-card-launch').textContent(), /^example\/skills@[0-9a-f]{12} skills\/pdf-notes\/ · 3 files$/);
  assert.deepEqual(await targets(SKILL), ['all', 'claude', 'codex', 'gemini', 'opencode']);
  await page.selectOption('#forge-kind', 'gemini-extension');
  await waitFor(async () => JSON.stringify(await shownCards()) === JSON.stringify([EXT]), 'the extensions');
  const ext = page.locator(`.forge-card[data-id="${EXT}"]`);
  assert.equal(await ext.locator('.forge-kind-label').textContent(), 'GEMINI');
  assert.equal(await ext.locator('.forge-glyph').textContent(), '◇');
  assert.deepEqual(await targets(EXT), ['all', 'gemini']);

  // A skill for Claude Code: the pinned source first, no scope.
  await page.selectOption('#forge-kind', 'skill');
  await waitFor(async () => JSON.stringify(await shownCards()) === JSON.stringify([SKILL]), 'the skills again');
  await installFromMenu(page, SKILL, 'claude');
  await page.waitForSelector('.forge-dialog');
  assert.match(await page.textContent('.forge-dialog p'), /^Forge copies this skill's files, exactly as in the commit below/);
  assert.equal(await page.locator('.forge-dialog .forge-launch').textContent(), await skill.locator('.forge-card-launch').textContent());
  assert.equal(await page.locator('.forge-dialog .forge-scope').count(), 0);
  await page.click('.forge-dialog-ok');
  await waitFor(() => toasts.includes('Installed pdf-notes → Claude Code'), 'the install toast');
  const dir = path.join(home, '.claude', 'skills', 'pdf-notes');
  assert.deepEqual(fs.readdirSync(dir).sort(), ['SKILL.md', 'reference.md', 'scripts']);

  // Listed under the agent it went to.
  await page.click('.forge-tab[data-tab="installed"]');
  await page.waitForSelector('.forge-skills');
  assert.ok((await page.$$eval('#forge-installed h3', (hs) => hs.map((h) => h.textContent))).includes('Skills detected per agent'));
  const columns = () => page.$$eval('.forge-skill-col', (cols) => cols.map((c) => [...c.children].map((x) => x.textContent)));
  assert.deepEqual(await columns(), [['Claude Code', 'pdf-notes'], ['Gemini', '—']]);
  assert.deepEqual(await page.locator(`.forge-row[data-id="${SKILL}"] .forge-chip`).allTextContents(), ['Claude Code ✓']);

  // Removal takes the folder.
  await page.click(`.forge-row[data-id="${SKILL}"] .forge-remove`);
  await waitFor(() => toasts.includes('Removed pdf-notes'), 'the removal');
  await waitFor(async () => (await page.locator('.forge-skills').count()) === 0, 'the skills columns gone');
  assert.equal(fs.existsSync(dir), false);
  assert.deepEqual(errors, []);
});

test('CLI updates: a result with a warning offers the CLI\'s other methods, and the retry goes through', async (t) => {
  const bin = tempDir('qd-forge-bin-');
  fs.writeFileSync(path.join(bin, 'codex.version'), 'codex-cli 0.1.0\n');
  // `codex update` moves to 0.2.0; npm "succeeds" and changes nothing.
  fs.writeFileSync(path.join(bin, 'codex'), [
    '#!/bin/sh', 'd="$(dirname "$0")"',
    'if [ "$1" = update ]; then echo "codex-cli 0.2.0" > "$d/codex.version"; echo "updated"; exit 0; fi',
    'cat "$d/codex.version"', '',
  ].join('\n'), { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'fake-npm'), '#!/bin/sh\necho "up to date"\n', { mode: 0o755 });
  t.after(() => fs.rmSync(bin, { recursive: true, force: true }));
  const { page, errors } = await openForgePage(t, { env: { PATH: `${bin}:/usr/bin:/bin`, FORGE_NPM: path.join(bin, 'fake-npm') } });
  await page.click('#btn-tb-overflow');
  await page.click('#btn-cli-updates');
  const row = page.locator('.update-row.outdated');
  await row.waitFor();
  await row.locator('.update-one').click();
  await page.waitForSelector('.update-retry button');
  const out = await page.textContent('#update-panel-output');
  assert.match(out, /── codex ── ⚠ no version change {2}\[via npm\]/);
  assert.match(out, /\$ npm install -g @openai\/codex@0\.2\.0/);
  assert.match(out, /⚠ codex still reports 0\.1\.0/);
  assert.equal(await page.locator('.update-retry > div').first().textContent(), 'Try another method:');
  assert.deepEqual(await page.locator('.update-retry button').allTextContents(), ['Retry via self-update']);
  await page.click('.update-retry button');
  await waitFor(async () => /── codex ── ✓ 0\.1\.0 → 0\.2\.0 {2}\[via self-update\]/.test(await page.textContent('#update-panel-output')), 'the retry\'s result');
  assert.match(await page.textContent('#update-panel-output'), /\$ codex update/);
  assert.equal(await page.locator('.update-retry button').count(), 0, 'no warning, no other methods offered');
  await page.waitForFunction(() => document.getElementById('update-dot').hidden, null, { timeout: 20000 });
  assert.deepEqual(errors, []);
});

test('CLI updates: closing the update\'s tab before it ends stops npm, and the panel says it was cancelled', async (t) => {
  const bin = tempDir('qd-forge-bin-');
  fs.writeFileSync(path.join(bin, 'codex.version'), 'codex-cli 0.1.0\n');
  fs.writeFileSync(path.join(bin, 'codex'), '#!/bin/sh\ncat "$(dirname "$0")/codex.version"\n', { mode: 0o755 });
  // npm prints a line, notes its pid and waits (for ever).
  fs.writeFileSync(path.join(bin, 'fake-npm'), [
    '#!/bin/sh', 'd="$(dirname "$0")"', 'echo $$ > "$d/npm.pid"', 'echo "fetching packages"',
    'while :; do sleep 0.05; done', '',
  ].join('\n'), { mode: 0o755 });
  t.after(() => fs.rmSync(bin, { recursive: true, force: true }));
  const { page, errors } = await openForgePage(t, { env: { PATH: `${bin}:/usr/bin:/bin`, FORGE_NPM: path.join(bin, 'fake-npm') } });
  await page.click('#btn-tb-overflow');
  await page.click('#btn-cli-updates');
  const row = page.locator('.update-row.outdated');
  await row.waitFor();
  await row.locator('.update-one').click();
  const tab = page.locator('#tab-strip .tab', { hasText: 'Update codex' });
  await tab.waitFor();
  await waitFor(async () => /fetching packages/.test(await screen(page)), 'npm\'s output on the tab\'s screen');
  const pid = Number(fs.readFileSync(path.join(bin, 'npm.pid'), 'utf8'));
  // The tab's close asks first, as for any shell with something running.
  await tab.locator('.tab-close').click();
  await page.locator('.close-tab-confirm .tab-confirm-ok').click();
  await waitFor(async () => /── codex ── ⚠ no version change {2}\[via npm\]/.test(await page.textContent('#update-panel-output')), 'the result');
  assert.match(await page.textContent('#update-panel-output'), /⚠ cancelled: its tab was closed before it ended/);
  await tab.waitFor({ state: 'detached' });
  await waitFor(() => { try { process.kill(pid, 0); return false; } catch { return true; } }, 'npm stopped');
  assert.match(await page.textContent('#update-list'), /0\.1\.0 → 0\.2\.0/);
  assert.deepEqual(errors, []);
});
