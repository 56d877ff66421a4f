// The colour theme of one terminal tab: the global preset with the global
// colour overrides, replaced by the tab's agent theme when agent themes are
// on, and made see-through by the transparency setting.
import { parseColor } from './colors.js';
import { defaultThemeFor, VENDOR_DEFAULT_PRESET } from './presets.js';
import { settingsView } from './record.js';

function applyColours(theme, colours) {
  if (colours.bgColor) theme.background = colours.bgColor;
  if (colours.fgColor) theme.foreground = colours.fgColor;
  if (colours.cursorColor) {
    theme.cursor = colours.cursorColor;
    if (!theme.cursorAccent) theme.cursorAccent = theme.background;
  }
  return theme;
}

// The global theme (step 1 alone): preset, else the page's default theme,
// with the global overrides.
export function globalTheme(view, pageTheme, presets) {
  const base = presets.theme(view.themePreset, pageTheme) || defaultThemeFor(pageTheme);
  return applyColours(base, view);
}

// The preset an agent entry asks for: its own, else the vendor's default,
// else "inherit"; "auto" is the vendor's default.
export function agentPresetOf(view, vendor) {
  const entry = view.agentThemes[vendor] || {};
  const dflt = VENDOR_DEFAULT_PRESET[vendor] || 'inherit';
  const p = entry.preset || dflt;
  return p === 'auto' ? dflt : p;
}

// record: the settings record (raw or checked); pageTheme: "dark" or
// "light"; vendor: the tab's AI vendor ("shell" when none); presets: a
// preset table. Returns a new theme object.
export function resolveTerminalTheme({ record, pageTheme, vendor, presets }) {
  const view = settingsView(record);
  let theme = globalTheme(view, pageTheme, presets);
  if (view.agentThemesEnabled) {
    const v = vendor || 'shell';
    const preset = agentPresetOf(view, v);
    if (preset !== 'inherit' && presets.has(preset)) theme = presets.theme(preset, pageTheme);
    const entry = view.agentThemes[v];
    if (entry) applyColours(theme, entry);
  }
  if (view.transparency > 0) {
    const c = parseColor(theme.background);
    if (c) theme.background = `rgba(${c.r},${c.g},${c.b},${(100 - view.transparency) / 100})`;
  }
  return theme;
}
