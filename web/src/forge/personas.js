// Workspace personas on the toolbar: the profile chosen in the onboarding
// decides which tools show first (body class persona-<id>; the style sheet
// hides the rest behind "more"), the "more" button reveals the optional
// tools, and the live preview takes the persona's defaults.
//
// deps: { doc, win, t, toast, storage, profileIds() -> valid ids,
//         currentProfile() -> stored id, runCommand(id, ...args) (a plug-in
//         command; rejects when absent) }

export const EXPANDED_KEY = 'quenk_toolbar_expanded_v1';
export const PERSONAS = {
  cloud: { key: 'personas.cloud', label: 'Core + Cloud' },
  mobile: { key: 'personas.mobile', label: 'Mobile development', preview: { source: 'ios', mode: 'view' } },
  'ai-engineer': { key: 'personas.ai_engineer', label: 'AI engineer' },
  web: { key: 'personas.web', label: 'Web development', preview: { source: 'web', mode: 'view', url: 'http://localhost:3000' } },
  all: { key: 'personas.all', label: 'Fully loaded' },
};
const ALIASES = { 'mobile-cloud': 'cloud', 'vibe-mobile': 'mobile', power: 'all' };
const CLASSES = ['cloud', 'mobile', 'ai-engineer', 'web', 'all', 'mobile-cloud', 'vibe-mobile', 'power'].map((id) => `persona-${id}`);
const WITH_MORE = ['cloud', 'mobile', 'ai-engineer', 'web'];
const PREVIEW_OPEN_DELAY_MS = 80;

// A stored or sent profile -> a persona id, or null.
export function normalisePersona(value, validIds) {
  const v = String(value ?? '').trim();
  if (!v) return 'all';
  const id = ALIASES[v] || v;
  return validIds.includes(id) && PERSONAS[id] ? id : null;
}

export function createPersonas(deps) {
  const { doc, win, t } = deps;
  let current = 'all';
  const label = (id) => t(PERSONAS[id].key, PERSONAS[id].label);
  const expanded = () => {
    try { return deps.storage.getItem(EXPANDED_KEY) === '1'; } catch { return false; }
  };
  const setExpanded = (on) => {
    try { if (on) deps.storage.setItem(EXPANDED_KEY, '1'); else deps.storage.removeItem(EXPANDED_KEY); } catch { /* no storage */ }
  };

  function apply(id, { previewDefaults = false, openPreview = false } = {}) {
    if (!id) return;
    current = id;
    doc.body.classList.remove(...CLASSES);
    doc.body.classList.add(`persona-${id}`);
    const open = expanded() && id !== 'all';
    doc.body.classList.toggle('persona-tools-expanded', open);
    const more = doc.getElementById('btn-toolbar-more');
    if (more) {
      more.hidden = !WITH_MORE.includes(id);
      more.classList.toggle('active', open);
      more.setAttribute('aria-pressed', open ? 'true' : 'false');
      more.title = open ? t('personas.hide_optional', 'Hide optional modules') : t('personas.show_optional', 'Show optional modules');
    }
    const chooser = doc.getElementById('btn-profile-onboarding');
    if (chooser) {
      chooser.title = id ? t('personas.button_title', 'Workspace profile: {label}', { label: label(id) }) : t('personas.choose', 'Choose workspace profile');
      chooser.classList.toggle('active', id !== 'all');
    }
    const preview = PERSONAS[id].preview;
    if (previewDefaults && preview) Promise.resolve().then(() => deps.runCommand('live-preview.applyProfileDefaults', preview)).catch(() => {});
    if (openPreview && preview) win.setTimeout(() => { Promise.resolve().then(() => deps.runCommand('live-preview.open')).catch(() => {}); }, PREVIEW_OPEN_DELAY_MS);
  }

  const fromProfile = (p) => normalisePersona(p, deps.profileIds());
  apply(fromProfile(deps.currentProfile()) || 'all');
  doc.getElementById('btn-toolbar-more')?.addEventListener('click', () => { setExpanded(!expanded()); apply(current); });
  doc.addEventListener('quenk:profile-change', (e) => {
    const id = fromProfile(e && e.detail ? e.detail.profile : '');
    if (!id) return;
    if (id !== 'all') setExpanded(false);
    apply(id, { previewDefaults: true, openPreview: true });
    deps.toast(t('personas.applied', '{label} profile applied', { label: label(id) }));
  });

  return {
    current: () => current,
    // The optional tools shown (a module tile's action asks for them).
    reveal() { setExpanded(true); apply(current); },
  };
}
