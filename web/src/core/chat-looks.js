// The chat's looks: eight styles, three message fonts, a text size and
// eighteen palettes, applied to an element as data attributes and CSS
// variables. Pure data plus one function that writes them.

// key, label, palette, font, description; texts translate under agentskin.style_<key>(_desc).
export const SKIN_STYLES = [
  ['classic', 'Classic', 'quenk', 'serif', 'Reading layout, serif replies'],
  ['paper', 'Paper', 'paper', 'serif', 'Warm paper, soft cards'],
  ['clean', 'Clean', 'clean', 'sans', 'Bright, your messages as bubbles'],
  ['bubbles', 'Bubbles', 'bubbles', 'sans', 'A messaging app'],
  ['glass', 'Glass', 'glass', 'sans', 'Frosted panels over a glow'],
  ['synthwave', 'Synthwave', 'synthwave', 'sans', 'Neon pink and cyan'],
  ['crt', 'Retro CRT', 'crt', 'mono', 'Green phosphor, scanlines'],
  ['pro', 'Terminal Pro', 'tokyonight', 'mono', 'Compact and mono'],
].map(([key, label, palette, font, description]) => ({
  key, label, labelKey: `agentskin.style_${key}`, palette, font, description, descriptionKey: `agentskin.style_${key}_desc`,
}));

export const SKIN_FONTS = [
  { key: 'serif', label: 'Serif', labelKey: 'agentskin.font_serif', css: 'var(--serif)' },
  { key: 'sans', label: 'Sans', labelKey: 'agentskin.font_sans', css: 'var(--sans)' },
  { key: 'mono', label: 'Mono', labelKey: 'agentskin.font_mono', css: 'var(--mono)' },
];

export const SKIN_SIZE = { min: 12, max: 20, default: 14 };
export const DEFAULT_SKIN = Object.freeze({ style: 'classic', theme: 'quenk', font: 'serif', size: 14 });

// The order of the eighteen colours of a palette.
export const PALETTE_SLOTS = ['ink', 'plate', 'plate2', 'rule', 'text', 'muted', 'faint', 'decide', 'live', 'add', 'del',
  'code-bg', 'syn-kw', 'syn-str', 'syn-num', 'syn-fn', 'syn-type', 'syn-attr'];

const PALETTE_ROWS = [
  ['quenk', 'Quenkdesk', false, '#15181d #1d2128 #232832 #2b313a #e7e3da #8c94a1 #5d6572 #f2a93b #2dd4bf #3fb97a #e5675f #0f1216 #8fb4ff #a6d7a0 #f0a77e #e8d48b #c9a8ff #9fd3c7'],
  ['catppuccin', 'Catppuccin Mocha', false, '#1e1e2e #262637 #313244 #45475a #cdd6f4 #a6adc8 #6c7086 #fab387 #94e2d5 #a6e3a1 #f38ba8 #181825 #89b4fa #a6e3a1 #fab387 #f9e2af #cba6f7 #94e2d5'],
  ['latte', 'Catppuccin Latte', true, '#eff1f5 #e6e9ef #dce0e8 #ccd0da #4c4f69 #6c6f85 #9ca0b0 #fe640b #179299 #40a02b #d20f39 #e6e9ef #1e66f5 #40a02b #fe640b #df8e1d #8839ef #179299'],
  ['tokyonight', 'Tokyo Night', false, '#1a1b26 #1f2335 #292e42 #3b4261 #c0caf5 #a9b1d6 #565f89 #ff9e64 #7dcfff #9ece6a #f7768e #16161e #7aa2f7 #9ece6a #ff9e64 #e0af68 #bb9af7 #73daca'],
  ['gruvbox', 'Gruvbox', false, '#282828 #32302f #3c3836 #504945 #ebdbb2 #a89984 #928374 #fe8019 #8ec07c #b8bb26 #fb4934 #1d2021 #83a598 #b8bb26 #d3869b #fabd2f #fe8019 #8ec07c'],
  ['rosepine', 'Rosé Pine', false, '#191724 #1f1d2e #26233a #403d52 #e0def4 #908caa #6e6a86 #f6c177 #9ccfd8 #9ccfd8 #eb6f92 #16141f #31748f #f6c177 #ebbcba #ebbcba #c4a7e7 #9ccfd8'],
  ['dawn', 'Rosé Pine Dawn', true, '#faf4ed #fffaf3 #f2e9e1 #dfdad9 #575279 #797593 #9893a5 #ea9d34 #56949f #56949f #b4637a #f2e9e1 #286983 #ea9d34 #d7827e #d7827e #907aa9 #56949f'],
  ['nord', 'Nord', false, '#2e3440 #3b4252 #434c5e #4c566a #eceff4 #d8dee9 #7b88a1 #d08770 #88c0d0 #a3be8c #bf616a #272c36 #81a1c1 #a3be8c #b48ead #ebcb8b #8fbcbb #88c0d0'],
  ['dracula', 'Dracula', false, '#282a36 #2f3241 #383a4a #44475a #f8f8f2 #bfc3d9 #6272a4 #ffb86c #8be9fd #50fa7b #ff5555 #21222c #ff79c6 #f1fa8c #bd93f9 #50fa7b #8be9fd #ffb86c'],
  ['kanagawa', 'Kanagawa', false, '#1f1f28 #2a2a37 #363646 #54546d #dcd7ba #c8c093 #727169 #ffa066 #7aa89f #98bb6c #e46876 #16161d #957fb8 #98bb6c #d27e99 #7e9cd8 #7aa89f #e6c384'],
  ['everforest', 'Everforest', false, '#2d353b #343f44 #3d484d #475258 #d3c6aa #9da9a0 #7a8478 #e69875 #83c092 #a7c080 #e67e80 #232a2e #e67e80 #a7c080 #d699b6 #a7c080 #dbbc7f #83c092'],
  ['paper', 'Paper', true, '#f6f1e7 #efe8da #e7dfcd #ddd3bf #2b2620 #6f665a #a39a8b #c96a2b #2f7d6d #4d7c3f #b5483b #efe8da #3d5a98 #4d7c3f #b4602b #8a5a14 #7a4f9a #2f7d6d'],
  ['clean', 'Clean', true, '#ffffff #f4f4f5 #ececee #e4e4e7 #18181b #52525b #a1a1aa #2563eb #0d9488 #16a34a #dc2626 #f6f6f7 #2563eb #16a34a #c2410c #a16207 #7c3aed #0d9488'],
  ['bubbles', 'Bubbles', false, '#0b0b0f #1c1c22 #26262e #2e2e38 #f2f2f7 #a1a1aa #6b6b78 #0a84ff #30d158 #30d158 #ff453a #141418 #64d2ff #30d158 #ff9f0a #ffd60a #bf5af2 #64d2ff'],
  ['glass', 'Glass', false, '#0e1020 #ffffff14 #ffffff1f #ffffff26 #f4f5fb #b9bdd6 #7e83a6 #a78bfa #5eead4 #86efac #fb7185 #0b0d1ac0 #93c5fd #86efac #fdba74 #fde68a #c4b5fd #5eead4'],
  ['synthwave', 'Synthwave', false, '#1a1033 #241445 #2e1a57 #3d2470 #f5e9ff #c3a8e6 #8a6fb0 #ff4fd8 #2de2e6 #72f1b8 #fe4450 #140b29 #ff7edb #72f1b8 #f97e72 #fede5d #36f9f6 #ff8b39'],
  ['crt', 'Retro CRT', false, '#050a05 #0a140a #0f1d0f #1b3a1b #7dff8a #4fd65e #2f8a3a #b6ff3b #7dff8a #7dff8a #ff5f56 #030703 #b6ff3b #7dff8a #d4ff7a #9dff9d #5fe36b #7dff8a'],
  ['solarized', 'Solarized Light', true, '#fdf6e3 #eee8d5 #e4ddc8 #d3cbb6 #586e75 #657b83 #93a1a1 #cb4b16 #2aa198 #859900 #dc322f #eee8d5 #268bd2 #2aa198 #d33682 #b58900 #6c71c4 #cb4b16'],
];

// key -> { key, label, light, colors: { ink, plate, ... } }
export const SKIN_PALETTES = Object.freeze(Object.fromEntries(PALETTE_ROWS.map(([key, label, light, list]) => {
  const values = list.split(' ');
  const colors = Object.fromEntries(PALETTE_SLOTS.map((slot, i) => [slot, values[i]]));
  return [key, Object.freeze({ key, label, light, colors: Object.freeze(colors) })];
})));

export const paletteOf = (key) => SKIN_PALETTES[key] || SKIN_PALETTES.quenk;
export const styleOf = (key) => SKIN_STYLES.find((s) => s.key === key) || SKIN_STYLES[0];
export const fontOf = (key) => SKIN_FONTS.find((f) => f.key === key) || SKIN_FONTS[0];

// The CSS variables of a palette (an unknown key gives quenk's).
export function paletteVars(key) {
  const { colors: c, light } = paletteOf(key);
  const tint = (name) => (light ? c.text : `color-mix(in srgb, ${c[name]} 45%, ${c.text})`);
  return {
    '--ink': c.ink,
    '--plate': c.plate,
    '--plate2': c.plate2,
    '--rule': c.rule,
    '--text': c.text,
    '--muted': c.muted,
    '--faint': c.faint,
    '--decide': c.decide,
    '--live': c.live,
    '--add': c.add,
    '--del': c.del,
    '--code-bg': c['code-bg'],
    '--term-bg': c['code-bg'],
    '--code-fg': c.text,
    '--syn-kw': c['syn-kw'],
    '--syn-str': c['syn-str'],
    '--syn-num': c['syn-num'],
    '--syn-com': c.faint,
    '--syn-fn': c['syn-fn'],
    '--syn-type': c['syn-type'],
    '--syn-attr': c['syn-attr'],
    '--add-fg': tint('add'),
    '--del-fg': tint('del'),
    'color-scheme': light ? 'light' : 'dark',
  };
}

function clampSize(n) {
  const v = Math.round(Number(n));
  if (!Number.isFinite(v)) return SKIN_SIZE.default;
  return Math.min(SKIN_SIZE.max, Math.max(SKIN_SIZE.min, v));
}

// A stored look made whole: unknown keys fall back to the defaults.
export function normalizeSkin(raw) {
  const r = raw && typeof raw === 'object' ? raw : {};
  const style = SKIN_STYLES.some((s) => s.key === r.style) ? r.style : DEFAULT_SKIN.style;
  return {
    style,
    theme: SKIN_PALETTES[r.theme] ? r.theme : styleOf(style).palette,
    font: SKIN_FONTS.some((f) => f.key === r.font) ? r.font : styleOf(style).font,
    size: r.size === undefined ? DEFAULT_SKIN.size : clampSize(r.size),
  };
}

// Picking a style takes its palette and font along; a palette or font then
// overrides only itself; the size moves by steps within its range.
export function chooseStyle(skin, key) {
  const s = styleOf(key);
  return { ...normalizeSkin(skin), style: s.key, theme: s.palette, font: s.font };
}
export const choosePalette = (skin, key) => ({ ...normalizeSkin(skin), theme: paletteOf(key).key });
export const chooseFont = (skin, key) => ({ ...normalizeSkin(skin), font: fontOf(key).key });
export const stepSize = (skin, delta) => {
  const n = normalizeSkin(skin);
  return { ...n, size: clampSize(n.size + delta) };
};

// Writes a look onto an element: data-style, data-skin and the variables.
export function applyLook(element, skin) {
  const look = normalizeSkin(skin);
  element.dataset.style = look.style;
  element.dataset.skin = look.theme;
  element.classList.toggle('as-light', paletteOf(look.theme).light);
  for (const [name, value] of Object.entries(paletteVars(look.theme))) element.style.setProperty(name, value);
  element.style.setProperty('--prose', fontOf(look.font).css);
  element.style.setProperty('--fs', `${look.size}px`);
  return look;
}
