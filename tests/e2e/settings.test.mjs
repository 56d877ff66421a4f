// Settings and themes in headless Chromium against the real sidecar: the
// page theme following the system until switched by hand, a stored preset
// with transparency after a reload, the dialog (button, section order,
// closing), a preset reaching every open terminal, agent themes, the font
// picker, background pictures (shrunk when large, refused writes kept
// out), language and reset.
//
// QUENK_SHOTS_DIR=<folder> also saves screenshots of the dialog there.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import zlib from 'node:zlib';
import crypto from 'node:crypto';
import { shareSidecarAndBrowser } from './lib/harness.mjs';
import { quietContext, newPage } from './lib/spine-page.mjs';

const SHOTS = process.env.QUENK_SHOTS_DIR || '';
const app = shareSidecarAndBrowser(test);

const SECTION_ORDER = [
  'Language', 'Cloud delete guard', 'Learned privacy redactions', 'Modules', 'Plugins', 'Voice input', 'Terminal Font',
  'Live Preview', 'Theme Preset', 'Agent Terminal Themes', 'Window Appearance', 'Terminal Colors', 'Background Image',
  'Low power', 'Memory', 'Sharing', 'Useful Links', 'AI Usage · Community', 'Reset',
];

async function openApp({ scheme = 'light', storage = {} } = {}) {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1', ...storage }, colorScheme: scheme });
  const { page, errors } = await newPage(context);
  await page.goto(`${app.sc.origin}/`);
  await ready(page);
  return { context, page, errors };
}

async function ready(page) {
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready && window.__quenkTerm && window.__quenkTerm.term
    && window.__quenkTabs && window.__quenkTabs.getActiveTabId(), null, { timeout: 20000 });
}

const termLook = (page) => page.evaluate(() => ({
  theme: document.documentElement.dataset.theme,
  bg: window.__quenkTerm.term.options.theme.background,
  fg: window.__quenkTerm.term.options.theme.foreground,
  frosted: document.body.classList.contains('frosted'),
  backstop: document.documentElement.style.getPropertyValue('--term-backstop'),
}));
const record = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('zq-settings') || '{}'));

async function openSettings(page) {
  await page.click('#btn-settings');
  await page.waitForSelector('#settings-modal.open', { timeout: 5000 });
}

// A PNG of random pixels (it barely compresses).
function noisePng(w, h) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8; ihdr[9] = 2; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
  const raw = Buffer.alloc((w * 3 + 1) * h);
  const noise = crypto.randomBytes(w * 3 * h);
  for (let y = 0; y < h; y += 1) noise.copy(raw, y * (w * 3 + 1) + 1, y * w * 3, (y + 1) * w * 3);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw, { level: 1 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

test('fresh storage follows the system theme until the user switches by hand', async () => {
  const { context, page, errors } = await openApp({ scheme: 'light' });
  let look = await termLook(page);
  assert.deepEqual(look, { theme: 'light', bg: '#ffffff', fg: '#1a1a2e', frosted: false, backstop: '#ffffff' });
  assert.equal(await page.evaluate(() => localStorage.getItem('zq-theme')), 'light');
  assert.equal(await page.evaluate(() => document.getElementById('btn-theme').title), 'Switch to dark mode');

  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  look = await termLook(page);
  assert.equal(look.bg, '#000000');
  assert.equal(look.fg, '#e8e8f0');
  assert.equal(await page.evaluate(() => window.__currentTheme()), 'dark');

  // The toolbar switch is a manual choice: the system is no longer followed.
  await page.evaluate(() => document.getElementById('btn-theme').click());
  look = await termLook(page);
  assert.equal(look.theme, 'light');
  assert.equal(look.bg, '#ffffff');
  assert.equal(await page.evaluate(() => localStorage.getItem('zq-theme-manual')), '1');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForTimeout(150);
  assert.equal((await termLook(page)).theme, 'light');
  await page.reload();
  await ready(page);
  assert.equal((await termLook(page)).theme, 'light', 'the stored choice holds over the dark system');
  assert.deepEqual(errors, []);
  await context.close();
});

test('colour overrides survive a reload; a page theme switched by hand drops them', async () => {
  const { context, page, errors } = await openApp({ scheme: 'dark', storage: { 'zq-settings': '{"themePreset":"nord","bgColor":"#101010"}' } });
  assert.equal((await termLook(page)).bg, '#101010');
  await page.reload();
  await ready(page);
  await page.waitForTimeout(600);
  assert.equal((await termLook(page)).bg, '#101010');
  // Another feature setting the page theme for a while keeps them.
  await page.evaluate(() => window.__applyTheme('light'));
  assert.deepEqual([(await termLook(page)).theme, (await termLook(page)).bg], ['light', '#101010']);
  await page.evaluate(() => window.__applyTheme('dark'));
  await page.evaluate(() => document.getElementById('btn-theme').click());
  const look = await termLook(page);
  assert.deepEqual([look.theme, look.bg], ['light', '#2e3440']);
  assert.deepEqual(await record(page), { themePreset: 'nord' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a stored preset with transparency is applied after a reload', async () => {
  const { context, page, errors } = await openApp({ scheme: 'light', storage: { 'zq-settings': '{"themePreset":"dracula","transparency":30}' } });
  await page.reload();
  await ready(page);
  await page.waitForTimeout(600); // past the forced re-applications after start
  const look = await termLook(page);
  assert.deepEqual(look, { theme: 'light', bg: 'rgba(40,42,54,0.7)', fg: '#f8f8f2', frosted: true, backstop: 'transparent' });
  const viewport = await page.evaluate(() => getComputedStyle(document.querySelector('#terminal-container .xterm-viewport')).backgroundColor);
  assert.equal(viewport, 'rgba(0, 0, 0, 0)', 'the see-through terminal paints no second background');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the settings button opens the dialog with its sections in order; Escape and the backdrop close it', async () => {
  const { context, page, errors } = await openApp({ scheme: 'dark' });
  await page.evaluate(() => {
    window.__opened = 0;
    document.addEventListener('quenk:settings-open', () => { window.__opened += 1; });
  });
  await openSettings(page);
  assert.equal(await page.evaluate(() => window.__opened), 1);
  const headings = await page.$$eval('#settings-modal .settings-panel .settings-section > h3', (hs) => hs.map((h) => h.textContent));
  assert.deepEqual(headings, SECTION_ORDER);
  const lastTwo = await page.$$eval('.settings-panel .settings-section', (s) => s.slice(-2).map((x) => x.id));
  assert.deepEqual(lastTwo, ['cu-settings-section', 'settings-section-reset']);
  assert.equal(await page.$eval('.settings-panel .settings-section:nth-last-child(3)', (n) => n.id), 'settings-section-links');
  // The controls show the defaults.
  const controls = await page.evaluate(() => ({
    preset: document.getElementById('set-theme-preset').value,
    size: document.getElementById('set-font-size-val').textContent,
    transparency: document.getElementById('set-transparency-val').textContent,
    blur: document.getElementById('set-blur-val').textContent,
    bg: document.getElementById('set-bg-color').value,
    font: document.querySelector('#font-picker-trigger .font-picker-name').textContent,
    locale: document.getElementById('set-locale').value,
    links: document.querySelectorAll('.settings-link-card').length,
    guard: document.getElementById('btn-cloud-destroy-guard').textContent,
  }));
  assert.deepEqual(controls, {
    preset: 'default', size: '14px', transparency: '0%', blur: '0', bg: '#000000', font: 'Auto (WezTerm-style)', locale: 'en', links: 8,
    guard: 'BLOCK cloud delete / destroy commands',
  });
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'settings-dark.png') });
  await page.keyboard.press('Escape');
  await page.waitForSelector('#settings-modal:not(.open)', { state: 'hidden' });
  await openSettings(page);
  assert.equal(await page.evaluate(() => window.__opened), 2);
  await page.mouse.click(8, 450);
  await page.waitForSelector('#settings-modal:not(.open)', { state: 'hidden' });
  await openSettings(page);
  await page.click('#settings-close');
  await page.waitForSelector('#settings-modal:not(.open)', { state: 'hidden' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a preset chosen in the dialog reaches every open terminal, the tab switch and the reload', async () => {
  const { context, page, errors } = await openApp({ scheme: 'dark' });
  const first = await page.evaluate(() => window.__quenkTabs.getActiveTabId());
  await page.evaluate(() => window.createTab('second'));
  await page.waitForFunction((f) => window.__quenkTabs.getTabs().length >= 2 && window.__quenkTabs.getActiveTabId() !== f, first, { timeout: 20000 });
  const second = await page.evaluate(() => window.__quenkTabs.getActiveTabId());
  // Two tab terminals (as the grid's tiles register them), one per tab.
  await page.evaluate(([a, b]) => {
    const { Terminal } = window.__quenkTerm.xterm;
    window.__tiles = [a, b].map((tabId) => {
      const host = document.createElement('div');
      host.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;';
      document.body.appendChild(host);
      const term = new Terminal({ allowProposedApi: true, allowTransparency: true });
      term.open(host);
      window.__quenkTerm.registry.register(term, { tabId, label: 'tile' });
      return term;
    });
  }, [first, second]);
  const tileBgs = () => page.evaluate(() => window.__tiles.map((t) => t.options.theme && t.options.theme.background));
  assert.deepEqual(await tileBgs(), ['#000000', '#000000'], 'a registered terminal gets its tab theme at once');

  await openSettings(page);
  await page.selectOption('#set-theme-preset', 'nord');
  assert.equal((await termLook(page)).bg, '#2e3440');
  assert.deepEqual(await tileBgs(), ['#2e3440', '#2e3440']);
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--preview-bg').trim()), '#2e3440');
  await page.click('.theme-swatch[data-preset="githubLight"]');
  assert.equal((await termLook(page)).bg, '#f6f8fa');
  assert.deepEqual(await tileBgs(), ['#f6f8fa', '#f6f8fa']);
  assert.equal(await page.$eval('.theme-swatch.active', (b) => b.dataset.preset), 'githubLight');

  // Choosing a preset drops earlier colour overrides.
  await page.fill('#set-bg-color-text', '#123456');
  await page.press('#set-bg-color-text', 'Enter');
  assert.equal((await termLook(page)).bg, '#123456');
  await page.fill('#set-fg-color-text', 'url(javascript:alert(1))');
  await page.press('#set-fg-color-text', 'Enter');
  assert.equal(await page.getAttribute('#set-fg-color-text', 'aria-invalid'), 'true');
  assert.equal((await record(page)).fgColor, undefined, 'a value that is no colour is not stored');
  await page.selectOption('#set-theme-preset', 'nord');
  assert.deepEqual(await record(page), { themePreset: 'nord' });

  // Agent themes: Claude on Paper Light; the shell tab keeps Nord.
  // The tab runs Claude as the sidecar reports it (the live agent decides a
  // tab's vendor once the sidecar says it knows it).
  await page.evaluate((id) => { Object.assign(window.__quenkTabs.getTabs().find((t) => t.id === id), { vendor: 'claude', liveAgent: 'claude' }); }, first);
  await page.selectOption('#set-agent-vendor', 'claude');
  await page.selectOption('#set-agent-preset', 'paperLight');
  assert.deepEqual(await tileBgs(), ['#fbfaf7', '#2e3440']);
  assert.equal((await termLook(page)).bg, '#2e3440', 'the active shell tab keeps the global preset');
  assert.equal(await page.textContent('#agent-theme-hint'), 'Claude: Paper Light.');
  await page.uncheck('#set-agent-themes-enabled');
  assert.deepEqual(await tileBgs(), ['#2e3440', '#2e3440']);
  await page.check('#set-agent-themes-enabled');
  await page.click('#settings-close');
  await page.locator(`#tab-strip .tab[data-id="${first}"]`).click();
  await page.waitForFunction((f) => window.__quenkTabs.getActiveTabId() === f, first);
  await page.waitForFunction(() => window.__quenkTerm.term.options.theme.background === '#fbfaf7', null, { timeout: 5000 });

  // Transparency from the slider: see-through at once.
  await openSettings(page);
  await page.$eval('#set-transparency', (n) => { n.value = '30'; n.dispatchEvent(new Event('input', { bubbles: true })); });
  await page.waitForFunction(() => document.body.classList.contains('frosted'));
  assert.deepEqual(await tileBgs(), ['rgba(251,250,247,0.7)', 'rgba(46,52,64,0.7)']);
  assert.equal(await page.textContent('#set-transparency-val'), '30%');

  await page.reload();
  await ready(page);
  await page.waitForTimeout(600);
  assert.deepEqual(await record(page), { themePreset: 'nord', agentThemes: { claude: { preset: 'paperLight' } }, agentThemesEnabled: true, transparency: 30 });
  assert.equal((await termLook(page)).frosted, true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the font picker previews on hover, restores on leave and stores a click', async () => {
  const { context, page, errors } = await openApp({ scheme: 'dark' });
  await openSettings(page);
  const family = () => page.evaluate(() => window.__quenkTerm.term.options.fontFamily);
  const before = await family();
  await page.click('#font-picker-trigger');
  const rows = await page.$$eval('#font-picker-pop .font-pick-row', (rs) => rs.map((r) => ({
    family: r.dataset.family,
    name: r.querySelector('.font-pick-name').textContent,
    badge: (r.querySelector('.font-pick-badge') || { textContent: null }).textContent,
    sample: r.querySelector('.font-pick-sample').textContent,
  })));
  assert.equal(rows.length, 15);
  assert.deepEqual(rows.slice(0, 2).map((r) => [r.family, r.name, r.badge]), [
    ['auto', 'Auto (WezTerm-style)', null],
    ['MesloLGL Nerd Font Mono', 'MesloLGL Nerd Font Mono', '✓ installed'],
  ]);
  assert.equal(rows.at(-1).name, 'System Mono');
  assert.equal(rows.at(-2).name, 'Courier (system)');
  assert.match(rows[0].sample, /git log --oneline/);
  // Keys: the arrow previews the next family; Escape closes the list only.
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.family), 'MesloLGL Nerd Font Mono');
  assert.match(await family(), /^"MesloLGL Nerd Font Mono", /);
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#font-picker-pop'), true);
  assert.equal(await page.isVisible('#settings-modal'), true);
  assert.equal(await family(), before);
  await page.click('#font-picker-trigger');
  await page.hover('#font-picker-pop .font-pick-row[data-family="Fira Code"]');
  assert.match(await family(), /^"Fira Code", /);
  await page.mouse.move(5, 5);
  await page.waitForFunction((b) => window.__quenkTerm.term.options.fontFamily === b, before);
  await page.click('#font-picker-pop .font-pick-row[data-family="JetBrains Mono"]');
  assert.equal(await page.isHidden('#font-picker-pop'), true);
  assert.equal((await record(page)).fontFamily, 'JetBrains Mono');
  assert.match(await family(), /^"JetBrains Mono", /);
  assert.equal(await page.textContent('#font-picker-trigger .font-picker-name'), 'JetBrains Mono');
  // Size: the slider, with the terminal refitted.
  await page.$eval('#set-font-size', (n) => { n.value = '18'; n.dispatchEvent(new Event('input', { bubbles: true })); });
  await page.waitForFunction(() => window.__quenkTerm.term.options.fontSize === 18);
  assert.equal(await page.textContent('#set-font-size-val'), '18px');
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--preview-size').trim()), '18px');
  assert.deepEqual(errors, []);
  await context.close();
});

test('background pictures: stored and shown, shrunk when large, kept out when storage refuses', async () => {
  const { context, page, errors } = await openApp({ scheme: 'dark' });
  await openSettings(page);
  const small = noisePng(8, 8);
  await page.setInputFiles('#bg-image-input', { name: 'dots.png', mimeType: 'image/png', buffer: small });
  await page.waitForFunction(() => /^data:image\/png;base64,/.test(JSON.parse(localStorage.getItem('zq-settings') || '{}').bgImage || ''));
  const shown = await page.evaluate(() => ({
    term: window.__quenkTerm.term.element.style.backgroundImage.slice(0, 26),
    size: window.__quenkTerm.term.element.style.backgroundSize,
    preview: document.getElementById('bg-preview').classList.contains('has-image'),
    viewport: document.querySelector('#terminal-container .xterm-viewport').style.backgroundColor,
    clear: document.getElementById('btn-bg-image-clear').disabled,
  }));
  assert.deepEqual(shown, { term: 'url("data:image/png;base64', size: 'cover', preview: true, viewport: 'rgba(0, 0, 0, 0.85)', clear: false });
  await page.selectOption('#set-bg-size', 'contain');
  assert.equal(await page.evaluate(() => window.__quenkTerm.term.element.style.backgroundSize), 'contain');

  // A picture of several megabytes is drawn smaller before it is stored.
  const big = noisePng(1400, 1100);
  assert.ok(big.length > 4_000_000);
  await page.setInputFiles('#bg-image-input', { name: 'big.png', mimeType: 'image/png', buffer: big });
  await page.waitForFunction(() => !/^data:image\/png/.test(JSON.parse(localStorage.getItem('zq-settings') || '{}').bgImage || 'data:image/png'), null, { timeout: 20000 });
  const stored = (await record(page)).bgImage;
  assert.match(stored, /^data:image\/(webp|jpeg);base64,/);
  assert.ok(stored.length <= 1_500_000, `${stored.length} characters`);

  // Storage refuses the next picture: the change is not lost silently, the
  // old record stays, and the toast says why.
  await page.evaluate(() => {
    const real = Storage.prototype.setItem;
    Storage.prototype.setItem = function setItem(k, v) {
      if (k === 'zq-settings' && String(v).includes('image/png')) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return real.call(this, k, v);
    };
  });
  const before = await record(page);
  await page.setInputFiles('#bg-image-input', { name: 'other.png', mimeType: 'image/png', buffer: noisePng(6, 6) });
  await page.waitForFunction(() => document.getElementById('toast').classList.contains('show')
    && document.getElementById('toast').textContent === 'Image too large');
  assert.deepEqual(await record(page), before);
  assert.match(await page.evaluate(() => window.__quenkTerm.term.element.style.backgroundImage), /^url\("data:image\/(webp|jpeg)/);

  await page.click('#btn-bg-image-clear');
  assert.equal((await record(page)).bgImage, undefined);
  assert.equal(await page.evaluate(() => window.__quenkTerm.term.element.style.backgroundImage), '');
  assert.deepEqual(errors, []);
  await context.close();
});

test('language, fix colours and reset all settings', async () => {
  const { context, page, errors } = await openApp({
    scheme: 'light',
    storage: { 'zq-settings': '{"themePreset":"monokai","fontFamily":"Quenkdesk Nerd Font","minimumContrastRatio":4.5,"blur":6,"transparency":10}' },
  });
  // Old values read back migrated and are written back.
  assert.deepEqual(await record(page), { themePreset: 'monokai', fontFamily: 'auto', minimumContrastRatio: 1, blur: 6, transparency: 10 });
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--quenk-blur')), 'blur(6px)');
  await openSettings(page);
  await page.selectOption('#set-locale', 'fr');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Interface en français 🇫🇷');
  await page.waitForFunction(() => document.querySelector('[data-section="theme"] h3').textContent === 'Thème prédéfini');
  assert.equal(await page.textContent('#btn-reset-settings'), 'Réinitialiser tous les paramètres');
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'settings-light-fr.png') });
  await page.selectOption('#set-locale', 'en');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Interface in English');

  await page.evaluate(() => { window.__quenkTerm.term.options.theme = { background: '#ff00ff' }; });
  await page.click('#btn-fix-terminal-colors');
  assert.equal((await termLook(page)).bg, 'rgba(39,40,34,0.9)');
  assert.equal(await page.textContent('#toast'), 'Terminal colors refreshed');

  await page.click('#btn-reset-settings');
  const after = await page.evaluate(() => ({
    record: localStorage.getItem('zq-settings'),
    theme: localStorage.getItem('zq-theme'),
    toast: document.getElementById('toast').textContent,
    preset: document.getElementById('set-theme-preset').value,
    transparency: document.getElementById('set-transparency').value,
    blur: document.getElementById('set-blur').value,
    contrast: document.getElementById('set-contrast-val').textContent,
    size: document.getElementById('set-font-size').value,
    opacity: document.getElementById('set-bg-opacity').value,
    agents: document.getElementById('set-agent-themes-enabled').checked,
  }));
  assert.deepEqual(after, {
    record: null, theme: 'dark', toast: 'Settings reset', preset: 'default', transparency: '0', blur: '0', contrast: '1', size: '14', opacity: '15', agents: true,
  });
  assert.deepEqual(await termLook(page), { theme: 'dark', bg: '#000000', fg: '#e8e8f0', frosted: false, backstop: '#000000' });
  assert.deepEqual(errors, []);
  await context.close();
});
