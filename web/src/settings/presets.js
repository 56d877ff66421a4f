// Terminal colour themes: the two default themes (one per page theme), the
// built-in presets, the themes plug-ins offer, and the AI agents that can
// have a theme of their own.
import { normalizeThemeColor } from './colors.js';
import { vendorsInOrder } from '../core/vendors.js';

export const ANSI_KEYS = [
  'black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white',
  'brightBlack', 'brightRed', 'brightGreen', 'brightYellow', 'brightBlue', 'brightMagenta', 'brightCyan', 'brightWhite',
];
export const THEME_KEYS = ['background', 'foreground', 'cursor', 'cursorAccent', 'selectionBackground', 'selectionForeground', ...ANSI_KEYS];

const ansi = (list) => Object.fromEntries(ANSI_KEYS.map((k, i) => [k, list[i]]));

export const DEFAULT_DARK_THEME = Object.freeze({
  background: '#000000',
  foreground: '#e8e8f0',
  cursor: '#6c5ce7',
  cursorAccent: '#000000',
  selectionBackground: '#6c5ce730',
  selectionForeground: '#ffffff',
  ...ansi(['#000000', '#ff4757', '#2ed573', '#ffa502', '#6c5ce7', '#e056a0', '#18dcff', '#e8e8f0',
    '#8b93a7', '#ff6b81', '#7bed9f', '#ffc048', '#a29bfe', '#f78fb3', '#7efff5', '#ffffff']),
});

export const DEFAULT_LIGHT_THEME = Object.freeze({
  background: '#ffffff',
  foreground: '#1a1a2e',
  cursor: '#6c5ce7',
  cursorAccent: '#ffffff',
  selectionBackground: '#6c5ce730',
  selectionForeground: '#000000',
  ...ansi(['#1a1a2e', '#e74c3c', '#27ae60', '#f39c12', '#6c5ce7', '#e056a0', '#0984e3', '#1a1a2e',
    '#8888a0', '#ff6b81', '#2ecc71', '#f1c40f', '#a29bfe', '#f78fb3', '#74b9ff', '#000000']),
});

export function defaultThemeFor(pageTheme) {
  return { ...(pageTheme === 'light' ? DEFAULT_LIGHT_THEME : DEFAULT_DARK_THEME) };
}

const scheme = (background, foreground, cursor, selectionBackground, colours, extra = {}) => Object.freeze({
  background, foreground, cursor, selectionBackground, ...ansi(colours), ...extra,
});

// Built-in presets in the order the preset list shows them. "default" has
// no theme of its own: it is the default theme of the page theme.
export const BUILTIN_PRESETS = [
  { key: 'default', label: 'Quenkdesk Default', theme: null },
  { key: 'dracula', label: 'Dracula', theme: scheme('#282a36', '#f8f8f2', '#f8f8f2', '#44475a', [
    '#21222c', '#ff5555', '#50fa7b', '#f1fa8c', '#bd93f9', '#ff79c6', '#8be9fd', '#f8f8f2',
    '#6272a4', '#ff6e6e', '#69ff94', '#ffffa5', '#d6acff', '#ff92df', '#a4ffff', '#ffffff']) },
  { key: 'tokyoNight', label: 'Tokyo Night', theme: scheme('#1a1b26', '#a9b1d6', '#c0caf5', '#33467c', [
    '#15161e', '#f7768e', '#9ece6a', '#e0af68', '#7aa2f7', '#bb9af7', '#7dcfff', '#a9b1d6',
    '#414868', '#f7768e', '#9ece6a', '#e0af68', '#7aa2f7', '#bb9af7', '#7dcfff', '#c0caf5']) },
  { key: 'catppuccin', label: 'Catppuccin Mocha', theme: scheme('#1e1e2e', '#cdd6f4', '#f5e0dc', '#585b70', [
    '#45475a', '#f38ba8', '#a6e3a1', '#f9e2af', '#89b4fa', '#f5c2e7', '#94e2d5', '#bac2de',
    '#585b70', '#f38ba8', '#a6e3a1', '#f9e2af', '#89b4fa', '#f5c2e7', '#94e2d5', '#a6adc8']) },
  { key: 'gruvbox', label: 'Gruvbox Dark', theme: scheme('#282828', '#ebdbb2', '#ebdbb2', '#504945', [
    '#282828', '#cc241d', '#98971a', '#d79921', '#458588', '#b16286', '#689d6a', '#a89984',
    '#928374', '#fb4934', '#b8bb26', '#fabd2f', '#83a598', '#d3869b', '#8ec07c', '#ebdbb2']) },
  { key: 'nord', label: 'Nord', theme: scheme('#2e3440', '#d8dee9', '#d8dee9', '#434c5e', [
    '#3b4252', '#bf616a', '#a3be8c', '#ebcb8b', '#81a1c1', '#b48ead', '#88c0d0', '#e5e9f0',
    '#4c566a', '#bf616a', '#a3be8c', '#ebcb8b', '#81a1c1', '#b48ead', '#8fbcbb', '#eceff4']) },
  { key: 'monokai', label: 'Monokai', theme: scheme('#272822', '#f8f8f2', '#f8f8f0', '#49483e', [
    '#272822', '#f92672', '#a6e22e', '#f4bf75', '#66d9ef', '#ae81ff', '#a1efe4', '#f8f8f2',
    '#75715e', '#f92672', '#a6e22e', '#f4bf75', '#66d9ef', '#ae81ff', '#a1efe4', '#f9f8f5']) },
  { key: 'solarizedDark', label: 'Solarized Dark', theme: scheme('#002b36', '#839496', '#93a1a1', '#073642', [
    '#073642', '#dc322f', '#859900', '#b58900', '#268bd2', '#d33682', '#2aa198', '#eee8d5',
    '#002b36', '#cb4b16', '#586e75', '#657b83', '#839496', '#6c71c4', '#93a1a1', '#fdf6e3']) },
  { key: 'oneDark', label: 'One Dark', theme: scheme('#282c34', '#abb2bf', '#528bff', '#3e4451', [
    '#282c34', '#e06c75', '#98c379', '#e5c07b', '#61afef', '#c678dd', '#56b6c2', '#abb2bf',
    '#5c6370', '#e06c75', '#98c379', '#e5c07b', '#61afef', '#c678dd', '#56b6c2', '#ffffff']) },
  { key: 'ayuDark', label: 'Ayu Dark', theme: scheme('#0a0e14', '#b3b1ad', '#e6b450', '#273747', [
    '#01060e', '#ea6c73', '#91b362', '#f9af4f', '#53bdfa', '#fae994', '#90e1c6', '#c7c7c7',
    '#686868', '#f07178', '#c2d94c', '#ffb454', '#59c2ff', '#ffee99', '#95e6cb', '#ffffff']) },
  { key: 'highContrastDark', label: 'High Contrast Dark', theme: scheme('#050509', '#f8fafc', '#22d3a4', '#22d3a433', [
    '#050509', '#ff5c7a', '#4ade80', '#facc15', '#60a5fa', '#f472b6', '#22d3ee', '#e5e7eb',
    '#9ca3af', '#ff8aa0', '#86efac', '#fde047', '#93c5fd', '#f9a8d4', '#67e8f9', '#ffffff'],
  { cursorAccent: '#050509', selectionForeground: '#ffffff' }) },
  { key: 'githubLight', label: 'GitHub Light', theme: scheme('#f6f8fa', '#24292f', '#0969da', '#0969da26', [
    '#24292f', '#cf222e', '#116329', '#953800', '#0969da', '#8250df', '#1b7c83', '#f6f8fa',
    '#57606a', '#a40e26', '#1a7f37', '#9a6700', '#218bff', '#bf3989', '#3192aa', '#ffffff'],
  { cursorAccent: '#f6f8fa', selectionForeground: '#0b1220' }) },
  { key: 'paperLight', label: 'Paper Light', theme: scheme('#fbfaf7', '#111827', '#0d9b7a', '#0d9b7a24', [
    '#1f2937', '#b91c1c', '#166534', '#92400e', '#1d4ed8', '#7e22ce', '#0e7490', '#f3f4f6',
    '#4b5563', '#dc2626', '#15803d', '#b45309', '#2563eb', '#9333ea', '#0891b2', '#ffffff'],
  { cursorAccent: '#fbfaf7', selectionForeground: '#111827' }) },
  { key: 'antigravityLight', label: 'Antigravity Light', theme: scheme('#ffffff', '#111827', '#4285f4', '#4285f426', [
    '#1f2937', '#d93025', '#188038', '#b06000', '#1a73e8', '#a142f4', '#007b83', '#f8fafc',
    '#4b5563', '#ea4335', '#34a853', '#fbbc04', '#4285f4', '#c58af9', '#24c1e0', '#ffffff'],
  { cursorAccent: '#ffffff', selectionForeground: '#111827' }) },
];

// The AI agents that may have a theme of their own, with their labels.
// The vendors with a theme label in the registry, in its theme order.
export const AGENT_VENDORS = vendorsInOrder('themes', 'themeLabel').map((v) => ({ key: v.key, label: v.themeLabel }));
export const VENDOR_DEFAULT_PRESET = Object.freeze(Object.fromEntries(AGENT_VENDORS.map((v) => [v.key, 'inherit'])));
// The presets an agent can choose besides "auto" and "inherit".
export const AGENT_PRESET_CHOICES = ['highContrastDark', 'tokyoNight', 'catppuccin', 'oneDark', 'githubLight', 'paperLight', 'antigravityLight'];

// A preset table: the built-in presets plus the plug-ins' themes, by key.
export function createPresetTable() {
  const builtin = new Map(BUILTIN_PRESETS.map((p) => [p.key, p]));
  let plugin = new Map();
  return {
    has: (key) => builtin.has(key) || plugin.has(key),
    get: (key) => builtin.get(key) || plugin.get(key) || null,
    list: () => [...builtin.values(), ...plugin.values()],
    pluginKeys: () => [...plugin.keys()],
    // The theme of a preset for a page theme ("default" follows it), or null.
    theme(key, pageTheme) {
      const p = builtin.get(key) || plugin.get(key);
      if (!p) return null;
      return p.theme ? { ...p.theme } : defaultThemeFor(pageTheme);
    },
    // Replaces the plug-in themes; returns the keys that disappeared.
    setPluginSkins(skins) {
      const next = new Map();
      for (const s of Array.isArray(skins) ? skins : []) {
        const p = pluginPreset(s);
        if (p) next.set(p.key, p);
      }
      const gone = [...plugin.keys()].filter((k) => !next.has(k));
      plugin = next;
      return gone;
    },
  };
}

// A plug-in's theme as a preset; only colours that read as colours are
// kept, the rest come from the dark default theme.
export function pluginPreset(skin) {
  if (!skin || typeof skin !== 'object') return null;
  const plugin = typeof skin.plugin === 'string' ? skin.plugin : '';
  const id = typeof skin.id === 'string' ? skin.id : '';
  if (!plugin || !id || !skin.theme || typeof skin.theme !== 'object') return null;
  const theme = { ...DEFAULT_DARK_THEME };
  for (const k of THEME_KEYS) {
    const c = normalizeThemeColor(skin.theme[k]);
    if (c) theme[k] = c;
  }
  const title = typeof skin.title === 'string' && skin.title.trim() ? skin.title.trim() : id;
  const owner = typeof skin.pluginName === 'string' && skin.pluginName.trim() ? skin.pluginName.trim() : plugin;
  return { key: `plugin:${plugin}/${id}`, label: `${title} (${owner})`, theme: Object.freeze(theme), plugin: true };
}
