// Workspace profiles in headless Chromium against the real sidecar: the
// manager makes a profile whose tabs get their tools' folders (a plain tab
// none), an import copies host logins and leaves the host folders as they
// were, the manager's form rules and deleting, and the production guard
// that asks before a destructive command in the profile's tabs only.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { shareSidecarAndBrowser, openPage, waitFor, waitShellPrompt, runInTerminal } from './lib/harness.mjs';

const shared = shareSidecarAndBrowser(test);
const profilesDir = () => path.join(shared.sc.home, '.quenk', 'profiles');

async function openApp() {
  const { context, page, errors } = await openPage(shared.browser, `${shared.sc.origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready);
  await waitShellPrompt(page);
  const dialogs = [];
  page.answer = true;
  page.on('dialog', (d) => { dialogs.push(d.message()); return page.answer ? d.accept() : d.dismiss(); });
  return { context, page, errors, dialogs };
}

const toastText = (page) => page.evaluate(() => document.getElementById('toast').textContent);
const screenText = (page) => page.evaluate(() => window.__quenkTerm.bufferLines().join('\n'));
const activeTab = (page) => page.evaluate(() => {
  const id = window.__quenkTabs.getActiveTabId();
  return window.__quenkTabs.getTabs().find((t) => t.id === id) || null;
});

// Makes a profile through the manager; `tools` are pill keys.
async function makeProfile(page, { name, tools = [], prodGuard = true }) {
  await page.evaluate(() => window.openCloudContainerManager());
  await page.waitForSelector('#cc-modal.open');
  await page.click('#cc-new');
  await page.fill('#cc-f-name', name);
  for (const key of tools) await page.click(`#cc-pills .cc-pill[data-tool="${key}"]`);
  if (!prodGuard) await page.uncheck('#cc-f-prod');
  await page.click('#cc-save');
  await page.waitForFunction(() => !document.getElementById('cc-modal').classList.contains('open'));
}

// Opens a tab in the profile named `label` from the new-tab menu.
async function openTabIn(page, label) {
  const before = await page.evaluate(() => window.__quenkTabs.getTabs().length);
  await page.click('#btn-new-tab-menu');
  await page.locator('.term-ctx-menu .term-ctx-item', { hasText: new RegExp(`^\\S+\\s+${label}(\\s|$)`) }).click();
  await waitFor(() => page.evaluate((n) => window.__quenkTabs.getTabs().length > n, before), 'the new tab');
  await waitFor(() => activeTab(page), 'the new tab in front', 15000, { done: (tab) => Boolean(tab && tab.profile && tab.profile.name === label) });
  await waitShellPrompt(page);
}

test('a profile made in the manager gives its tabs the AWS and gcloud folders; a plain tab has none', async () => {
  const { context, page, errors } = await openApp();
  try {
    await runInTerminal(page, 'echo "plain=[$AWS_CONFIG_FILE][$CLOUDSDK_CONFIG]"');
    await waitFor(() => screenText(page), 'the plain tab answers', 15000, { done: (s) => /^plain=\[\]\[\]$/m.test(s) });

    await makeProfile(page, { name: 'Work', tools: ['aws', 'gcloud'] });
    const file = path.join(profilesDir(), 'work', 'profile.json');
    const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepEqual({ ...saved, isolate: [...saved.isolate].sort() }, {
      id: 'work', name: 'Work', iconKind: 'none', color: '#3b82f6', isolate: ['aws', 'gcloud'], prodGuard: true, authMode: 'browser',
    });
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    await waitFor(() => toastText(page), 'the saved toast', 15000, { done: (s) => s === '✓ Profile "Work" saved' });

    await openTabIn(page, 'Work');
    const tab = await activeTab(page);
    assert.equal(tab.profile.id, 'work');
    assert.equal(tab.profile.prodGuard, true);
    assert.equal(await page.getAttribute(`#tab-strip [data-profile-id="work"]`, 'data-profile-prod-guard'), '1');
    await runInTerminal(page, 'echo "aws=$AWS_CONFIG_FILE"; echo "gcloud=$CLOUDSDK_CONFIG"; echo "kube=[$KUBECONFIG]"');
    const dir = path.join(profilesDir(), 'work');
    const screen = await waitFor(() => screenText(page), 'the profile tab answers', 15000, { done: (s) => /^kube=/m.test(s) });
    assert.match(screen, new RegExp(`^aws=${dir}/aws/config$`, 'm'));
    assert.match(screen, new RegExp(`^gcloud=${dir}/gcloud$`, 'm'));
    assert.match(screen, /^kube=\[\]$/m);

    // The tab's menu edits its profile.
    await page.click('#tab-strip [data-profile-id="work"]', { button: 'right' });
    await page.locator('.tab-menu-item', { hasText: 'Edit profile “Work”…' }).click();
    await page.waitForSelector('#cc-form:not([hidden])');
    assert.equal(await page.inputValue('#cc-f-id'), 'work');
    const pills = await page.$$eval('#cc-pills .cc-pill.checked', (ns) => ns.map((n) => n.dataset.tool).sort());
    assert.deepEqual(pills, ['aws', 'gcloud']);
    await page.click('#cc-close');
    await page.waitForFunction(() => !document.getElementById('cc-modal').classList.contains('open'));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('importing copies host logins into the profile and leaves the host folder as it was', async () => {
  const { context, page, errors, dialogs } = await openApp();
  try {
    const aws = path.join(shared.sc.home, '.aws');
    fs.mkdirSync(aws, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(aws, 'credentials'), '[default]\naws_access_key_id = AKIAEXAMPLE\n', { mode: 0o600 });
    fs.writeFileSync(path.join(aws, 'config'), '[default]\nregion = eu-west-1\n', { mode: 0o644 });
    const before = fs.readdirSync(aws).sort().map((n) => [n, fs.readFileSync(path.join(aws, n), 'utf8'), fs.statSync(path.join(aws, n)).mode]);

    await makeProfile(page, { name: 'Imports', tools: [] });
    await page.evaluate(() => window.openCloudContainerManager('imports'));
    await page.waitForSelector('#cc-form:not([hidden])');
    assert.equal(await page.inputValue('#cc-f-id-original'), 'imports');
    assert.equal(await page.evaluate(() => document.getElementById('cc-f-id').readOnly), true);
    // Without a ticked source nothing is sent.
    await page.click('#cc-import-btn');
    await waitFor(() => toastText(page), 'the pick toast', 15000, { done: (s) => s === 'Pick at least one config dir to import' });
    await page.check('#cc-import-boxes input[value="aws"]');
    await page.check('#cc-import-boxes input[value="kubectl"]');
    await page.click('#cc-import-btn');
    await waitFor(() => toastText(page), 'the import toast', 15000, { done: (s) => s === '✓ Copied AWS into profile (host originals untouched)' });
    assert.match(dialogs.at(-1), /^Copy existing config into profile "imports"\?\n\nSources: aws, kubectl\n\n/);
    // The imported tool is isolated in the profile from now on.
    await waitFor(() => page.textContent('#cc-list .cc-item[data-profile-id="imports"] .cc-item-meta'), 'the list', 15000, { done: (s) => s === '1 tool isolated' });

    const after = fs.readdirSync(aws).sort().map((n) => [n, fs.readFileSync(path.join(aws, n), 'utf8'), fs.statSync(path.join(aws, n)).mode]);
    assert.deepEqual(after, before, 'the host folder is untouched');
    const copy = path.join(profilesDir(), 'imports', 'aws');
    assert.deepEqual(fs.readdirSync(copy).sort().map((n) => [n, fs.readFileSync(path.join(copy, n), 'utf8'), fs.statSync(path.join(copy, n)).mode]), before);

    // A second import would overwrite: refused, nothing changes.
    fs.writeFileSync(path.join(aws, 'credentials'), 'changed\n');
    await page.click('#cc-import-btn');
    await waitFor(() => toastText(page), 'the refusal', 15000, { done: (s) => /^Profile migrate: already holds aws config/.test(s) });
    assert.equal(fs.readFileSync(path.join(copy, 'credentials'), 'utf8'), before.find(([n]) => n === 'credentials')[1]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the manager: the id follows the name until typed, refusals send nothing, the emoji tab, deleting the edited profile', async () => {
  const { context, page, errors, dialogs } = await openApp();
  try {
    const sent = [];
    await page.exposeFunction('__noteSent', (m) => sent.push(m));
    // The profile messages the page sends.
    await page.evaluate(() => {
      const orig = window.transport.send.bind(window.transport);
      window.transport.send = (m) => { if (m && /profile/.test(m.type)) window.__noteSent(m); return orig(m); };
    });
    await page.evaluate(() => window.openCloudContainerManager());
    await page.waitForSelector('#cc-empty:not([hidden])');
    await page.click('#cc-new');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cc-f-name');
    assert.equal(await page.isChecked('#cc-f-prod'), true);
    assert.equal(await page.isChecked('#cc-f-device'), false);
    assert.equal(await page.isVisible('#cc-delete'), false);
    assert.equal(await page.isVisible('#cc-import'), false);
    await page.fill('#cc-f-name', 'Azure Prod (EU)');
    assert.equal(await page.inputValue('#cc-f-id'), 'azure-prod-eu');
    assert.equal(await page.textContent('#cc-preview .cc-preview-name'), 'Azure Prod (EU)');

    // Refusals: a toast, nothing sent.
    const refusals = [['-bad', 'Invalid ID — use lowercase letters, digits, dots, dashes'], ['a'.repeat(65), 'Invalid ID — use lowercase letters, digits, dots, dashes']];
    for (const [id, want] of refusals) {
      await page.evaluate((v) => { const i = document.getElementById('cc-f-id'); i.value = v; i.dispatchEvent(new Event('input')); }, id);
      await page.click('#cc-save');
      await waitFor(() => toastText(page), want, 15000, { done: (s) => s === want });
    }
    await page.fill('#cc-f-id', 'Emoji.Only');
    await page.fill('#cc-f-name', 'Emoji only');
    assert.equal(await page.inputValue('#cc-f-id'), 'Emoji.Only', 'a typed id stays');
    await page.fill('#cc-f-name', '');
    await page.click('#cc-save');
    await waitFor(() => toastText(page), 'the name toast', 15000, { done: (s) => s === 'Name is required' });
    assert.deepEqual(sent.filter((m) => m.type === 'save-profile'), []);

    await page.fill('#cc-f-name', 'Emoji only');
    await page.click('#cc-icon-tab-emoji');
    await page.click('.cc-emoji-chip >> text=🚀');
    await page.click('#cc-save');
    await page.waitForFunction(() => !document.getElementById('cc-modal').classList.contains('open'));
    const save = sent.find((m) => m.type === 'save-profile');
    assert.deepEqual(save.profile, { id: 'Emoji.Only', name: 'Emoji only', emoji: '🚀', iconKind: 'emoji', iconValue: '🚀', color: '#3b82f6', prodGuard: true, authMode: 'browser' });

    // A new profile may not take the id of another.
    await page.evaluate(() => window.openCloudContainerManager());
    await page.waitForFunction(() => document.querySelector('#cc-list .cc-item[data-profile-id="Emoji.Only"]'));
    await page.click('#cc-new');
    await page.fill('#cc-f-name', 'Again');
    await page.fill('#cc-f-id', 'Emoji.Only');
    await page.click('#cc-save');
    await waitFor(() => toastText(page), 'the taken-id toast', 15000, { done: (s) => s === 'A profile with this ID already exists' });
    assert.equal(sent.filter((m) => m.type === 'save-profile').length, 1);

    // A stored profile whose icon kind is none but that has an emoji opens on the emoji tab.
    const dir = path.join(profilesDir(), 'legacy');
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(dir, 'profile.json'), JSON.stringify({ id: 'legacy', name: 'Legacy', iconKind: 'none', emoji: '🧪', isolate: ['aws'] }));
    await page.evaluate(() => window.openCloudContainerManager('legacy'));
    await page.waitForSelector('#cc-form:not([hidden])');
    assert.equal(await page.getAttribute('#cc-icon-tab-emoji', 'aria-pressed'), 'true');
    assert.equal(await page.inputValue('#cc-f-emoji'), '🧪');
    const item = page.locator('#cc-list .cc-item[data-profile-id="legacy"]');
    assert.equal(await item.locator('.cc-item-meta').textContent(), '1 tool isolated');

    // Cancel shows the empty pane; Escape closes (and goes no further), so does a click on the backdrop.
    await page.click('#cc-cancel');
    await page.waitForSelector('#cc-empty:not([hidden])');
    assert.equal(await page.locator('#cc-list .cc-item.selected').count(), 0);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('cc-modal').classList.contains('open'));
    await page.evaluate(() => window.openCloudContainerManager());
    await page.mouse.click(5, 5);
    await page.waitForFunction(() => !document.getElementById('cc-modal').classList.contains('open'));

    // Deleting the edited profile: the confirmation names it, the empty pane shows, only its folder goes.
    await page.evaluate(() => window.openCloudContainerManager('legacy'));
    await page.waitForSelector('#cc-form:not([hidden])');
    await page.click('#cc-delete');
    await page.waitForSelector('#cc-empty:not([hidden])');
    assert.equal(dialogs.at(-1), 'Delete profile "Legacy"?\n\nThis removes all stored credentials in this profile (tokens, configs, kubeconfig).\n\nThis cannot be undone.');
    await waitFor(() => toastText(page), 'the deleted toast', 15000, { done: (s) => s === 'Profile deleted' });
    assert.equal(fs.existsSync(dir), false);
    assert.ok(fs.existsSync(path.join(profilesDir(), 'Emoji.Only', 'profile.json')));
    await waitFor(() => page.locator('#cc-list .cc-item[data-profile-id="legacy"]').count(), 'the list without it', 15000, { done: (n) => n === 0 });

    // Opened on a profile after a tab's short list arrived, the form shows
    // the whole record (sign-in mode, command).
    await page.click('#cc-new');
    await page.fill('#cc-f-name', 'Runner');
    await page.check('#cc-f-device');
    await page.fill('#cc-f-autorun', ' echo hi ');
    await page.click('#cc-save');
    await page.waitForFunction(() => !document.getElementById('cc-modal').classList.contains('open'));
    await page.evaluate(() => {
      window.__shortLists = 0;
      const prev = window.transport._handlers.message;
      window.transport._handlers.message = (m) => { if (m && m.type === 'profile-list' && m.profiles.every((p) => !('authMode' in p))) window.__shortLists += 1; prev(m); };
      window.transportSend({ type: 'list-profiles' });
    });
    await page.waitForFunction(() => window.__shortLists > 0);
    await page.evaluate(() => window.openCloudContainerManager('runner'));
    await page.waitForSelector('#cc-form:not([hidden])');
    assert.equal(await page.inputValue('#cc-f-autorun'), 'echo hi');
    assert.equal(await page.isChecked('#cc-f-device'), true);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the production guard asks before a destructive command in a tab of a guarded profile, not in a plain tab', async () => {
  const { context, page, errors, dialogs } = await openApp();
  try {
    // The global switch is off: only the profile guards.
    await page.evaluate(() => localStorage.setItem('quenk-cloud-destroy-guard', '0'));
    await makeProfile(page, { name: 'Prod', tools: ['kubectl'], prodGuard: true });
    const standIn = 'kubectl() { echo "ran-kubectl $*"; }';
    const cases = [
      // [tab, asked]
      ['plain', false],
      ['Prod', true],
    ];
    for (const [where, asked] of cases) {
      if (where !== 'plain') await openTabIn(page, where);
      await runInTerminal(page, standIn);
      const n = dialogs.length;
      page.answer = false;
      await runInTerminal(page, `kubectl delete ns ${where}`);
      if (asked) {
        await waitFor(() => toastText(page), 'the blocked toast', 15000, { done: (s) => s === 'Blocked: kubectl delete' });
        assert.equal(dialogs.length, n + 1);
        assert.match(dialogs.at(-1), /^Production profile “Prod”: this tab asks before destructive commands\.\n\nkubectl delete ns Prod\n\n/);
        await runInTerminal(page, 'echo "after-$((1+1))"');
        const screen = await waitFor(() => screenText(page), 'the shell goes on', 15000, { done: (s) => /^after-2$/m.test(s) });
        assert.doesNotMatch(screen, /ran-kubectl delete ns Prod/);
      } else {
        await waitFor(() => screenText(page), 'the command ran', 15000, { done: (s) => /^ran-kubectl delete ns plain$/m.test(s) });
        assert.equal(dialogs.length, n);
      }
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
