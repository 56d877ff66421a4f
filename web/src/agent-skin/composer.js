// The view's composer: the prompt box, its send / stop button, the
// bubbles of prompts on their way, attachments (picked, pasted, dropped)
// and dictated text; and the log's scrolling to its newest message.
import { el } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';
import { sendButtonMode, isImageFile, extTag, lastSegment } from './logic.js';
import { lateBound } from './state.js';

const FOLLOW_PX = 80;

// The log follows its newest message until the user scrolls up; "Latest"
// brings it back.
export function createScroll(ctx) {
  const { st, win, log } = ctx;
  const { latest } = ctx.dom;
  const nearBottom = () => log.scrollHeight - log.scrollTop - log.clientHeight <= FOLLOW_PX;
  let autoScrollAt = 0;
  const toBottom = () => { autoScrollAt = Date.now(); log.scrollTop = log.scrollHeight; };
  log.addEventListener('scroll', () => {
    if (Date.now() - autoScrollAt < 150) return;
    st.following = nearBottom();
    latest.hidden = st.following;
  });
  latest.addEventListener('click', () => { st.following = true; latest.hidden = true; toBottom(); });
  if (typeof win.ResizeObserver === 'function') {
    new win.ResizeObserver(() => { if (st.following && st.open) toBottom(); }).observe(log);
  }
  return { toBottom };
}

export function createComposer(ctx) {
  const { st, win, call, maskText, pendingBox } = ctx;
  const { input, btnSend, btnMic } = ctx.dom;
  const { act, post, tabPath, kick, drawChips, toBottom, applyLive } = lateBound(ctx);
  function drawPending() {
    pendingBox.textContent = '';
    for (const p of st.pending) {
      pendingBox.appendChild(el('div', { class: 'as-pending' }, [
        el('div', { class: 'as-pending-head', text: tr('agentskin.sending', 'sending…') }),
        p.text ? el('div', { class: 'as-prompt', text: maskText(p.text) }) : null,
        p.images.length ? el('div', { class: 'as-prompt-media' }, p.images.map((src) => el('img', { class: 'as-pimg', src, alt: '' }))) : null,
      ]));
    }
    pendingBox.hidden = !st.pending.length;
  }

  // ---------- composer ----------
  function autoGrow() {
    input.style.height = 'auto';
    const max = Math.round(win.innerHeight * 0.4);
    input.style.height = `${Math.min(max, input.scrollHeight)}px`;
  }

  const isBusy = () => Boolean(st.live && st.live.state === 'busy');

  function updateSend() {
    const busy = isBusy();
    const mode = sendButtonMode({ busy, text: input.value, uploading: st.uploads > 0, attachments: st.attachments.length });
    btnSend.dataset.mode = mode;
    const label = btnSend.querySelector('.as-send-text');
    if (mode === 'stop') {
      label.textContent = tr('agentskin.stop', 'Stop');
      btnSend.title = tr('agentskin.stop_title', 'Stop the agent (Esc in the terminal)');
      btnSend.disabled = false;
    } else {
      label.textContent = tr('agentskin.send', 'Send');
      btnSend.title = mode === 'queue' ? tr('agentskin.queue_title', 'Send now — it is read while the agent works') : tr('agentskin.send_title', 'Send (Enter)');
      btnSend.disabled = mode === 'disabled' || st.uploads > 0;
    }
    if (st.tab) st.drafts.set(st.tab, input.value);
  }

  async function send() {
    const text = input.value.trim();
    const atts = st.attachments.filter((a) => a.path);
    if ((!text && !atts.length) || !st.tab || st.uploads > 0) return false;
    const tab = st.tab;
    const saved = { value: input.value, attachments: st.attachments.slice() };
    const bubble = { text, at: Date.now(), images: atts.filter((a) => a.thumb).map((a) => a.thumb) };
    st.pending.push(bubble);
    drawPending();
    input.value = '';
    st.attachments = [];
    st.drafts.delete(tab);
    drawChips();
    autoGrow();
    updateSend();
    st.following = true;
    toBottom();
    const r = await post(tabPath(tab, 'send'), { text, files: atts.map((a) => a.path) });
    if (tab !== st.tab) return Boolean(r && r.ok);
    if (r && r.ok) { kick(); return true; }
    st.pending = st.pending.filter((p) => p !== bubble);
    drawPending();
    if (!input.value) input.value = saved.value;
    st.attachments = saved.attachments.concat(st.attachments);
    drawChips();
    autoGrow();
    if (r && r.live) applyLive(r.live);
    updateSend();
    if (r && r.error) call('toast', String(r.error));
    return false;
  }

  function stop() {
    act('key', { key: 'interrupt' }, 300);
  }

  btnSend.addEventListener('click', () => {
    if (btnSend.dataset.mode === 'stop') stop(); else send();
    input.focus();
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing && e.keyCode !== 229) {
      e.preventDefault();
      send();
    }
  });
  input.addEventListener('input', () => { autoGrow(); updateSend(); });
  btnMic.addEventListener('click', () => call('onVoice'));
  function insertText(text) {
    const s = String(text ?? '');
    if (!s) return;
    const start = input.selectionStart ?? input.value.length;
    const end = input.selectionEnd ?? input.value.length;
    input.value = input.value.slice(0, start) + s + input.value.slice(end);
    input.selectionStart = input.selectionEnd = start + s.length;
    autoGrow();
    updateSend();
  }
  return { drawPending, autoGrow, isBusy, updateSend, send, stop, insertText };
}

export function createAttachments(ctx) {
  const { st, win, opts, maskText } = ctx;
  const { root, input, chips, fileInput, btnAttach } = ctx.dom;
  const { post, updateSend } = lateBound(ctx);
  let attachSeq = 0;
  function drawChips() {
    chips.textContent = '';
    for (const a of st.attachments) {
      const name = maskText(a.name);
      chips.appendChild(el('div', { class: ['as-att', a.path ? '' : 'uploading'], title: a.path ? maskText(a.path) : name }, [
        a.thumb ? el('img', { class: 'as-att-thumb', src: a.thumb, alt: '' }) : el('span', { class: 'as-att-ext', text: extTag(name) || '…' }),
        el('span', { class: 'as-att-name', text: name }),
        el('button', {
          type: 'button', class: 'as-att-x', title: tr('agentskin.remove', 'Remove'), attrs: { 'aria-label': tr('agentskin.remove', 'Remove') }, text: '×',
          on: { click: () => { st.attachments = st.attachments.filter((x) => x !== a); drawChips(); updateSend(); } },
        }),
      ]));
    }
    chips.hidden = !st.attachments.length;
  }

  const readBase64 = (file) => new Promise((resolve, reject) => {
    const fr = new win.FileReader();
    fr.onload = () => resolve(String(fr.result || '').replace(/^data:[^,]*,/, ''));
    fr.onerror = () => reject(fr.error);
    fr.readAsDataURL(file);
  });

  let uploadChain = Promise.resolve();
  function attachFiles(files) {
    const list = Array.from(files || []).filter(Boolean);
    const tab = st.tab;
    for (const file of list) {
      const name = file.name || 'pasted image.png';
      const image = isImageFile(name, file.type);
      const a = { id: ++attachSeq, name, path: null, thumb: image && win.URL ? win.URL.createObjectURL(file) : '' };
      st.attachments.push(a);
      st.uploads += 1;
      uploadChain = uploadChain.then(async () => {
        let r = null;
        try {
          const data = await readBase64(file);
          r = await post('/api/skin/upload', { name, mimeType: file.type || 'application/octet-stream', data });
        } catch { r = null; }
        st.uploads -= 1;
        if (r && r.ok && r.path) a.path = String(r.path);
        else st.attachments = st.attachments.filter((x) => x !== a);
        if (tab === st.tab) { drawChips(); updateSend(); }
      });
    }
    drawChips();
    updateSend();
  }

  function attachPaths(paths) {
    for (const p of Array.isArray(paths) ? paths : []) {
      const path = String(p || '');
      if (!path || st.attachments.some((a) => a.path === path)) continue;
      const name = lastSegment(path) || path;
      st.attachments.push({ id: ++attachSeq, name, path, thumb: isImageFile(name) && typeof opts.imageUrl === 'function' ? opts.imageUrl(path) : '' });
    }
    drawChips();
    updateSend();
    input.focus();
  }

  btnAttach.addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', () => { attachFiles(fileInput.files); fileInput.value = ''; });
  input.addEventListener('paste', (e) => {
    const files = e.clipboardData ? Array.from(e.clipboardData.files || []) : [];
    if (!files.length) return;
    e.preventDefault();
    attachFiles(files);
  });
  let dragDepth = 0;
  root.addEventListener('dragenter', (e) => { if (e.dataTransfer && Array.from(e.dataTransfer.types || []).includes('Files')) { dragDepth += 1; root.classList.add('dragging'); } });
  root.addEventListener('dragleave', () => { dragDepth = Math.max(0, dragDepth - 1); if (!dragDepth) root.classList.remove('dragging'); });
  root.addEventListener('dragover', (e) => { if (root.classList.contains('dragging')) e.preventDefault(); });
  root.addEventListener('drop', (e) => {
    dragDepth = 0;
    root.classList.remove('dragging');
    const files = e.dataTransfer ? Array.from(e.dataTransfer.files || []) : [];
    if (!files.length) return;
    e.preventDefault();
    e.stopPropagation();
    const withPath = files.filter((f) => f.path);
    if (withPath.length) attachPaths(withPath.map((f) => f.path));
    attachFiles(files.filter((f) => !f.path));
  });
  return { drawChips, attachFiles, attachPaths };
}
