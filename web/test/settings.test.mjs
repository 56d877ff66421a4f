// Settings and themes, page logic: colour texts, the theme of a tab, the
// stored record (migrations, checked values, refused writes), the page
// theme at start, and the preset data.
import test from 'node:test';
import assert from 'node:assert/strict';
import { parseColor, colorToHex, normalizeColor, colorWithAlpha } from '../src/settings/colors.js';
import {
  createPresetTable, pluginPreset, BUILTIN_PRESETS, THEME_KEYS, DEFAULT_DARK_THEME, DEFAULT_LIGHT_THEME, AGENT_VENDORS,
} from '../src/settings/presets.js';
import { resolveTerminalTheme, globalTheme } from '../src/settings/resolve.js';
import {
  readSettings, migrateSettings, settingsView, updateSettings, withoutOverrides, SETTINGS_KEY,
} from '../src/settings/record.js';
import { pickStartTheme, followsSystem } from '../src/settings/page-theme.js';
import { fontInstalledWith, FONT_FAMILIES } from '../src/settings/font-list.js';
import {
  SHARING_DEFAULTS, SHARING_FIELDS, httpsAddress, channelHandle, checkSharingField, sharingView, setSharingField, sharingFieldValue,
} from '../src/core/sharing.js';
import { createStorage } from './helpers/fake-env.mjs';

test('colour texts: #rgb, #rrggbb and rgb()/rgba() are read, anything else is no colour', () => {
  const cases = [
    ['#abc', { r: 170, g: 187, b: 204, a: 1 }],
    ['#AABBCC', { r: 170, g: 187, b: 204, a: 1 }],
    ['  #282a36 ', { r: 40, g: 42, b: 54, a: 1 }],
    ['rgb(300,-5,10.6)', { r: 255, g: 0, b: 11, a: 1 }],
    ['rgba(40, 42, 54, 0.7)', { r: 40, g: 42, b: 54, a: 0.7 }],
    ['RGBA(1,2,3,7)', { r: 1, g: 2, b: 3, a: 1 }],
    ['rgb(40 42 54 / 50%)', { r: 40, g: 42, b: 54, a: 0.5 }],
    ['rgb(100%, 0%, 50%)', { r: 255, g: 0, b: 128, a: 1 }],
    ['#abcd', null],
    ['#12345', null],
    ['#282a36ff', null],
    ['red', null],
    ['rgb(1,2)', null],
    ['rgb(1,2,3', null],
    ['rgb(1,2,3); background: url(x)', null],
    ['url(javascript:alert(1))', null],
    ['', null],
    [null, null],
    [12, null],
    [{ r: 1 }, null],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseColor(text), want, JSON.stringify(text));
  assert.equal(colorToHex('rgb(300,-5,10.6)'), '#ff000b');
  assert.equal(colorToHex('nonsense', '#0a0a0f'), '#0a0a0f');
  assert.equal(normalizeColor('#ABC'), '#aabbcc');
  assert.equal(normalizeColor('rgba(1,2,3,0.5)'), 'rgba(1,2,3,0.5)');
  assert.equal(normalizeColor('expression(alert(1))'), null);
  assert.equal(colorWithAlpha('#282a36', 0.7), 'rgba(40,42,54,0.7)');
});

test('the theme of a tab: preset, overrides, agent themes and transparency', () => {
  const presets = createPresetTable();
  const pick = (theme) => ({ bg: theme.background, fg: theme.foreground, cursor: theme.cursor, accent: theme.cursorAccent });
  const cases = [
    ['fresh record, dark page', {}, 'dark', 'shell', { bg: '#000000', fg: '#e8e8f0', cursor: '#6c5ce7', accent: '#000000' }],
    ['fresh record, light page', {}, 'light', 'shell', { bg: '#ffffff', fg: '#1a1a2e', cursor: '#6c5ce7', accent: '#ffffff' }],
    ['nord on a light page', { themePreset: 'nord' }, 'light', 'shell', { bg: '#2e3440', fg: '#d8dee9', cursor: '#d8dee9', accent: undefined }],
    ['unknown preset falls back to the default', { themePreset: 'noSuchTheme' }, 'dark', 'shell', { bg: '#000000', fg: '#e8e8f0', cursor: '#6c5ce7', accent: '#000000' }],
    ['global overrides on a preset', { themePreset: 'dracula', bgColor: '#101010', fgColor: '#eeeeee' }, 'dark', 'shell',
      { bg: '#101010', fg: '#eeeeee', cursor: '#f8f8f2', accent: undefined }],
    ['a cursor override sets the cursor accent to the background', { themePreset: 'dracula', cursorColor: '#ff0000' }, 'dark', 'shell',
      { bg: '#282a36', fg: '#f8f8f2', cursor: '#ff0000', accent: '#282a36' }],
    ['a broken override is no override', { themePreset: 'dracula', bgColor: 'url(x)', fgColor: 'rgb(1,2' }, 'dark', 'shell',
      { bg: '#282a36', fg: '#f8f8f2', cursor: '#f8f8f2', accent: undefined }],
    ['claude on GitHub Light replaces the global theme and its overrides',
      { themePreset: 'dracula', bgColor: '#101010', agentThemes: { claude: { preset: 'githubLight' } } }, 'dark', 'claude',
      { bg: '#f6f8fa', fg: '#24292f', cursor: '#0969da', accent: '#f6f8fa' }],
    ['a shell tab keeps the global preset', { themePreset: 'dracula', agentThemes: { claude: { preset: 'githubLight' } } }, 'dark', 'shell',
      { bg: '#282a36', fg: '#f8f8f2', cursor: '#f8f8f2', accent: undefined }],
    ['agent themes off: claude shows the global preset',
      { themePreset: 'dracula', agentThemesEnabled: false, agentThemes: { claude: { preset: 'githubLight', bgColor: '#123456' } } }, 'dark', 'claude',
      { bg: '#282a36', fg: '#f8f8f2', cursor: '#f8f8f2', accent: undefined }],
    ['only false turns agent themes off', { agentThemesEnabled: 0, agentThemes: { claude: { preset: 'oneDark' } } }, 'dark', 'claude',
      { bg: '#282c34', fg: '#abb2bf', cursor: '#528bff', accent: undefined }],
    ['auto means the vendor default, which is the global theme', { themePreset: 'nord', agentThemes: { codex: { preset: 'auto' } } }, 'dark', 'codex',
      { bg: '#2e3440', fg: '#d8dee9', cursor: '#d8dee9', accent: undefined }],
    ['inherit keeps the global theme and its overrides, then the agent colours',
      { themePreset: 'nord', fgColor: '#ffffff', agentThemes: { codex: { preset: 'inherit', cursorColor: '#00ff00' } } }, 'dark', 'codex',
      { bg: '#2e3440', fg: '#ffffff', cursor: '#00ff00', accent: '#2e3440' }],
    ['agent colours alone, on the global theme', { agentThemes: { gemini: { bgColor: '#111111' } } }, 'light', 'gemini',
      { bg: '#111111', fg: '#1a1a2e', cursor: '#6c5ce7', accent: '#ffffff' }],
    ['an agent preset that does not exist is ignored', { themePreset: 'monokai', agentThemes: { grok: { preset: 'gone' } } }, 'dark', 'grok',
      { bg: '#272822', fg: '#f8f8f2', cursor: '#f8f8f0', accent: undefined }],
    ['no vendor counts as shell', { agentThemes: { shell: { preset: 'tokyoNight' } } }, 'dark', null,
      { bg: '#1a1b26', fg: '#a9b1d6', cursor: '#c0caf5', accent: undefined }],
    ['transparency 30 on Dracula', { themePreset: 'dracula', transparency: 30 }, 'dark', 'shell',
      { bg: 'rgba(40,42,54,0.7)', fg: '#f8f8f2', cursor: '#f8f8f2', accent: undefined }],
    ['transparency 80 (the most) on the light default', { transparency: 95 }, 'light', 'shell',
      { bg: 'rgba(255,255,255,0.2)', fg: '#1a1a2e', cursor: '#6c5ce7', accent: '#ffffff' }],
    ['transparency on an agent theme', { transparency: 50, agentThemes: { claude: { preset: 'githubLight' } } }, 'dark', 'claude',
      { bg: 'rgba(246,248,250,0.5)', fg: '#24292f', cursor: '#0969da', accent: '#f6f8fa' }],
  ];
  for (const [name, record, pageTheme, vendor, want] of cases) {
    assert.deepEqual(pick(resolveTerminalTheme({ record, pageTheme, vendor, presets })), want, name);
  }
  // The resolution never changes the presets themselves.
  const a = resolveTerminalTheme({ record: { themePreset: 'dracula', bgColor: '#000001' }, pageTheme: 'dark', vendor: 'shell', presets });
  assert.equal(a.background, '#000001');
  assert.equal(presets.theme('dracula', 'dark').background, '#282a36');
  // Full themes: every key of the preset is there, ANSI colours included.
  const full = resolveTerminalTheme({ record: { themePreset: 'highContrastDark' }, pageTheme: 'dark', vendor: 'shell', presets });
  assert.equal(full.selectionBackground, '#22d3a433');
  assert.equal(full.brightCyan, '#67e8f9');
});

test('the presets carry their exact colours', () => {
  const want = {
    default: ['Quenkdesk Default'],
    dracula: ['Dracula', '#282a36', '#f8f8f2', '#f8f8f2'],
    tokyoNight: ['Tokyo Night', '#1a1b26', '#a9b1d6', '#c0caf5'],
    catppuccin: ['Catppuccin Mocha', '#1e1e2e', '#cdd6f4', '#f5e0dc'],
    gruvbox: ['Gruvbox Dark', '#282828', '#ebdbb2', '#ebdbb2'],
    nord: ['Nord', '#2e3440', '#d8dee9', '#d8dee9'],
    monokai: ['Monokai', '#272822', '#f8f8f2', '#f8f8f0'],
    solarizedDark: ['Solarized Dark', '#002b36', '#839496', '#93a1a1'],
    oneDark: ['One Dark', '#282c34', '#abb2bf', '#528bff'],
    ayuDark: ['Ayu Dark', '#0a0e14', '#b3b1ad', '#e6b450'],
    highContrastDark: ['High Contrast Dark', '#050509', '#f8fafc', '#22d3a4'],
    githubLight: ['GitHub Light', '#f6f8fa', '#24292f', '#0969da'],
    paperLight: ['Paper Light', '#fbfaf7', '#111827', '#0d9b7a'],
    antigravityLight: ['Antigravity Light', '#ffffff', '#111827', '#4285f4'],
  };
  assert.deepEqual(BUILTIN_PRESETS.map((p) => p.key), Object.keys(want));
  for (const p of BUILTIN_PRESETS) {
    const [label, bg, fg, cursor] = want[p.key];
    assert.equal(p.label, label);
    if (!p.theme) continue;
    assert.deepEqual([p.theme.background, p.theme.foreground, p.theme.cursor], [bg, fg, cursor], p.key);
    for (const k of THEME_KEYS.filter((x) => !['cursorAccent', 'selectionForeground'].includes(x))) {
      assert.match(p.theme[k], /^#[0-9a-f]{6}(?:[0-9a-f]{2})?$/, `${p.key}.${k}`);
    }
  }
  const last4 = {
    highContrastDark: ['#050509', '#22d3a433', '#ffffff', ['#050509', '#ff5c7a', '#4ade80', '#facc15', '#60a5fa', '#f472b6', '#22d3ee', '#e5e7eb']],
    githubLight: ['#f6f8fa', '#0969da26', '#0b1220', ['#24292f', '#cf222e', '#116329', '#953800', '#0969da', '#8250df', '#1b7c83', '#f6f8fa']],
    paperLight: ['#fbfaf7', '#0d9b7a24', '#111827', ['#1f2937', '#b91c1c', '#166534', '#92400e', '#1d4ed8', '#7e22ce', '#0e7490', '#f3f4f6']],
    antigravityLight: ['#ffffff', '#4285f426', '#111827', ['#1f2937', '#d93025', '#188038', '#b06000', '#1a73e8', '#a142f4', '#007b83', '#f8fafc']],
  };
  const table = createPresetTable();
  for (const [key, [accent, sel, selFg, normal]] of Object.entries(last4)) {
    const th = table.theme(key, 'dark');
    assert.deepEqual([th.cursorAccent, th.selectionBackground, th.selectionForeground], [accent, sel, selFg], key);
    assert.deepEqual(['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'].map((k) => th[k]), normal, key);
  }
  assert.equal(DEFAULT_DARK_THEME.brightBlack, '#8b93a7');
  assert.equal(DEFAULT_LIGHT_THEME.cyan, '#0984e3');
  assert.equal(DEFAULT_DARK_THEME.selectionBackground, '#6c5ce730');
  assert.deepEqual(AGENT_VENDORS.map((v) => v.key), ['shell', 'codex', 'claude', 'gemini', 'grok', 'opencode', 'cursor', 'copilot', 'ollama']);
});

test('plug-in themes become presets; unreadable colours never reach a theme', () => {
  const table = createPresetTable();
  const gone = table.setPluginSkins([
    { plugin: 'neon', id: 'night', title: 'Neon Night', pluginName: 'Neon Pack', theme: { background: '#101020', foreground: 'rgb(250,250,250)', red: 'url(javascript:x)', selectionBackground: '#ff00ff40' } },
    { plugin: 'bare', id: 'one', theme: { background: '#000' } },
    { plugin: '', id: 'x', theme: {} },
    null,
  ]);
  assert.deepEqual(gone, []);
  assert.deepEqual(table.pluginKeys(), ['plugin:neon/night', 'plugin:bare/one']);
  const p = table.get('plugin:neon/night');
  assert.equal(p.label, 'Neon Night (Neon Pack)');
  assert.equal(table.get('plugin:bare/one').label, 'one (bare)');
  const th = table.theme('plugin:neon/night', 'light');
  assert.equal(th.background, '#101020');
  assert.equal(th.foreground, '#fafafa');
  assert.equal(th.red, DEFAULT_DARK_THEME.red);
  assert.equal(th.selectionBackground, '#ff00ff40');
  const resolved = resolveTerminalTheme({ record: { themePreset: 'plugin:neon/night' }, pageTheme: 'dark', vendor: 'shell', presets: table });
  assert.equal(resolved.background, '#101020');
  // A plug-in theme that goes away is reported and its preset falls back.
  assert.deepEqual(table.setPluginSkins([]), ['plugin:neon/night', 'plugin:bare/one']);
  const after = resolveTerminalTheme({ record: { themePreset: 'plugin:neon/night' }, pageTheme: 'dark', vendor: 'shell', presets: table });
  assert.equal(after.background, '#000000');
  assert.equal(pluginPreset({ plugin: 'p', id: 'i' }), null);
});

test('migrations, checked values and the reset record', () => {
  const cases = [
    [{ fontFamily: 'Quenkdesk Nerd Font', minimumContrastRatio: 4.5 }, { fontFamily: 'auto', minimumContrastRatio: 1 }, true],
    [{ minimumContrastRatio: 4.5 }, { minimumContrastRatio: 1 }, true],
    [{ minimumContrastRatio: 4 }, { minimumContrastRatio: 4 }, false],
    [{ fontFamily: 'Fira Code' }, { fontFamily: 'Fira Code' }, false],
    [{}, {}, false],
  ];
  for (const [rec, want, changed] of cases) {
    const m = migrateSettings(rec);
    assert.deepEqual(m.record, want, JSON.stringify(rec));
    assert.equal(m.changed, changed);
  }
  const defaults = settingsView({});
  assert.deepEqual(defaults, {
    fontSize: 14, fontFamily: 'auto', themePreset: 'default', bgColor: null, fgColor: null, cursorColor: null,
    minimumContrastRatio: 1, transparency: 0, blur: 0, agentThemesEnabled: true, agentThemes: {}, bgImage: null,
    bgOpacity: 15, bgSize: 'cover', bgPosition: 'center', bgRepeat: 'no-repeat',
    sharing: {
      site: 'https://quenkdesk.dev', channel: '@quenkdesk',
      uploads: { tiktok: 'https://www.tiktok.com/upload', instagram: 'https://www.instagram.com/', youtube: 'https://www.youtube.com/upload', x: 'https://x.com/compose/post' },
    },
  });
  const odd = settingsView({
    fontSize: 99, transparency: -4, blur: '12', minimumContrastRatio: 'x', bgOpacity: 40.6, bgSize: 'url(x)', bgPosition: 'top',
    bgRepeat: 'repeat-y', bgImage: 'javascript:alert(1)', bgColor: 'nope', fgColor: '#FFF',
    agentThemes: { claude: { preset: 'githubLight', bgColor: 'bad', fgColor: '#000' }, codex: 'x' }, fontFamily: '   ',
  });
  assert.equal(odd.fontSize, 24);
  assert.equal(odd.transparency, 0);
  assert.equal(odd.blur, 12);
  assert.equal(odd.minimumContrastRatio, 1);
  assert.equal(odd.bgOpacity, 41);
  assert.equal(odd.bgSize, 'cover');
  assert.equal(odd.bgPosition, 'top');
  assert.equal(odd.bgRepeat, 'repeat-y');
  assert.equal(odd.bgImage, null);
  assert.equal(odd.bgColor, null);
  assert.equal(odd.fgColor, '#ffffff');
  assert.equal(odd.fontFamily, 'auto');
  assert.deepEqual(odd.agentThemes, { claude: { preset: 'githubLight', fgColor: '#000000' } });
  assert.equal(settingsView({ minimumContrastRatio: 3.3 }).minimumContrastRatio, 3.5);
  assert.equal(settingsView({ bgImage: 'data:image/png;base64,iVBORw0KGgo=' }).bgImage, 'data:image/png;base64,iVBORw0KGgo=');
  assert.equal(settingsView({ bgImage: 'data:image/png;base64,AAA")' }).bgImage, null);

  // Unreadable records are empty.
  for (const raw of ['{not json', '[1,2]', '"text"', 'null']) {
    assert.deepEqual(readSettings(createStorage({ [SETTINGS_KEY]: raw })), {}, raw);
  }
  assert.deepEqual(readSettings(null), {});
  // Choosing a new page theme drops the global overrides only.
  const w = withoutOverrides({ themePreset: 'nord', bgColor: '#000000', fgColor: '#ffffff', cursorColor: '#ff0000', blur: 3 });
  assert.deepEqual(w, { record: { themePreset: 'nord', blur: 3 }, had: true });
  assert.equal(withoutOverrides({ themePreset: 'nord' }).had, false);
});

test('a write the browser refuses keeps the stored record', () => {
  const storage = createStorage({ [SETTINGS_KEY]: JSON.stringify({ themePreset: 'nord', bgImage: 'data:image/png;base64,AAAA' }) });
  const realSet = storage.setItem;
  storage.setItem = (k, v) => {
    if (String(v).length > 200) {
      const err = new Error('The quota has been exceeded.');
      err.name = 'QuotaExceededError';
      err.code = 22;
      throw err;
    }
    realSet(k, v);
  };
  const big = `data:image/png;base64,${'A'.repeat(400)}`;
  const res = updateSettings(storage, (rec) => { rec.bgImage = big; });
  assert.equal(res.ok, false);
  assert.equal(res.quota, true);
  assert.equal(res.attempted.bgImage, big);
  assert.deepEqual(res.record, { themePreset: 'nord', bgImage: 'data:image/png;base64,AAAA' });
  assert.deepEqual(readSettings(storage), { themePreset: 'nord', bgImage: 'data:image/png;base64,AAAA' });
  // A small change still goes through.
  const ok = updateSettings(storage, (rec) => { rec.blur = 4; });
  assert.equal(ok.ok, true);
  assert.deepEqual(readSettings(storage), { themePreset: 'nord', bgImage: 'data:image/png;base64,AAAA', blur: 4 });
  // The mutation works on a copy: a refused change leaves nothing behind.
  const before = readSettings(storage);
  updateSettings(storage, (rec) => { rec.bgImage = big; rec.blur = 9; });
  assert.deepEqual(readSettings(storage), before);
});

test('page theme at start and following the system', () => {
  const cases = [
    [null, true, 'light'],
    [null, false, 'dark'],
    ['dark', true, 'dark'],
    ['light', false, 'light'],
    ['sepia', true, 'light'],
    ['', false, 'dark'],
  ];
  for (const [stored, prefersLight, want] of cases) assert.equal(pickStartTheme(stored, prefersLight), want, `${stored} ${prefersLight}`);
  assert.equal(followsSystem(createStorage({})), true);
  assert.equal(followsSystem(createStorage({ 'zq-theme-manual': '0' })), true);
  assert.equal(followsSystem(createStorage({ 'zq-theme-manual': '1' })), false);
});

test('the global colour inputs show the base theme with the overrides', () => {
  const presets = createPresetTable();
  const view = settingsView({ themePreset: 'gruvbox', fgColor: '#123456', transparency: 40 });
  const th = globalTheme(view, 'dark', presets);
  assert.deepEqual([th.background, th.foreground, th.cursor], ['#282828', '#123456', '#ebdbb2']);
});

test('the font picker: a family is available when its width differs from the fallback', () => {
  const widths = { monospace: 600, serif: 700 };
  const measure = (css) => {
    const m = /^72px (?:"([^"]+)", )?(monospace|serif)$/.exec(css);
    const [, family, base] = m;
    if (family === 'Present Mono') return 650;
    if (family === 'Serif Only') return base === 'serif' ? 701 : 600;
    return widths[base];
  };
  assert.equal(fontInstalledWith(measure, 'Present Mono'), true);
  assert.equal(fontInstalledWith(measure, 'Serif Only'), true);
  assert.equal(fontInstalledWith(measure, 'Missing Font'), false);
  assert.equal(fontInstalledWith(() => null, 'Present Mono'), false);
  assert.equal(FONT_FAMILIES[0].value, 'auto');
  assert.equal(FONT_FAMILIES[1].value, 'MesloLGL Nerd Font Mono');
  assert.equal(FONT_FAMILIES.length, 15);
});

test('sharing addresses: only https addresses of a named host, a bad stored value gives the default', () => {
  const cases = [
    ['https://www.youtube.com/upload', 'https://www.youtube.com/upload'],
    ['  https://studio.youtube.com/channel/UCabc/videos/upload  ', 'https://studio.youtube.com/channel/UCabc/videos/upload'],
    ['https://example.test:8443/up?x=1#y', 'https://example.test:8443/up?x=1#y'],
    ['HTTPS://Example.test/', 'HTTPS://Example.test/'],
    ['http://www.youtube.com/upload', null],
    ['javascript:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['file:///etc/passwd', null],
    ['//www.youtube.com/upload', null],
    ['www.youtube.com/upload', null],
    ['https://user:pw@example.test/', null],
    ['https://user@example.test/', null],
    ['https://exa mple.test/', null],
    ['https://example.test/a b', null],
    ['https://example.test/\u0000', null],
    ['https:example.test', null],
    [`https://example.test/${'a'.repeat(600)}`, null],
    ['', null], [42, null], [null, null], [{ href: 'https://x.test' }, null],
  ];
  for (const [raw, want] of cases) assert.equal(httpsAddress(raw), want, JSON.stringify(raw));

  const handles = [['@quenkdesk', '@quenkdesk'], [' @my.chan_nel-1 ', '@my.chan_nel-1'], ['@é', '@é'], ['quenkdesk', null], ['@', null], ['@a b', null], ['@<b>', null], [`@${'a'.repeat(41)}`, null]];
  for (const [raw, want] of handles) assert.equal(channelHandle(raw), want, JSON.stringify(raw));

  // What a typed field does: stored, refused, or back to its default.
  assert.deepEqual(checkSharingField('youtube', ' https://y.test/up '), { ok: true, value: 'https://y.test/up' });
  assert.deepEqual(checkSharingField('site', 'http://y.test'), { ok: false, value: null });
  assert.deepEqual(checkSharingField('x', '   '), { ok: true, value: null });
  assert.deepEqual(checkSharingField('channel', '@me'), { ok: true, value: '@me' });
  assert.deepEqual(checkSharingField('channel', 'https://y.test'), { ok: false, value: null });

  // Stored values are checked one by one when read.
  assert.deepEqual(sharingView(undefined), { site: SHARING_DEFAULTS.site, channel: SHARING_DEFAULTS.channel, uploads: { ...SHARING_DEFAULTS.uploads } });
  const view = sharingView({
    site: 'http://evil.test', channel: 'no-at', uploads: { youtube: 'https://studio.youtube.com/channel/UCme/videos/upload', x: 'javascript:1', tiktok: 7, other: 'https://o.test' },
  });
  assert.deepEqual(view, {
    site: SHARING_DEFAULTS.site, channel: SHARING_DEFAULTS.channel,
    uploads: { tiktok: SHARING_DEFAULTS.uploads.tiktok, instagram: SHARING_DEFAULTS.uploads.instagram, youtube: 'https://studio.youtube.com/channel/UCme/videos/upload', x: SHARING_DEFAULTS.uploads.x },
  });
  assert.deepEqual(sharingView({ uploads: 'https://x.test' }).uploads, { ...SHARING_DEFAULTS.uploads });
  assert.deepEqual(settingsView({ sharing: { site: 'https://mine.test' } }).sharing.site, 'https://mine.test');

  // Writing and clearing fields keeps the record small.
  const rec = {};
  setSharingField(rec, 'youtube', 'https://y.test/up');
  setSharingField(rec, 'site', 'https://mine.test');
  assert.deepEqual(rec, { sharing: { uploads: { youtube: 'https://y.test/up' }, site: 'https://mine.test' } });
  assert.equal(sharingFieldValue(sharingView(rec.sharing), 'youtube'), 'https://y.test/up');
  setSharingField(rec, 'youtube', null);
  setSharingField(rec, 'site', null);
  assert.deepEqual(rec, {});
  assert.deepEqual(SHARING_FIELDS.map((f) => f.field), ['site', 'channel', 'tiktok', 'instagram', 'youtube', 'x']);
});
