// Settings and themes: the settings record, the settings dialog, the page's
// light and dark look, and the colours, font, transparency and background
// picture of the terminals. Every change is written to browser storage and
// applied at once to the main terminal and every registered tab terminal.
//
// API for other page modules:
//   initSettings(deps)                           boot step "app" (sub-step "settings");
//                                                deps (each required): grid, the grid service
//                                                (vendorOf(tab)); tabs, getTabs(); links,
//                                                openExternal(url); plugins, current() -> the
//                                                plug-in host (its themes)
//   applySettings()                              re-read the record and apply everything
//   terminalThemeForSession(tabId, record?)      the resolved theme of a tab
//   applyTerminalThemeForActiveTab(record?, force, tabId?) -> theme
//   applyPageTheme(theme), currentPageTheme()    (also window.__applyTheme / __currentTheme)
//   openSettings(), closeSettings()     (opening fires "quenk:settings-open" on the document)
//   terminalThemes                      the themes service the terminal, tabs and grid get:
//     applyTab(tabId)  the theme of a tab (the active one by default) on the main terminal
//     applyActive(force)  the active tab's theme again; both do nothing and
//                         answer false until initSettings
//
// A terminal registered (registerTerminal) with metadata naming a `tabId`
// (or `sessionId`), such as a grid tile, gets that tab's theme and contrast
// at registration and on every later change.
import {
  terminal, activeTabId, listTerminals, onTerminalRegistered, clearGlyphAtlas, noteThemeChange,
  fitMainTerminal, sendMainTerminalResize, detectedFont, forceThemeRefresh,
} from '../terminal/index.js';
import { wantedFontStack, fontStackFor } from '../terminal/fonts.js';
import { toast } from '../core/toast.js';
import { publishGlobals } from '../core/globals.js';
import { requireServices } from '../core/services.js';
import { getLocale, setLocale, applyI18nToDom } from '../core/i18n.js';
import { el, replaceChildren, installStyleSheet } from '../core/dom.js';
import { colorToHex, colorWithAlpha, normalizeColor } from './colors.js';
import { createPresetTable, defaultThemeFor, AGENT_VENDORS, AGENT_PRESET_CHOICES } from './presets.js';
import {
  readSettings, writeSettings, migrateSettings, settingsView, updateSettings, withoutOverrides,
  SETTINGS_KEY, THEME_KEY, THEME_MANUAL_KEY, COLOR_KEYS,
} from './record.js';
import { resolveTerminalTheme, globalTheme, agentPresetOf } from './resolve.js';
import { pickStartTheme, readStoredTheme, followsSystem, currentPageTheme, setPageTheme } from './page-theme.js';
import { FONT_FAMILIES, FONT_SAMPLE_LINES, fontInstalledWith, probeMeasurer } from './font-list.js';
import { buildSettingsSections, tx } from './dialog.js';
import { pictureDataUrl } from './image.js';
import { SHARING_FIELDS, checkSharingField, setSharingField, sharingFieldValue } from '../core/sharing.js';
import settingsCss from './settings.css';

export { currentPageTheme };

const win = window;
const presets = createPresetTable();
let lastApplied = null;
let wired = false;
let themesOn = false;
let grid = null;
let tabs = null;
let linkActions = null;
let pluginHost = null;

const FALLBACK_COLOURS = { background: '#0a0a0f', foreground: '#e8e8f0', cursor: '#22d3a4' };
const COLOUR_FIELDS = [['bgColor', 'background'], ['fgColor', 'foreground'], ['cursorColor', 'cursor']];
const GLOBAL_INPUTS = { bgColor: 'set-bg-color', fgColor: 'set-fg-color', cursorColor: 'set-cursor-color' };
const AGENT_INPUTS = { bgColor: 'set-agent-bg', fgColor: 'set-agent-fg', cursorColor: 'set-agent-cursor' };

function store() {
  try { return win.localStorage; } catch { return null; }
}
const $ = (id) => document.getElementById(id);

function presetLabel(p) {
  return p.key === 'default' ? tx('settings.preset_default', 'Quenkdesk Default') : p.label;
}

// ---------- themes ----------

function vendorOfTab(id) {
  const tab = id && tabs ? tabs.getTabs().find((t) => t && t.id === id) : null;
  if (!tab) return 'shell';
  let v = null;
  try { v = grid ? grid.vendorOf(tab) : null; } catch { v = null; }
  return v || tab.vendor || tab.liveAgent || 'shell';
}

export function terminalThemeForSession(tabId, record) {
  const rec = record || readSettings(store());
  return resolveTerminalTheme({ record: rec, pageTheme: currentPageTheme(), vendor: vendorOfTab(tabId), presets });
}

// With a background picture the terminal paints no background of its own:
// the picture shows through the viewport's tinted colour instead.
function paintedTheme(theme, view) {
  if (!view.bgImage) return theme;
  return { ...theme, background: colorWithAlpha(theme.background, 0) || 'rgba(0,0,0,0)' };
}

function paintViewport(view, theme, painted) {
  const vp = terminal && terminal.element && terminal.element.querySelector('.xterm-viewport');
  if (!vp) return;
  vp.style.backgroundColor = view.bgImage
    ? (colorWithAlpha(theme.background, 1 - view.bgOpacity / 100) || '')
    : painted.background;
}

function tabTerminals() {
  try { return listTerminals(); } catch { return []; }
}

function themeTile(term, meta, view, contrast) {
  const tab = meta && (meta.tabId || meta.sessionId);
  if (!tab || term === terminal) return;
  try {
    term.options.minimumContrastRatio = contrast;
    term.options.theme = terminalThemeForSession(tab, view.raw);
    term.refresh(0, term.rows - 1);
  } catch (err) {
    console.warn('[settings] tile theme failed', err);
  }
}

export function applyTerminalThemeForActiveTab(record, force = false, tabId = activeTabId()) {
  const rec = record || readSettings(store());
  const view = { ...settingsView(rec), raw: rec };
  const theme = resolveTerminalTheme({ record: rec, pageTheme: currentPageTheme(), vendor: vendorOfTab(tabId), presets });
  const contrast = view.minimumContrastRatio;
  const painted = paintedTheme(theme, view);
  if (terminal) {
    const key = JSON.stringify([contrast, painted]);
    if (force || key !== lastApplied) {
      try {
        terminal.options.minimumContrastRatio = contrast;
        terminal.options.theme = painted;
        lastApplied = key;
      } catch (err) { console.warn('[settings] theme failed', err); }
      try { clearGlyphAtlas(); noteThemeChange(); } catch (err) { console.warn('[settings] glyph atlas', err); }
    }
    try { terminal.refresh(0, terminal.rows - 1); } catch { /* not open yet */ }
    paintViewport(view, theme, painted);
  }
  for (const { term, meta } of tabTerminals()) themeTile(term, meta, view, contrast);
  document.documentElement.style.setProperty('--term-backstop',
    view.transparency > 0 ? 'transparent' : colorToHex(theme.background, '#000000'));
  return theme;
}

// ---------- page theme ----------

function themeButtonLabel(dark) {
  return dark
    ? tx('toolbar.btn_theme_title', 'Switch to light mode')
    : tx('toolbar.btn_theme_dark_title', 'Switch to dark mode');
}

// Switches the page theme. Colour overrides picked for one page theme are
// dropped when the user's page theme actually changes (previous given);
// presets and agent themes come back at once.
function switchPageTheme(theme, previous) {
  const s = store();
  const t = setPageTheme(theme, { storage: s, label: themeButtonLabel });
  const btn = $('btn-theme');
  if (btn) {
    const key = t === 'dark' ? 'toolbar.btn_theme_title' : 'toolbar.btn_theme_dark_title';
    btn.setAttribute('data-i18n-attr', `title:${key}; aria-label:${key}`);
  }
  if (previous && previous !== t) {
    const { record, had } = withoutOverrides(readSettings(s));
    if (had) writeSettings(s, record);
  }
  lastApplied = null;
  if (terminal) {
    try {
      terminal.options.theme = defaultThemeFor(t);
      terminal.refresh(0, terminal.rows - 1);
    } catch { /* not open yet */ }
  }
  return t;
}

// window.__applyTheme: a page theme set by another feature for a while
// (shorts mode forces dark) keeps the colour overrides.
export function applyPageTheme(theme, { dropOverrides = false } = {}) {
  const t = switchPageTheme(theme, dropOverrides ? currentPageTheme() : null);
  if (wired) applySettings();
  return t;
}

function systemPrefersLight() {
  try { return win.matchMedia('(prefers-color-scheme: light)').matches; } catch { return false; }
}

function installPageTheme() {
  const s = store();
  const stored = readStoredTheme(s);
  switchPageTheme(pickStartTheme(stored, systemPrefersLight()), stored);
  try {
    win.matchMedia('(prefers-color-scheme: light)').addEventListener('change', (e) => {
      if (followsSystem(store())) applyPageTheme(e.matches ? 'light' : 'dark', { dropOverrides: true });
    });
  } catch { /* no media queries */ }
  const btn = $('btn-theme');
  if (btn) {
    btn.addEventListener('click', () => {
      try { store().setItem(THEME_MANUAL_KEY, '1'); } catch { /* storage refused */ }
      applyPageTheme(currentPageTheme() === 'dark' ? 'light' : 'dark', { dropOverrides: true });
    });
  }
}

// ---------- applying ----------

function setValue(id, value) {
  const node = $(id);
  if (node && node.value !== String(value)) node.value = String(value);
}
function setLabel(id, text) {
  const node = $(id);
  if (node) node.textContent = text;
}

function applyFont(view) {
  if (!terminal) return;
  const family = wantedFontStack(view.fontFamily, detectedFont);
  const changed = terminal.options.fontSize !== view.fontSize || (family && terminal.options.fontFamily !== family);
  if (!changed) return;
  try {
    terminal.options.fontSize = view.fontSize;
    if (family) terminal.options.fontFamily = family;
    clearGlyphAtlas();
  } catch (err) { console.warn('[settings] font failed', err); }
  requestAnimationFrame(() => { fitMainTerminal(); sendMainTerminalResize(); });
  try { terminal.refresh(0, terminal.rows - 1); } catch { /* not open yet */ }
}

function showColour(id, value, fallback) {
  const hex = colorToHex(value, fallback);
  setValue(id, hex);
  const text = $(`${id}-text`);
  if (text && document.activeElement !== text) {
    text.value = hex;
    text.removeAttribute('aria-invalid');
  }
}

function syncControls(view) {
  fillPresetSelect();
  setValue('set-theme-preset', presets.has(view.themePreset) ? view.themePreset : 'default');
  markSwatches(presets.has(view.themePreset) ? view.themePreset : 'default');
  setValue('set-font-size', view.fontSize);
  setLabel('set-font-size-val', `${view.fontSize}px`);
  setValue('set-transparency', view.transparency);
  setLabel('set-transparency-val', `${view.transparency}%`);
  setValue('set-blur', view.blur);
  setLabel('set-blur-val', `${view.blur}`);
  setValue('set-contrast', view.minimumContrastRatio);
  setLabel('set-contrast-val', `${view.minimumContrastRatio}`);
  document.body.classList.toggle('frosted', view.transparency > 0);
  document.body.classList.toggle('term-bg-image', Boolean(view.bgImage));
  document.documentElement.style.setProperty('--quenk-blur', view.blur > 0 ? `blur(${view.blur}px)` : 'none');
  const base = globalTheme(view, currentPageTheme(), presets);
  for (const [key, field] of COLOUR_FIELDS) showColour(GLOBAL_INPUTS[key], base[field], FALLBACK_COLOURS[field]);
  syncSharing(view.sharing);
  const fam = $('set-font-family');
  if (fam) {
    if (![...fam.options].some((o) => o.value === view.fontFamily)) fam.appendChild(el('option', { value: view.fontFamily, text: view.fontFamily }));
    fam.value = view.fontFamily;
    const name = document.querySelector('#font-picker-trigger .font-picker-name');
    if (name) name.textContent = fontLabel(view.fontFamily);
  }
}

// The sharing fields show the address in use (the default when none is
// stored); a field being typed in keeps what is typed.
function syncSharing(sharing) {
  for (const f of SHARING_FIELDS) {
    const n = $(f.id);
    if (n && document.activeElement !== n && !n.hasAttribute('aria-invalid')) n.value = sharingFieldValue(sharing, f.field);
  }
}

// A sharing field is stored when it holds a good value; a bad one is marked
// and not stored; an emptied one goes back to its default.
function wireSharing() {
  for (const f of SHARING_FIELDS) {
    const n = $(f.id);
    if (!n) continue;
    const commit = () => {
      const res = checkSharingField(f.field, n.value);
      if (!res.ok) {
        n.setAttribute('aria-invalid', 'true');
        n.title = f.field === 'channel'
          ? tx('settings.share_channel_invalid', 'A handle such as @name')
          : tx('settings.share_address_invalid', 'Only https addresses are accepted');
        return;
      }
      n.removeAttribute('aria-invalid');
      n.title = '';
      change((rec) => { setSharingField(rec, f.field, res.value); });
      n.value = sharingFieldValue(settingsView(readSettings(store())).sharing, f.field);
    };
    n.addEventListener('change', commit);
    n.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); commit(); } });
  }
}

function applyBackgroundImage(view, theme) {
  const xt = terminal && terminal.element;
  if (xt) {
    if (view.bgImage) {
      xt.style.backgroundImage = `url("${view.bgImage}")`;
      xt.style.backgroundSize = view.bgSize;
      xt.style.backgroundPosition = view.bgPosition;
      xt.style.backgroundRepeat = view.bgRepeat;
    } else {
      for (const p of ['backgroundImage', 'backgroundSize', 'backgroundPosition', 'backgroundRepeat']) xt.style[p] = '';
    }
  }
  const prev = $('bg-preview');
  if (prev) {
    prev.style.backgroundImage = view.bgImage ? `url("${view.bgImage}")` : '';
    prev.classList.toggle('has-image', Boolean(view.bgImage));
    prev.style.setProperty('--bg-preview-tint', colorWithAlpha(theme.background, 1 - view.bgOpacity / 100) || 'transparent');
  }
  setValue('set-bg-size', view.bgSize);
  setValue('set-bg-position', view.bgPosition);
  setValue('set-bg-repeat', view.bgRepeat);
  setValue('set-bg-opacity', view.bgOpacity);
  setLabel('set-bg-opacity-val', `${view.bgOpacity}%`);
  const clear = $('btn-bg-image-clear');
  if (clear) clear.disabled = !view.bgImage;
}

function applyPreview(view, theme) {
  const root = document.documentElement.style;
  root.setProperty('--preview-bg', theme.background);
  root.setProperty('--preview-fg', theme.foreground);
  root.setProperty('--preview-cursor', theme.cursor || '#6c5ce7');
  root.setProperty('--preview-prompt', theme.green || '#2ed573');
  root.setProperty('--preview-accent', theme.yellow || '#F97316');
  root.setProperty('--preview-font', wantedFontStack(view.fontFamily, detectedFont) || fontStackFor('auto'));
  root.setProperty('--preview-size', `${view.fontSize}px`);
  root.setProperty('--preview-blur', view.blur > 0 ? `blur(${view.blur}px)` : 'none');
}

export function applySettings() {
  const s = store();
  let rec = readSettings(s);
  const mig = migrateSettings(rec);
  if (mig.changed) {
    rec = mig.record;
    writeSettings(s, rec);
  }
  const view = settingsView(rec);
  applyFont(view);
  syncControls(view);
  const theme = applyTerminalThemeForActiveTab(rec);
  refreshAgentControls(rec);
  applyBackgroundImage(view, theme);
  applyPreview(view, theme);
  fitMainTerminal();
  return view;
}

// ---------- changing ----------

// Loads the record, lets mutate() change it, writes it and applies. A write
// the browser refuses keeps the stored record and says why.
function change(mutate) {
  const res = updateSettings(store(), (rec) => { mutate(rec); });
  if (!res.ok) {
    const imageGrew = res.attempted && res.attempted.bgImage && res.attempted.bgImage !== res.record.bgImage;
    if (imageGrew || (res.quota && res.attempted && res.attempted.bgImage)) toast(tx('settings.toast_image_too_large', 'Image too large'));
    else toast(tx('settings.toast_not_saved', 'Settings could not be saved'));
    console.warn('[settings] not saved', res.error);
  }
  applySettings();
  return res.ok;
}

// Slider and colour-swatch drags: one write per animation frame.
const pendingChanges = new Map();
let pendingFrame = 0;
function changeSoon(key, mutate) {
  pendingChanges.set(key, mutate);
  if (pendingFrame) return;
  pendingFrame = requestAnimationFrame(() => {
    pendingFrame = 0;
    const fns = [...pendingChanges.values()];
    pendingChanges.clear();
    change((rec) => { for (const fn of fns) fn(rec); });
  });
}

function pruneAgent(rec, vendor) {
  const entry = rec.agentThemes && rec.agentThemes[vendor];
  if (entry && Object.keys(entry).length === 0) delete rec.agentThemes[vendor];
  if (rec.agentThemes && Object.keys(rec.agentThemes).length === 0) delete rec.agentThemes;
}

function agentEntryOf(rec, vendor) {
  if (!rec.agentThemes || typeof rec.agentThemes !== 'object' || Array.isArray(rec.agentThemes)) rec.agentThemes = {};
  const e = rec.agentThemes[vendor];
  if (!e || typeof e !== 'object' || Array.isArray(e)) rec.agentThemes[vendor] = {};
  return rec.agentThemes[vendor];
}

const selectedAgent = () => ($('set-agent-vendor') && $('set-agent-vendor').value) || 'shell';

// ---------- preset list ----------

let presetSignature = '';
function fillPresetSelect() {
  const sel = $('set-theme-preset');
  if (!sel) return;
  const list = presets.list();
  const sig = list.map((p) => `${p.key}=${presetLabel(p)}`).join('|');
  if (sig === presetSignature) return;
  presetSignature = sig;
  replaceChildren(sel, list.map((p) => el('option', { value: p.key, text: presetLabel(p) })));
  const sw = $('theme-swatches');
  if (sw) {
    replaceChildren(sw, list.map((p) => {
      const th = presets.theme(p.key, currentPageTheme());
      return el('button', {
        type: 'button', class: 'theme-swatch', title: presetLabel(p), 'aria-label': presetLabel(p), dataset: { preset: p.key },
        style: `--sw-bg:${th.background};--sw-fg:${th.foreground};--sw-a:${th.red};--sw-b:${th.green};--sw-c:${th.blue};--sw-d:${th.yellow}`,
      }, [el('span', { class: 'theme-swatch-dots' }, [el('i'), el('i'), el('i'), el('i')]), el('span', { class: 'theme-swatch-name', text: presetLabel(p) })]);
    }));
  }
}

function markSwatches(key) {
  for (const b of document.querySelectorAll('#theme-swatches .theme-swatch')) {
    const on = b.dataset.preset === key;
    b.classList.toggle('active', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
}

function choosePreset(key) {
  change((rec) => {
    rec.themePreset = key;
    for (const k of COLOR_KEYS) delete rec[k];
  });
}

// ---------- agent themes ----------

function agentPresetOptions(current) {
  const opts = [
    ['auto', tx('settings.agent_preset_auto', 'Auto readable')],
    ['inherit', tx('settings.agent_preset_inherit', 'Use global theme')],
    ...AGENT_PRESET_CHOICES.filter((k) => presets.has(k)).map((k) => [k, presetLabel(presets.get(k))]),
  ];
  if (current && !opts.some(([k]) => k === current) && presets.has(current)) opts.push([current, presetLabel(presets.get(current))]);
  return opts;
}

function refreshAgentControls(rec) {
  const view = settingsView(rec);
  const enabled = $('set-agent-themes-enabled');
  if (enabled) enabled.checked = view.agentThemesEnabled;
  const vendorSel = $('set-agent-vendor');
  if (!vendorSel) return;
  const vendor = vendorSel.value || 'shell';
  const entry = view.agentThemes[vendor] || {};
  const presetSel = $('set-agent-preset');
  const current = entry.preset || 'auto';
  if (presetSel) {
    const opts = agentPresetOptions(current);
    const sig = opts.map(([k, l]) => `${k}=${l}`).join('|');
    if (presetSel.dataset.sig !== sig) {
      presetSel.dataset.sig = sig;
      replaceChildren(presetSel, opts.map(([k, l]) => el('option', { value: k, text: l })));
    }
    presetSel.value = current;
  }
  const resolved = resolveTerminalTheme({ record: { ...rec, agentThemesEnabled: true }, pageTheme: currentPageTheme(), vendor, presets });
  for (const [key, field] of COLOUR_FIELDS) {
    showColour(AGENT_INPUTS[key], entry[key] || resolved[field], FALLBACK_COLOURS[field]);
  }
  const label = (AGENT_VENDORS.find((v) => v.key === vendor) || { label: vendor }).label;
  const p = entry.preset || 'auto';
  let what;
  if (p === 'auto') what = tx('settings.agent_hint_auto', 'auto uses global theme');
  else if (agentPresetOf(view, vendor) === 'inherit') what = tx('settings.agent_hint_inherit', 'uses the global terminal theme');
  else what = presets.has(p) ? presetLabel(presets.get(p)) : p;
  setLabel('agent-theme-hint', `${label}: ${what}.`);
  for (const id of ['set-agent-vendor', 'set-agent-preset', ...Object.values(AGENT_INPUTS), ...Object.values(AGENT_INPUTS).map((i) => `${i}-text`), 'btn-agent-theme-reset']) {
    const n = $(id);
    if (n) n.closest('.settings-row').classList.toggle('is-off', !view.agentThemesEnabled);
  }
}

// ---------- font picker ----------

function fontLabel(value) {
  const f = FONT_FAMILIES.find((x) => x.value === value);
  if (!f) return value;
  if (value === 'auto') return tx('settings.font_auto', 'Auto (WezTerm-style)');
  if (value === 'monospace') return tx('settings.font_system_mono', 'System Mono');
  if (/\(system\)$/.test(f.label)) return tx('settings.font_system', '{name} (system)', { name: value });
  return f.label;
}

function previewFont(value) {
  if (!terminal) return;
  const stack = wantedFontStack(value, detectedFont);
  if (!stack || terminal.options.fontFamily === stack) return;
  try { terminal.options.fontFamily = stack; clearGlyphAtlas(); terminal.refresh(0, terminal.rows - 1); } catch { /* keep going */ }
}

function restoreFont() {
  previewFont(settingsView(readSettings(store())).fontFamily);
}

function closeFontPicker() {
  const pop = $('font-picker-pop');
  if (!pop || pop.hidden) return;
  pop.hidden = true;
  replaceChildren(pop, []);
  const trig = $('font-picker-trigger');
  if (trig) trig.setAttribute('aria-expanded', 'false');
  restoreFont();
}

function openFontPicker() {
  const pop = $('font-picker-pop');
  const trig = $('font-picker-trigger');
  if (!pop || !trig) return;
  const current = settingsView(readSettings(store())).fontFamily;
  const measure = probeMeasurer(document);
  const rows = FONT_FAMILIES.map((f) => {
    const badge = f.badge === false ? null
      : (fontInstalledWith(measure, f.value)
        ? el('span', { class: 'font-pick-badge ok', text: tx('settings.font_installed', '✓ installed') })
        : el('span', { class: 'font-pick-badge', text: tx('settings.font_web_preview', 'web preview') }));
    const stack = f.value === 'auto' ? (detectedFont || fontStackFor('auto')) : fontStackFor(f.value);
    const node = el('div', {
      class: ['font-pick-row', f.value === current ? 'selected' : ''], role: 'option', tabIndex: 0,
      'aria-selected': f.value === current ? 'true' : 'false', dataset: { family: f.value },
    }, [
      el('div', { class: 'font-pick-head' }, [el('span', { class: 'font-pick-name', text: fontLabel(f.value) }), badge]),
      el('div', { class: 'font-pick-sample', style: { fontFamily: stack } }, FONT_SAMPLE_LINES.map((l) => el('div', { text: l }))),
    ]);
    node.addEventListener('mouseenter', () => previewFont(f.value));
    const choose = () => {
      closeFontPicker();
      change((rec) => { rec.fontFamily = f.value; });
      trig.focus();
    };
    node.addEventListener('click', choose);
    node.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); choose(); } });
    return node;
  });
  replaceChildren(pop, rows);
  pop.hidden = false;
  trig.setAttribute('aria-expanded', 'true');
  const sel = pop.querySelector('.font-pick-row.selected');
  if (sel) { sel.scrollIntoView({ block: 'nearest' }); sel.focus({ preventScroll: true }); }
}

function wireFontPicker() {
  const trig = $('font-picker-trigger');
  const pop = $('font-picker-pop');
  if (!trig || !pop) return;
  trig.addEventListener('click', () => { if (pop.hidden) openFontPicker(); else closeFontPicker(); });
  pop.addEventListener('mouseleave', restoreFont);
  // Arrow keys walk the list, previewing like the mouse does.
  pop.addEventListener('keydown', (e) => {
    const rows = [...pop.querySelectorAll('.font-pick-row')];
    const i = rows.indexOf(document.activeElement);
    let next = -1;
    if (e.key === 'ArrowDown') next = Math.min(rows.length - 1, i + 1);
    else if (e.key === 'ArrowUp') next = Math.max(0, i - 1);
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = rows.length - 1;
    if (next < 0 || !rows[next]) return;
    e.preventDefault();
    rows[next].focus();
    rows[next].scrollIntoView({ block: 'nearest' });
    previewFont(rows[next].dataset.family);
  });
  document.addEventListener('mousedown', (e) => {
    if (pop.hidden) return;
    if (pop.contains(e.target) || trig.contains(e.target)) return;
    closeFontPicker();
  }, true);
}

// ---------- dialog ----------

function modal() { return $('settings-modal'); }

export function openSettings() {
  const m = modal();
  if (!m) return;
  m.classList.add('open');
  setValue('set-locale', getLocale() || 'en');
  applySettings();
  document.dispatchEvent(new CustomEvent('quenk:settings-open', { bubbles: true }));
  const panel = m.querySelector('.settings-modal-content');
  if (panel) {
    if (!panel.hasAttribute('tabindex')) panel.setAttribute('tabindex', '-1');
    panel.focus({ preventScroll: true });
  }
}

export function closeSettings() {
  const m = modal();
  if (!m || !m.classList.contains('open')) return;
  closeFontPicker();
  m.classList.remove('open');
  try { if (terminal) terminal.focus(); } catch { /* not open */ }
}

function wireDialog() {
  const m = modal();
  const btn = $('btn-settings');
  if (btn) btn.addEventListener('click', () => openSettings());
  if (!m) return;
  const close = $('settings-close');
  if (close) close.addEventListener('click', () => closeSettings());
  let downOnBackdrop = false;
  m.addEventListener('mousedown', (e) => { downOnBackdrop = e.target === m; });
  m.addEventListener('click', (e) => { if (e.target === m && downOnBackdrop) closeSettings(); downOnBackdrop = false; });
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !m.classList.contains('open')) return;
    const pop = $('font-picker-pop');
    e.preventDefault();
    e.stopPropagation();
    if (pop && !pop.hidden) { closeFontPicker(); const t = $('font-picker-trigger'); if (t) t.focus(); return; }
    closeSettings();
  }, true);
}

// ---------- controls ----------

function onInput(id, fn, events = ['input']) {
  const n = $(id);
  if (n) for (const ev of events) n.addEventListener(ev, () => fn(n));
}

const numberOr = (v, d) => { const n = Number(v); return Number.isFinite(n) ? n : d; };

// A colour swatch with its text field; set(rec, value) stores a checked
// colour, or removes it when value is null.
function wireColour(id, set) {
  onInput(id, (n) => changeSoon(id, (rec) => set(rec, normalizeColor(n.value))));
  const text = $(`${id}-text`);
  if (!text) return;
  const commit = () => {
    const raw = text.value.trim();
    if (!raw) { text.removeAttribute('aria-invalid'); change((rec) => set(rec, null)); return; }
    const c = normalizeColor(raw);
    if (!c) {
      text.setAttribute('aria-invalid', 'true');
      text.title = tx('settings.color_invalid', 'Not a colour: use #rgb, #rrggbb or rgb(r, g, b)');
      return;
    }
    text.removeAttribute('aria-invalid');
    text.title = '';
    change((rec) => set(rec, c));
  };
  text.addEventListener('change', commit);
  text.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); commit(); } });
}

async function chooseImage(file) {
  if (!file) return;
  let url;
  try {
    url = await pictureDataUrl(file);
  } catch (err) {
    console.warn('[settings] picture unreadable', err);
    toast(tx('settings.toast_image_unreadable', 'That file is not a picture that can be read'));
    return;
  }
  if (!/^data:image\//i.test(url)) {
    toast(tx('settings.toast_image_unreadable', 'That file is not a picture that can be read'));
    return;
  }
  change((rec) => { rec.bgImage = url; });
}

function wireControls() {
  onInput('set-locale', (n) => {
    const code = n.value;
    Promise.resolve(setLocale(code)).then(() => {
      toast(code === 'fr' ? tx('settings.toast_locale_fr', 'Interface en français 🇫🇷') : tx('settings.toast_locale_en', 'Interface in English'));
      presetSignature = '';
      applySettings();
    });
  }, ['change']);
  onInput('set-font-size', (n) => changeSoon('fontSize', (rec) => { rec.fontSize = Math.round(numberOr(n.value, 14)); }));
  onInput('set-theme-preset', (n) => choosePreset(n.value), ['change']);
  const sw = $('theme-swatches');
  if (sw) {
    sw.addEventListener('click', (e) => {
      const b = e.target.closest && e.target.closest('.theme-swatch');
      if (b && b.dataset.preset) choosePreset(b.dataset.preset);
    });
  }
  onInput('set-transparency', (n) => changeSoon('transparency', (rec) => { rec.transparency = Math.round(numberOr(n.value, 0)); }));
  onInput('set-blur', (n) => changeSoon('blur', (rec) => { rec.blur = Math.round(numberOr(n.value, 0)); }));
  onInput('set-contrast', (n) => changeSoon('contrast', (rec) => { rec.minimumContrastRatio = numberOr(n.value, 1); }));
  for (const [key, id] of Object.entries(GLOBAL_INPUTS)) {
    wireColour(id, (rec, c) => { if (c) rec[key] = c; else delete rec[key]; });
  }
  onInput('set-agent-themes-enabled', (n) => change((rec) => { rec.agentThemesEnabled = n.checked; }), ['change']);
  onInput('set-agent-vendor', () => refreshAgentControls(readSettings(store())), ['change']);
  onInput('set-agent-preset', (n) => change((rec) => {
    const vendor = selectedAgent();
    const entry = agentEntryOf(rec, vendor);
    if (n.value === 'auto') delete entry.preset; else entry.preset = n.value;
    pruneAgent(rec, vendor);
  }), ['change']);
  for (const [key, id] of Object.entries(AGENT_INPUTS)) {
    wireColour(id, (rec, c) => {
      const vendor = selectedAgent();
      const entry = agentEntryOf(rec, vendor);
      if (c) entry[key] = c; else delete entry[key];
      pruneAgent(rec, vendor);
    });
  }
  onInput('btn-agent-theme-reset', () => change((rec) => {
    if (rec.agentThemes && typeof rec.agentThemes === 'object') delete rec.agentThemes[selectedAgent()];
    pruneAgent(rec, selectedAgent());
  }), ['click']);
  const file = $('bg-image-input');
  onInput('btn-bg-image', () => { if (file) { file.value = ''; file.click(); } }, ['click']);
  if (file) file.addEventListener('change', () => chooseImage(file.files && file.files[0]));
  onInput('btn-bg-image-clear', () => change((rec) => { delete rec.bgImage; }), ['click']);
  onInput('set-bg-size', (n) => change((rec) => { rec.bgSize = n.value; }), ['change']);
  onInput('set-bg-position', (n) => change((rec) => { rec.bgPosition = n.value; }), ['change']);
  onInput('set-bg-repeat', (n) => change((rec) => { rec.bgRepeat = n.value; }), ['change']);
  onInput('set-bg-opacity', (n) => changeSoon('bgOpacity', (rec) => { rec.bgOpacity = Math.round(numberOr(n.value, 15)); }));
  onInput('btn-fix-terminal-colors', () => {
    forceThemeRefresh();
    toast(tx('settings.toast_colors_refreshed', 'Terminal colors refreshed'));
  }, ['click']);
  onInput('btn-reset-settings', () => resetAllSettings(), ['click']);
  const links = document.querySelector('#settings-body .settings-links');
  if (links) {
    links.addEventListener('click', (e) => {
      const a = e.target.closest && e.target.closest('a.settings-link-card');
      if (!a) return;
      e.preventDefault();
      linkActions.openExternal(a.dataset.url);
    });
  }
}

// The sharing addresses in use (checked, defaults filled in).
export function sharingSettings() {
  return settingsView(readSettings(store())).sharing;
}

export function resetAllSettings() {
  const s = store();
  try { s.removeItem(SETTINGS_KEY); s.removeItem(THEME_KEY); } catch { /* storage refused */ }
  switchPageTheme('dark', null);
  const vendor = $('set-agent-vendor');
  if (vendor) vendor.value = 'shell';
  applySettings();
  toast(tx('settings.toast_settings_reset', 'Settings reset'));
}

// ---------- plug-in themes ----------

function pluginSkins() {
  const host = pluginHost ? pluginHost.current() : null;
  if (!host) return [];
  try {
    const s = typeof host.skins === 'function' ? host.skins() : host.skins;
    return Array.isArray(s) ? s : [];
  } catch { return []; }
}

export function refreshPluginThemes(skins = pluginSkins()) {
  presets.setPluginSkins(skins);
  presetSignature = '';
  const chosen = settingsView(readSettings(store())).themePreset;
  if (chosen.startsWith('plugin:')) {
    applySettings();
    applyTerminalThemeForActiveTab(undefined, true);
  } else {
    fillPresetSelect();
    syncControls(settingsView(readSettings(store())));
  }
}

// ---------- start ----------

export const terminalThemes = Object.freeze({
  applyTab: (tabId) => (themesOn ? applyTerminalThemeForActiveTab(undefined, false, tabId || activeTabId()) : false),
  applyActive: (force) => (themesOn ? applyTerminalThemeForActiveTab(undefined, force) : false),
});

export function initSettings(deps) {
  if (wired) return;
  ({ grid, tabs, links: linkActions, plugins: pluginHost } = requireServices('settings', deps, ['grid', 'tabs', 'links', 'plugins']));
  installStyleSheet('quenk-settings-css', settingsCss);
  installPageTheme();
  publishGlobals({
    __applyTheme: (theme) => applyPageTheme(theme),
    __currentTheme: () => currentPageTheme(),
  });
  const body = $('settings-body');
  if (body) {
    buildSettingsSections(body);
    applyI18nToDom(body);
  }
  presets.setPluginSkins(pluginSkins());
  wireDialog();
  wireControls();
  wireSharing();
  wireFontPicker();
  themesOn = true;
  onTerminalRegistered((term, meta) => {
    const rec = readSettings(store());
    themeTile(term, meta, { ...settingsView(rec), raw: rec }, settingsView(rec).minimumContrastRatio);
  });
  win.addEventListener('quenk:plugins-changed', () => refreshPluginThemes());
  // Other windows of the page (detached tabs) share the record: follow them.
  win.addEventListener('storage', (e) => {
    if (e.key === SETTINGS_KEY || e.key === null) applySettings();
    else if (e.key === THEME_KEY && (e.newValue === 'dark' || e.newValue === 'light') && e.newValue !== currentPageTheme()) {
      switchPageTheme(e.newValue, null);
      applySettings();
    }
  });
  wired = true;
  applySettings();
  setTimeout(() => applyTerminalThemeForActiveTab(undefined, true), 100);
  setTimeout(() => applyTerminalThemeForActiveTab(undefined, true), 500);
}
