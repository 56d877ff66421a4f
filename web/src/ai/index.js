// The AI drawer: a chat beside the terminal that sees the active tab's
// screen and proposes commands the user approves one by one. Three back
// ends (the unified providers, Codex, the local model server), all reached
// through the sidecar. Started once by the boot step "panels" with its
// services in `deps`:
//   { win, fetch (the sidecar's), t, toast, screenRows() (the active
//     terminal's visible rows), typeIntoActive(text), tabs ({ getTabs,
//     getActiveTabId }), focusTerminal(), refit(), setInputActions,
//     publish(record), addMedia(path), interval(fn, ms, opts) }
// The drawer's microphone is the dictation feature's: pressing it
// dispatches "quenk:ai-mic" { input, send(text), handled } on the window
// (the listener sets handled); closing the drawer dispatches it with
// { stop: true }.
import { installStyleSheet } from '../core/dom.js';
import drawerCss from '../../styles/ai.css';
import { buildDrawer } from './view.js';
import { createBubbles } from './bubbles.js';
import { createChat } from './chat.js';
import { createPickers, PERMISSION_MODES } from './pickers.js';
import { renderSetupSteps } from './setup.js';
import { meter, tokenCount, savedHistory, historyView, screenForContext, systemPrompt, DEFAULT_WINDOW } from './logic.js';
import { createAttachments } from './attachments.js';

const STATUS_MS = 30000;

function createStore(win) {
  return {
    get(k) { try { return win.localStorage.getItem(k); } catch { return null; } },
    set(k, v) { try { win.localStorage.setItem(k, v); } catch { /* storage full or off */ } },
  };
}

function loadState(store) {
  let messages = [];
  try { messages = JSON.parse(store.get('zq-ai-chat') || '[]'); } catch { messages = []; }
  const backend = store.get('zq-ai-provider');
  const mode = store.get('zq-ai-permission-mode');
  return {
    backend: backend === 'codex' || backend === 'pi-ai' ? backend : 'ollama',
    providers: [], piProviderRecord: null, piModels: [], piModel: null,
    localModel: store.get('zq-ai-model') || 'gemma4:e2b',
    think: store.get('zq-ai-think') === '1',
    permissionMode: mode === 'auto-review' ? mode : 'default',
    projectScope: store.get('zq-ai-project-scope') || 'active',
    messages: Array.isArray(messages) ? messages.slice(-20) : [],
    attachments: [], info: null, contextWindow: DEFAULT_WINDOW, codex: null,
  };
}

let drawer = null;

export function startAiDrawer(deps) {
  if (drawer) return drawer;
  const { win, t } = deps;
  const doc = win.document;
  if (!doc.getElementById('ai-panel')) return null;
  installStyleSheet('quenk-ai-css', drawerCss);
  const store = createStore(win);
  const state = loadState(store);
  const ui = buildDrawer(doc, t);
  const ctx = { doc, ui, t, state, deps, store };

  ctx.getJson = async (path) => {
    try {
      const res = await deps.fetch(path);
      if (!res || !res.ok) return null;
      return await res.json();
    } catch { return null; }
  };
  ctx.save = () => store.set('zq-ai-chat', savedHistory(state.messages));
  ctx.systemPrompt = () => systemPrompt(state.info);
  ctx.screen = () => screenForContext(deps.screenRows());
  ctx.updateMeter = () => {
    const m = meter(tokenCount(ctx.systemPrompt(), state.messages), state.contextWindow);
    ui.ctx.textContent = m.text;
    ui.ctx.className = `ai-ctx ${m.cls}`.trim();
    ui.ctx.title = t('ai.ctx_title', '~{used} tokens used of {window} context window', { used: m.used, window: m.window });
  };
  ctx.readContextWindow = async () => {
    const j = state.localModel ? await ctx.getJson(`/api/ai/local/show?model=${encodeURIComponent(state.localModel)}`) : null;
    state.contextWindow = (j && j.contextWindow) || DEFAULT_WINDOW;
    ctx.updateMeter();
  };
  ctx.projectTabs = () => {
    const home = (state.info && state.info.home) || '';
    return (deps.tabs.getTabs() || []).filter((tab) => tab && !tab.probe && !tab.hidden).map((tab) => {
      const cwd = String(tab.cwd || '');
      const base = cwd === home ? '~' : cwd.split('/').filter(Boolean).pop() || '';
      return { id: tab.id, title: String(tab.title || ''), cwd, label: base || String(tab.title || '') };
    });
  };
  ctx.workingDirectory = () => {
    if (state.projectScope === 'none') return undefined;
    const id = state.projectScope === 'active' ? deps.tabs.getActiveTabId() : state.projectScope;
    const tab = (deps.tabs.getTabs() || []).find((x) => x.id === id);
    return tab && tab.cwd ? tab.cwd : undefined;
  };
  ctx.clearAttachments = () => { state.attachments = []; renderAttachments(); };
  ctx.restoreAttachments = (list) => { state.attachments = list.slice(); renderAttachments(); };

  const bubbles = createBubbles({
    doc, ui, t,
    cardDeps: {
      t,
      run: (bytes) => { deps.typeIntoActive(bytes); chat.analyzeLater(); },
      create: async (task) => {
        const res = await deps.fetch('/api/tasks', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ title: task.title, notes: task.notes, durationMs: (task.durationMin || 0) * 60000 }) });
        if (!res || !res.ok) return false;
        try { return !!(await res.json()).ok; } catch { return false; }
      },
    },
  });
  ui.userBubble = bubbles.userBubble;
  ui.replyBubble = bubbles.replyBubble;
  ui.setBusy = (busy) => {
    ui.send.classList.toggle('is-stop', busy);
    ui.send.textContent = busy ? t('ai.btn_stop', 'Stop') : t('ai.btn_send', 'Send');
    ui.send.title = busy ? t('ai.btn_stop', 'Stop') : '';
  };
  const chat = createChat(ctx);
  const pickers = createPickers(ctx);

  const { renderAttachments, attachFile } = createAttachments(ctx, () => { if (!isOpen()) open(); });

  const isOpen = () => ui.panel.classList.contains('open');
  function open() {
    ui.panel.classList.add('open');
    doc.body.classList.add('ai-open');
    ui.input.focus();
    refreshStatus();
    pickers.renderPermission();
    pickers.renderProjects();
    deps.refit();
    store.set('zq-ai-open', '1');
  }
  function close() {
    if (!isOpen()) return;
    ui.panel.classList.remove('open');
    doc.body.classList.remove('ai-open');
    win.dispatchEvent(new win.CustomEvent('quenk:ai-mic', { detail: { stop: true } }));
    win.dispatchEvent(new win.CustomEvent('quenk:panel-closed', { detail: { panel: 'ai' } }));
    deps.focusTerminal();
    deps.refit();
    store.set('zq-ai-open', '0');
  }
  const toggle = () => (isOpen() ? close() : open());

  function setBackend(backend, byUser) {
    state.backend = backend;
    if (byUser || backend !== 'ollama' || store.get('zq-ai-provider') !== 'codex') store.set('zq-ai-provider', backend);
    const codex = backend === 'codex';
    ui.badge.textContent = codex ? 'CODEX' : t('ai.badge_local', 'LOCAL');
    ui.picker.hidden = codex;
    ui.think.hidden = codex;
    for (const x of ui.panel.querySelectorAll('.ai-codex-only')) x.hidden = !codex;
    ui.input.placeholder = codex ? t('ai.placeholder_codex', 'Ask Codex anything. @ to use plugins or mention files') : t('ai.placeholder_ask', 'Ask anything...');
    for (const b of ui.switcher.querySelectorAll('.ai-provider-btn')) b.classList.toggle('active', b.dataset.provider === (codex ? 'codex' : 'ollama'));
    pickers.renderModelCurrent();
  }
  ctx.setBackend = setBackend;

  function setDot(cls, title) {
    const dot = doc.getElementById('ai-dot');
    if (!dot) return;
    dot.className = `ai-dot ${cls}`;
    dot.title = title;
  }

  async function refreshCodex() {
    state.codex = await ctx.getJson('/api/ai/codex/status');
    const b = ui.switcher.querySelector('[data-provider="codex"]');
    const s = state.codex;
    const unavailable = !s || !s.available;
    b.classList.toggle('unavailable', unavailable);
    if (!unavailable) b.title = t('ai.codex_tip', 'OpenAI Codex — runs the official Codex CLI');
    else if (s && s.installed) b.title = t('ai.codex_tip_sign_in', 'Codex CLI installed but not signed in — click to sign in');
    else b.title = t('ai.codex_tip_install', 'Codex CLI not installed — click to install');
  }

  async function refreshStatus() {
    if (state.backend === 'pi-ai' && state.piProviderRecord) {
      const p = state.piProviderRecord;
      ui.setup.hidden = p.authState === 'ready';
      setDot(p.authState === 'ready' ? 'online' : 'no-model', `${p.label} — ${p.authState}`);
      ctx.updateMeter();
      return;
    }
    const st = await ctx.getJson('/api/ai/status');
    if (st && st.running && Array.isArray(st.models) && st.models.length) {
      const names = st.models.map((m) => m.name);
      if (!names.includes(state.localModel)) state.localModel = names[0];
      ui.setup.hidden = true;
      setDot('online', t('ai.ready', 'AI ready — {model}', { model: state.localModel }));
      pickers.renderModelCurrent();
      await ctx.readContextWindow();
    } else if (st && st.running) {
      ui.modelCurrent.textContent = t('ai.no_models', 'No models');
      ui.setup.hidden = false;
      setDot('no-model', t('ai.running_no_models', 'Ollama running — no models pulled'));
    } else {
      ui.modelCurrent.textContent = t('ai.ollama_offline', 'Ollama offline');
      ui.setup.hidden = false;
      setDot('offline', t('ai.not_running', 'Ollama not running'));
    }
    if (!ui.setup.hidden) renderSetupSteps({ doc, ui, t, state, st, deps });
  }
  ctx.refreshStatus = refreshStatus;

  wire({ ctx, chat, pickers, open, close, toggle, isOpen, attachFile, refreshCodex, setBackend });
  setBackend(state.backend, false);
  pickers.renderPermission();
  pickers.renderProjectLabel();
  ui.think.textContent = state.think ? t('ai.think', 'Think') : t('ai.fast', 'Fast');
  ui.think.classList.toggle('thinking', state.think);
  showWelcome(ctx);
  ctx.updateMeter();
  deps.publish({ __quenkPiAi: { provider: () => (state.backend === 'pi-ai' && state.piProviderRecord ? state.piProviderRecord.id : null), model: () => (state.backend === 'pi-ai' ? state.piModel : state.localModel) } });
  ctx.getJson('/api/info').then((info) => { state.info = info; ctx.updateMeter(); });
  pickers.loadProviders().then(() => refreshStatus());
  refreshCodex();
  deps.interval(() => { if (isOpen() || doc.hasFocus()) refreshStatus(); }, STATUS_MS, { name: 'ai-status' });
  win.setTimeout(() => restoreHistory(ctx), 500);
  if (store.get('zq-ai-open') === '1') win.setTimeout(open, 300);
  drawer = { open, close, toggle, isOpen, send: (text) => chat.send(text) };
  return drawer;
}

function showWelcome({ doc, ui, t }) {
  ui.messages.textContent = '';
  const w = doc.createElement('div');
  w.className = 'ai-welcome';
  w.textContent = t('ai.welcome', 'Ask about the terminal: the screen of the active tab goes with your question. Proposed commands run only when you approve them.');
  ui.messages.appendChild(w);
}

function restoreHistory(ctx) {
  for (const m of ctx.state.messages) {
    const v = historyView(m);
    if (!v) continue;
    if (v.role === 'user') ctx.ui.userBubble(v.text);
    else ctx.ui.replyBubble().setText(v.text);
  }
  ctx.updateMeter();
}

function wire({ ctx, chat, pickers, open, close, toggle, isOpen, attachFile, refreshCodex, setBackend }) {
  const { doc, ui, t, state, deps, store } = ctx;
  const win = deps.win;
  const btn = doc.getElementById('btn-ai');
  if (btn) btn.addEventListener('click', toggle);
  deps.setInputActions({ toggleAiDrawer: toggle });
  ui.close.addEventListener('click', close);
  ui.closeBar.addEventListener('click', close);
  ui.send.addEventListener('click', () => { if (chat.busy()) chat.abort(); else chat.send(); });
  ui.input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) { e.preventDefault(); chat.send(); } else if (e.key === 'Escape') {
      e.preventDefault();
      if (chat.busy()) chat.abort(); else close();
    }
  });
  ui.panel.addEventListener('keydown', (e) => { if (e.key === 'Escape' && e.target !== ui.input) close(); });
  ui.input.addEventListener('paste', (e) => {
    const files = [...((e.clipboardData && e.clipboardData.files) || [])];
    const text = e.clipboardData ? e.clipboardData.getData('text/plain') : '';
    if (files.length && files.every((f) => f.type.startsWith('image/')) && !text) { e.preventDefault(); files.forEach(attachFile); }
  });
  ui.attach.addEventListener('click', () => ui.file.click());
  ui.file.addEventListener('change', () => { [...ui.file.files].forEach(attachFile); ui.file.value = ''; });
  // Dictation answers by setting detail.handled; without it there is no
  // recognizer in this page.
  ui.mic.addEventListener('click', () => {
    const detail = { input: ui.input, send: (text) => chat.send(text), handled: false };
    win.dispatchEvent(new win.CustomEvent('quenk:ai-mic', { detail }));
    if (!detail.handled) deps.toast(t('ai.mic_unavailable', 'Speech recognition unavailable'));
  });
  ui.clear.addEventListener('click', () => {
    state.messages = [];
    ctx.save();
    ctx.clearAttachments();
    showWelcome(ctx);
    ctx.updateMeter();
  });
  ui.think.addEventListener('click', () => {
    state.think = !state.think;
    store.set('zq-ai-think', state.think ? '1' : '0');
    ui.think.textContent = state.think ? t('ai.think', 'Think') : t('ai.fast', 'Fast');
    ui.think.classList.toggle('thinking', state.think);
    deps.toast(state.think ? t('ai.think_on', 'Thinking enabled — slower but deeper reasoning') : t('ai.think_off', 'Fast mode — quick responses'));
  });
  const dropdown = (button, menu, fill) => button.addEventListener('click', async (e) => {
    e.stopPropagation();
    const show = menu.hidden;
    for (const m of ui.panel.querySelectorAll('.ai-dropdown')) m.hidden = true;
    if (show) { await fill(); menu.hidden = false; }
  });
  dropdown(ui.chip.querySelector('.ai-chip-btn'), ui.chipDrop, async () => { await pickers.loadProviders(); });
  dropdown(ui.modelCurrent, ui.modelDrop, () => (state.backend === 'pi-ai' ? pickers.renderPiModels() : pickers.renderLocalModels()));
  dropdown(ui.permBtn, ui.permMenu, () => pickers.renderPermission());
  dropdown(ui.projBtn, ui.projMenu, () => pickers.renderProjects());
  doc.addEventListener('click', (e) => {
    if (!ui.panel.contains(e.target)) return;
    if (!e.target.closest('.ai-dropdown')) for (const m of ui.panel.querySelectorAll('.ai-dropdown')) m.hidden = true;
  });
  for (const b of ui.switcher.querySelectorAll('.ai-provider-btn')) {
    b.addEventListener('click', async () => {
      if (b.dataset.provider === 'codex') {
        await refreshCodex();
        setBackend('codex', true);
        if (!state.codex || !state.codex.available) showCodexCard(ctx, refreshCodex);
      } else {
        const local = state.providers.find((p) => p.id === 'ollama');
        if (local) await pickers.selectProvider(local, true); else setBackend('ollama', true);
        ctx.refreshStatus();
      }
    });
  }
  if (isOpen()) open();
  ctx.modeLabels = PERMISSION_MODES;
}

// The card shown when Codex cannot answer yet: a visible tab runs the
// install or sign-in command, then the status is checked every 3 s for at
// most 4 minutes.
function showCodexCard(ctx, refreshCodex) {
  const { doc, ui, t, state, deps } = ctx;
  const s = state.codex || {};
  const card = doc.createElement('div');
  card.className = 'ai-msg ai-assistant ai-codex-card';
  card.dataset.presenterDeny = '1';
  const title = doc.createElement('strong');
  const note = doc.createElement('div');
  if (s.installed) {
    title.textContent = t('ai.codex_sign_in_title', 'Sign in to Codex');
    note.textContent = t('ai.codex_sign_in_note', 'A new tab will run `codex login`.');
  } else {
    title.textContent = t('ai.codex_install_title', 'Codex CLI not installed');
    note.textContent = t('ai.codex_install_note', 'A new tab will run: {cmd}', { cmd: s.installCmd || 'npm i -g @openai/codex && codex login' });
  }
  const go = doc.createElement('button');
  go.type = 'button';
  go.className = 'btn btn-primary';
  go.textContent = s.installed ? t('ai.codex_sign_in_now', 'Sign in now') : t('ai.codex_install_btn', 'Install Codex CLI');
  card.append(title, note, go);
  if (s.sdkInstallError) { const e = doc.createElement('div'); e.className = 'ai-error'; e.textContent = s.sdkInstallError; card.appendChild(e); }
  go.addEventListener('click', async () => {
    const res = await deps.fetch('/api/ai/codex/install-tab', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
    let j = null;
    try { j = res ? await res.json() : null; } catch { j = null; }
    if (!j || !j.ok) { deps.toast(t('ai.install_failed', 'Install failed: {message}', { message: (j && j.error) || '' }), 4000); return; }
    go.disabled = true;
    go.textContent = t('ai.codex_watch', 'Watch the tab — checking…');
    const until = Date.now() + 4 * 60000;
    const tick = async () => {
      await refreshCodex();
      if (state.codex && state.codex.available) { deps.toast(t('ai.codex_ready', '✓ Codex ready — assistant unblocked')); card.remove(); return; }
      if (Date.now() < until) deps.win.setTimeout(tick, 3000);
    };
    deps.win.setTimeout(tick, 3000);
  });
  ui.messages.appendChild(card);
}
