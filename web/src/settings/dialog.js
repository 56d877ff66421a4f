// The settings dialog's sections, built once into #settings-body. Every
// visible text carries its translation key (data-i18n) and starts in the
// page's current language. Sections that other features fill start empty
// and hidden until their owner fills and shows them: the privacy
// redactions (#privacy-settings), modules (#modules-settings), plug-ins
// (#plugins-settings), voice input (#voice-settings), low power and memory
// (#lite-settings-section, #mem-settings-section); the usage section
// (#cu-settings-section) shows its heading and note, its rows go into
// #cu-settings-rows.
import { el } from '../core/dom.js';
import { translateOr } from '../core/i18n.js';
import { FONT_FAMILIES } from './font-list.js';
import { AGENT_VENDORS } from './presets.js';
import { SHARING_FIELDS } from '../core/sharing.js';

// Section ids and headings, in the order the dialog shows them.
export const SECTIONS = [
  { id: 'language', key: 'settings.language_section', text: 'Language' },
  { id: 'cloud-guard', key: 'settings.cloud_guard_section', text: 'Cloud delete guard' },
  { id: 'privacy', key: 'settings.privacy_section', text: 'Learned privacy redactions', external: true },
  { id: 'modules', key: 'settings.modules_section', text: 'Modules', external: true },
  { id: 'plugins', key: 'settings.plugins_section', text: 'Plugins', external: true },
  { id: 'voice', key: 'settings.voice_input_section', text: 'Voice input', external: true },
  { id: 'font', key: 'settings.font_section', text: 'Terminal Font' },
  { id: 'preview', key: 'settings.preview_section', text: 'Live Preview' },
  { id: 'theme', key: 'settings.theme_preset_section', text: 'Theme Preset' },
  { id: 'agents', key: 'settings.agent_themes_section', text: 'Agent Terminal Themes' },
  { id: 'window', key: 'settings.window_appearance_section', text: 'Window Appearance' },
  { id: 'colors', key: 'settings.colors_section', text: 'Terminal Colors' },
  { id: 'bg-image', key: 'settings.bg_image_section', text: 'Background Image' },
  { id: 'lite', key: 'settings.lite_section', text: 'Low power', external: true },
  { id: 'memory', key: 'settings.memory_section', text: 'Memory', external: true },
  { id: 'sharing', key: 'settings.sharing_section', text: 'Sharing' },
  { id: 'links', key: 'settings.links_section', text: 'Useful Links' },
  { id: 'usage', key: 'settings.usage_community_section', text: 'AI Usage · Community' },
  { id: 'reset', key: 'settings.reset_section', text: 'Reset' },
];

// The id each section's element gets; the usage section and the plug-in
// list keep the ids their owners look for.
const SECTION_IDS = {
  usage: 'cu-settings-section', plugins: 'plugins-settings-section', lite: 'lite-settings-section', memory: 'mem-settings-section',
};
export const sectionElementId = (id) => SECTION_IDS[id] || `settings-section-${id}`;

export const USEFUL_LINKS = [
  { name: 'Oh My Zsh', url: 'https://ohmyz.sh/', key: 'settings.link_ohmyzsh', text: 'Framework for managing your zsh configuration' },
  { name: 'Starship Prompt', url: 'https://starship.rs/', key: 'settings.link_starship', text: 'Fast, customisable prompt for any shell' },
  { name: 'Nerd Fonts', url: 'https://www.nerdfonts.com/', key: 'settings.link_nerdfonts', text: 'Developer fonts patched with icons' },
  { name: 'Powerlevel10k', url: 'https://github.com/romkatv/powerlevel10k', key: 'settings.link_p10k', text: 'A fast, flexible zsh theme' },
  { name: 'Autosuggestions', url: 'https://github.com/zsh-users/zsh-autosuggestions', key: 'settings.link_autosuggestions', text: 'Suggests commands as you type, from history' },
  { name: 'Syntax Highlight', url: 'https://github.com/zsh-users/zsh-syntax-highlighting', key: 'settings.link_syntax', text: 'Colours commands while you type them' },
  { name: 'fzf (fuzzy find)', url: 'https://github.com/junegunn/fzf', key: 'settings.link_fzf', text: 'Fuzzy finder for files, history and more' },
  { name: 'zoxide (smart cd)', url: 'https://github.com/ajeetdsouza/zoxide', key: 'settings.link_zoxide', text: 'A smarter cd that learns where you go' },
];

export const BG_SIZE_OPTIONS = [
  ['cover', 'settings.bg_size_cover', 'Cover (fill, crop)'],
  ['contain', 'settings.bg_size_contain', 'Fit (show all)'],
  ['100% 100%', 'settings.bg_size_stretch', 'Stretch'],
  ['auto', 'settings.bg_size_auto', 'Original'],
  ['50%', 'settings.bg_size_half', '50%'],
];
export const BG_POSITION_OPTIONS = [
  ['center', 'settings.bg_pos_center', 'Center'],
  ['top', 'settings.bg_pos_top', 'Top'],
  ['bottom', 'settings.bg_pos_bottom', 'Bottom'],
  ['left', 'settings.bg_pos_left', 'Left'],
  ['right', 'settings.bg_pos_right', 'Right'],
];
export const BG_REPEAT_OPTIONS = [
  ['no-repeat', 'settings.bg_repeat_none', 'No Repeat'],
  ['repeat', 'settings.bg_repeat_tile', 'Tile'],
  ['repeat-x', 'settings.bg_repeat_x', 'Repeat X'],
  ['repeat-y', 'settings.bg_repeat_y', 'Repeat Y'],
];

export const tx = (key, text, vars) => translateOr(key, text, vars);

// A text element carrying its translation key.
function txt(tag, key, text, props = {}) {
  return el(tag, { ...props, 'data-i18n': key, text: tx(key, text) });
}

function option(value, key, text) {
  return key ? el('option', { value, 'data-i18n': key, text: tx(key, text) }) : el('option', { value, text });
}

function select(id, options, label) {
  return el('select', { id, 'aria-label': label }, options.map(([v, k, t]) => option(v, k, t)));
}

function row(labelNode, control, extra = {}) {
  return el('div', { class: ['settings-row', extra.class] }, [
    el('div', { class: 'settings-label' }, [labelNode, extra.hint || null]),
    el('div', { class: 'settings-control' }, control),
  ]);
}

function label(forId, key, text) {
  return el('label', { for: forId, 'data-i18n': key, text: tx(key, text) });
}

function slider(id, min, max, step) {
  return [
    el('input', { type: 'range', id, min: String(min), max: String(max), step: String(step), class: 'settings-range' }),
    el('span', { id: `${id}-val`, class: 'settings-value' }),
  ];
}

// A colour swatch with a text field beside it (for typed or pasted values).
function colourPair(id, key, text) {
  return row(label(id, key, text), [
    el('input', { type: 'color', id, class: 'settings-swatch', value: '#000000' }),
    el('input', { type: 'text', id: `${id}-text`, class: 'settings-color-text', spellcheck: false, autocomplete: 'off', maxLength: 40, 'aria-label': tx(key, text) }),
  ]);
}

function section(spec, children) {
  const node = el('section', { class: 'settings-section', id: sectionElementId(spec.id), dataset: { section: spec.id } }, [
    el('h3', { class: 'settings-section-title', 'data-i18n': spec.key, text: tx(spec.key, spec.text) }),
    ...children,
  ]);
  if (spec.external) node.hidden = true;
  return node;
}

const CONTENT = {
  language: () => [
    row(label('set-locale', 'settings.language_label', 'Interface language'),
      el('select', { id: 'set-locale' }, [option('en', null, 'English'), option('fr', null, 'Français')])),
  ],
  'cloud-guard': () => [
    el('div', { class: 'settings-row settings-row-stack' }, [
      el('button', { type: 'button', id: 'btn-cloud-destroy-guard', class: 'btn settings-guard-btn' }),
      el('p', { id: 'cloud-destroy-guard-status', class: 'settings-hint' }),
    ]),
  ],
  privacy: () => [el('div', { id: 'privacy-settings', class: 'settings-slot' })],
  modules: () => [el('div', { id: 'modules-settings', class: 'settings-slot' })],
  lite: () => [],
  memory: () => [],
  plugins: () => [el('div', { id: 'plugins-settings', class: 'settings-slot' })],
  voice: () => [el('div', { id: 'voice-settings', class: 'settings-slot' })],
  font: () => [
    row(label('set-font-size', 'settings.font_size', 'Font size'), slider('set-font-size', 10, 24, 1)),
    row(label('font-picker-trigger', 'settings.font_family', 'Font family'), [
      el('div', { class: 'font-picker' }, [
        el('button', { type: 'button', id: 'font-picker-trigger', class: 'font-picker-trigger', 'aria-haspopup': 'listbox', 'aria-expanded': 'false' }, [
          el('span', { class: 'font-picker-name' }),
          el('i', { class: 'icon-chevron-down', 'aria-hidden': 'true' }),
        ]),
        el('div', { id: 'font-picker-pop', class: 'font-picker-pop', role: 'listbox', hidden: true }),
        el('select', { id: 'set-font-family', hidden: true, tabIndex: -1, 'aria-hidden': 'true' },
          FONT_FAMILIES.map((f) => option(f.value, null, f.label))),
      ]),
    ]),
  ],
  preview: () => [
    el('div', { id: 'live-preview', class: 'live-preview', 'aria-hidden': 'true' }, [
      el('div', { class: 'live-preview-bar' }, [
        el('span', { class: 'lp-dot lp-red' }), el('span', { class: 'lp-dot lp-amber' }), el('span', { class: 'lp-dot lp-green' }),
        el('span', { class: 'live-preview-title', text: '~/projects/quenkdesk' }),
      ]),
      el('div', { class: 'live-preview-body' }, [
        el('div', {}, [el('span', { class: 'lp-prompt', text: '❯ ' }), 'git status']),
        el('div', { text: 'On branch main' }),
        el('div', { text: 'nothing to commit, working tree clean' }),
        el('div', {}, [el('span', { class: 'lp-prompt', text: '❯ ' }), 'npm test']),
        el('div', {}, [el('span', { class: 'lp-accent', text: '✓ 18/18 tests pass' })]),
        el('div', {}, [el('span', { class: 'lp-prompt', text: '❯ ' }), 'claude ', el('span', { class: 'lp-accent', text: '"explain"' }), ' ', el('span', { class: 'lp-cursor' })]),
      ]),
    ]),
  ],
  theme: () => [
    row(label('set-theme-preset', 'settings.theme_preset_label', 'Terminal theme'), el('select', { id: 'set-theme-preset' })),
    el('div', { id: 'theme-swatches', class: 'theme-swatches', role: 'group' }),
  ],
  agents: () => [
    el('div', { class: 'settings-row settings-row-check' }, [
      el('label', { class: 'settings-check' }, [
        el('input', { type: 'checkbox', id: 'set-agent-themes-enabled' }),
        txt('span', 'settings.agent_themes_enable', 'Give each AI agent its own terminal theme'),
      ]),
    ]),
    row(label('set-agent-vendor', 'settings.agent_label', 'Agent'),
      el('select', { id: 'set-agent-vendor' }, AGENT_VENDORS.map((v) => option(v.key, null, v.label)))),
    row(label('set-agent-preset', 'settings.agent_preset_label', 'Theme'), el('select', { id: 'set-agent-preset' })),
    colourPair('set-agent-bg', 'settings.color_background', 'Background'),
    colourPair('set-agent-fg', 'settings.color_foreground', 'Foreground'),
    colourPair('set-agent-cursor', 'settings.color_cursor', 'Cursor'),
    el('div', { class: 'settings-row settings-row-end' }, [
      el('p', { id: 'agent-theme-hint', class: 'settings-hint' }),
      el('button', { type: 'button', id: 'btn-agent-theme-reset', class: 'btn btn-ghost', 'data-i18n': 'settings.btn_reset_agent', text: tx('settings.btn_reset_agent', 'Reset agent') }),
    ]),
  ],
  window: () => [
    row(label('set-transparency', 'settings.opacity_label', 'Transparency'), slider('set-transparency', 0, 80, 1)),
    row(label('set-blur', 'settings.blur_label', 'Blur'), slider('set-blur', 0, 40, 1)),
  ],
  colors: () => [
    row(label('set-contrast', 'settings.contrast_label', 'Minimum contrast'), slider('set-contrast', 1, 7, 0.5)),
    colourPair('set-bg-color', 'settings.color_background', 'Background'),
    colourPair('set-fg-color', 'settings.color_foreground', 'Foreground'),
    colourPair('set-cursor-color', 'settings.color_cursor', 'Cursor'),
  ],
  'bg-image': () => [
    el('div', { class: 'settings-row bg-image-row' }, [
      el('div', { id: 'bg-preview', class: 'bg-preview' }, [txt('span', 'settings.bg_none', 'No image', { class: 'bg-preview-empty' })]),
      el('div', { class: 'bg-image-actions' }, [
        el('button', { type: 'button', id: 'btn-bg-image', class: 'btn' }, [
          el('i', { class: 'icon-image-up', 'aria-hidden': 'true' }),
          txt('span', 'settings.btn_choose_image', 'Choose Image'),
        ]),
        el('button', { type: 'button', id: 'btn-bg-image-clear', class: 'btn btn-ghost', 'data-i18n': 'settings.btn_clear', text: tx('settings.btn_clear', 'Clear') }),
        el('input', { type: 'file', id: 'bg-image-input', accept: 'image/*', hidden: true }),
      ]),
    ]),
    row(label('set-bg-size', 'settings.bg_size_label', 'Size'), select('set-bg-size', BG_SIZE_OPTIONS)),
    row(label('set-bg-position', 'settings.bg_position_label', 'Position'), select('set-bg-position', BG_POSITION_OPTIONS)),
    row(label('set-bg-repeat', 'settings.bg_repeat_label', 'Repeat'), select('set-bg-repeat', BG_REPEAT_OPTIONS)),
    row(label('set-bg-opacity', 'settings.bg_opacity_label', 'Image strength'), slider('set-bg-opacity', 0, 100, 1)),
  ],
  sharing: () => [
    txt('p', 'settings.sharing_hint', 'Where the arena\'s platform buttons send you, and the site named in captions and on the reveal\'s closing card. Only https addresses; leave a field empty for its default.', { class: 'settings-hint' }),
    ...SHARING_FIELDS.map((f) => row(label(f.id, f.key, f.text), [
      el('input', {
        type: 'text', id: f.id, class: 'settings-share-input', dataset: { field: f.field },
        spellcheck: false, autocomplete: 'off', maxLength: 512, 'aria-label': tx(f.key, f.text),
        attrs: { inputmode: f.field === 'channel' ? 'text' : 'url' },
      }),
    ])),
  ],
  usage: () => [
    txt('p', 'settings.usage_community_intro', 'Limits come from what the official CLIs show: the Claude usage panel, the Codex status panel and the rate limits Codex writes to its own session logs. Unless you turn on Live quota refresh below, Quenkdesk makes no quota calls of its own.', { class: 'settings-hint' }),
    el('div', { id: 'cu-settings-rows', class: 'settings-slot' }),
  ],
  links: () => [
    el('div', { class: 'settings-links' }, USEFUL_LINKS.map((l) => el('a', {
      class: 'settings-link-card', href: l.url, rel: 'noopener noreferrer', target: '_blank', dataset: { url: l.url },
    }, [
      el('span', { class: 'settings-link-name', text: l.name }),
      txt('span', l.key, l.text, { class: 'settings-link-desc' }),
    ]))),
  ],
  reset: () => [
    el('div', { class: 'settings-row settings-row-buttons' }, [
      el('button', { type: 'button', id: 'btn-fix-terminal-colors', class: 'btn', 'data-i18n': 'settings.btn_fix_colors', text: tx('settings.btn_fix_colors', 'Fix terminal colors') }),
      el('button', { type: 'button', id: 'btn-reset-settings', class: 'btn btn-danger', 'data-i18n': 'settings.btn_reset_all', text: tx('settings.btn_reset_all', 'Reset All Settings') }),
    ]),
  ],
};

// Builds every section into body (once); returns the body.
export function buildSettingsSections(body) {
  if (!body || body.querySelector('.settings-section')) return body;
  for (const spec of SECTIONS) body.appendChild(section(spec, CONTENT[spec.id]()));
  return body;
}
