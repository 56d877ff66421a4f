// What the view draws from the sidecar's digest of the tab: the header, the
// live state line and its key hints, the choice tray, the plan, the shared
// conversation notice, and the log itself (apply).
import { el } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';
import { VENDOR_MARKS } from '../core/chat-marks.js';
import { vendorLook, headerModel, pillText, pillClass, traySignature, livePending } from './logic.js';
import { drawTray } from './tray.js';
import { lateBound } from './state.js';
import { vendorEntry } from '../core/vendors.js';

// How an agent shows its MCP servers (the registry's skin "mcp"): "panel",
// "terminal" (the list is read back from its screen), or none.
const mcpOf = (vendor) => {
  const v = vendorEntry(vendor);
  return (v && v.skin && v.skin.mcp) || null;
};

// How long a streamed reply stays once the agent's screen stopped showing
// it, while its record has not come yet.
const STREAM_KEEP_MS = 5000;

export function createLiveView(ctx) {
  const { st, doc, home } = ctx;
  const { titleEl, subEl, root, mark, input, pill, liveLine, hints, tray, plan, planPill } = ctx.dom;
  const { act, pressKeys, updateSend, showNotice, hideNotice } = lateBound(ctx);
  function drawHeader(digest) {
    const h = headerModel(digest, st.vendor, home);
    titleEl.textContent = h.title;
    subEl.textContent = h.sub;
    subEl.hidden = !h.sub;
    root.style.setProperty('--vendor', h.look.color || 'var(--text)');
    const svg = h.look.known ? VENDOR_MARKS[h.look.id] : '';
    if (mark.dataset.vendor !== (h.look.known ? h.look.id : '')) {
      mark.innerHTML = svg || '';
      mark.dataset.vendor = h.look.known ? h.look.id : '';
    }
    mark.hidden = !svg;
    input.placeholder = tr('agentskin.placeholder', 'Message {name}', { name: h.look.name });
  }

  function applyLive(live) {
    st.live = live && typeof live === 'object' ? live : null;
    const state = st.live ? st.live.state : null;
    pill.className = `as-pill as-pill-${pillClass(state || 'connecting')}`;
    pill.querySelector('.as-pill-text').textContent = pillText(state);
    pill.title = pillText(state);
    const busy = state === 'busy';
    liveLine.hidden = !busy;
    if (busy) {
      liveLine.textContent = String(st.live.status || '').trim()
        || tr('agentskin.working', '{name} is working…', { name: st.vendor ? vendorLook(st.vendor).name : tr('agentskin.the_agent_cap', 'The agent') });
    }
    drawHints(st.live && Array.isArray(st.live.hints) ? st.live.hints : []);
    drawMenu(st.live ? st.live.menu : null);
    updateSend();
  }

  function drawHints(list) {
    const sig = JSON.stringify(list);
    if (sig === st.hintsSig) return;
    st.hintsSig = sig;
    hints.textContent = '';
    for (const h of list) {
      if (!h || !h.keys) continue;
      const keys = String(h.keys);
      hints.appendChild(el('button', {
        type: 'button', class: 'as-hint-btn', title: tr('agentskin.press_keys', 'Press {keys} in the agent', { keys }),
        on: { click: () => act('keys', { seq: keys }, 250) },
      }, [el('kbd', { text: keys }), ` ${String(h.action || '')}`]));
    }
    hints.hidden = !hints.childElementCount;
  }

  function drawMenu(menu) {
    const m = menu && typeof menu === 'object' && Array.isArray(menu.options) ? menu : null;
    st.menu = m;
    const ask = st.lastDigest && st.lastDigest.bridge ? st.lastDigest.bridge.ask : null;
    const sig = m ? traySignature(m, ask) : '';
    if (sig === st.traySig) return;
    const wasOpen = !tray.hidden;
    st.traySig = sig;
    if (!m) { tray.hidden = true; tray.textContent = ''; return; }
    const { first } = drawTray(tray, m, {
      vendorName: st.vendor ? vendorLook(st.vendor).name : '',
      ask,
      now: Date.now(),
      act: (name, b, delay) => act(name, b, delay),
      keys: (dir, n) => pressKeys(dir, n),
    });
    tray.hidden = false;
    if (!wasOpen) {
      tray.classList.remove('as-in');
      void tray.offsetWidth;
      tray.classList.add('as-in');
      if (first && doc.activeElement !== input && root.contains(doc.activeElement)) first.focus({ preventScroll: true });
    }
  }

  // A digit picks that option; an option that asks for text opens its box.
  function pickDigit(d) {
    if (!st.menu) return false;
    const btn = tray.querySelector(`.as-opt[data-n="${d}"]`);
    if (btn) { btn.click(); return true; }
    const o = st.menu.options.find((x) => Number(x.n) === d);
    if (!o) return false;
    act('choose', { n: d }, 250);
    return true;
  }

  // ---------- plan ----------
  function drawPlan(todos) {
    const list = Array.isArray(todos) ? todos.filter((x) => x && x.text) : [];
    if (!list.length) { plan.hidden = true; planPill.hidden = true; root.classList.remove('as-has-plan'); return; }
    const done = list.filter((x) => x.status === 'completed').length;
    planPill.hidden = false;
    planPill.textContent = tr('agentskin.plan_pill', 'Plan {done}/{n}', { done, n: list.length });
    root.classList.add('as-has-plan');
    const sig = JSON.stringify(list);
    if (plan.dataset.sig === sig) return;
    plan.dataset.sig = sig;
    plan.textContent = '';
    plan.append(el('div', { class: 'as-plan-head' }, [
      el('span', { class: 'as-plan-title', text: tr('agentskin.plan', 'Plan') }),
      el('span', { class: 'as-plan-count', text: tr('agentskin.plan_count', '{done} of {n}', { done, n: list.length }) }),
    ]), el('ul', { class: 'as-plan-list' }, list.map((x) => el('li', { class: `as-todo as-todo-${String(x.status || 'pending').replace(/[^a-z_]/g, '')}` }, [
      el('span', { class: 'as-todo-mark', text: x.status === 'completed' ? '✓' : (x.status === 'in_progress' ? '●' : '○') }),
      el('span', { text: String(x.text) }),
    ]))));
    plan.hidden = false;
  }
  planPill.addEventListener('click', () => root.classList.toggle('as-plan-pop'));

  // ---------- shared conversation ----------
  function applyShared(list) {
    const shared = Array.isArray(list) ? list.filter((x) => x && x.id) : [];
    if (!shared.length) { st.sharedSig = ''; hideNotice('shared'); return; }
    const sig = JSON.stringify([st.tab, st.conversation, shared.map((x) => x.id)]);
    if (sig === st.sharedSig) return;
    st.sharedSig = sig;
    const titles = shared.map((x) => `“${String(x.title || x.id)}”`).join(', ');
    showNotice('shared', tr('agentskin.shared', 'This conversation is also open in {titles}. Both tabs show the same chat and both agents write to it; quit the agent in one of them, or /resume another conversation there.', { titles }), tr('agentskin.ok', 'OK'));
  }
  return { drawHeader, applyLive, pickDigit, drawPlan, applyShared };
}

export function createDigestApply(ctx) {
  const { st, chat, masked, remote, sidebar } = ctx;
  const { btnMcp } = ctx.dom;
  const { drawHeader, applyShared, applyLive, drawPlan, drawPending, toBottom } = lateBound(ctx);
  function emptyState(title, text) {
    chat.showEmpty(title, text);
    st.logEmpty = true;
  }

  function apply(tab, raw) {
    st.rawReply = raw;
    if (Array.isArray(raw.messages)) st.rawFull = raw;
    const d = masked(raw);
    if (d.ok === false) {
      emptyState(tr('agentskin.closed_title', 'This tab has closed'), tr('agentskin.closed_text', 'Open another agent tab, or switch back to the terminal.'));
      return;
    }
    st.lastDigest = d;
    st.vendor = d.agent || (d.live && d.live.vendor) || null;
    drawHeader(d);
    applyShared(d.sharedWith);
    applyLive(d.live);
    remote.apply(d.remote, st.vendor);
    btnMcp.hidden = !mcpOf(st.vendor);
    drawPlan(d.todos);
    chat.setStreaming(streamingText(d), { draw: false });
    if (Array.isArray(d.messages)) {
      st.version = d.version == null ? null : d.version;
      st.total = Number(d.total) || d.messages.length;
      st.conversation = d.conversation || null;
      if (raw.meta && raw.meta.title) sidebar.noteTitle(tab, String(raw.meta.title));
      chat.render(d);
      st.logEmpty = !d.messages.length;
      if (d.messages.length) {
        // A bubble holds the prompt as it was sent: it is matched against
        // the transcript's own text, not against what the masking shows.
        st.pending = livePending(st.pending, raw.messages, Date.now());
        drawPending();
      }
      if (st.following) toBottom();
    } else {
      chat.render({ bridge: d.bridge, turnChanges: d.turnChanges });
      const name = st.vendor ? vendorLook(st.vendor).name : tr('agentskin.the_agent', 'the agent');
      if (d.agent && d.transcript && st.logEmpty) {
        emptyState(tr('agentskin.start_title', 'Start a conversation'), tr('agentskin.start_text', 'Everything {name} does in this tab shows up here, and the terminal stays one click away.', { name }));
      } else if (!d.agent && st.version == null && st.logEmpty) {
        emptyState(tr('agentskin.none_title', 'No agent conversation yet'), tr('agentskin.none_text', 'Start Claude Code or Codex in this tab and its conversation appears here. You can also type below; it goes straight to the terminal.'));
      }
    }
    if (st.version == null && !Array.isArray(d.messages) && d.version != null) st.version = null;
  }

  // The reply the agent is writing, as its screen shows it. Once the screen
  // no longer shows it, it stays until the conversation brings new messages
  // (its own record) or for STREAM_KEEP_MS at most.
  function streamingText(d) {
    const now = Date.now();
    const text = d.live && d.live.state === 'busy' && typeof d.live.streaming === 'string' ? d.live.streaming : '';
    if (text) {
      st.streaming = { text, at: now };
      return text;
    }
    if (!st.streaming || Array.isArray(d.messages) || now - st.streaming.at > STREAM_KEEP_MS) {
      st.streaming = null;
      return '';
    }
    return st.streaming.text;
  }
  return { apply };
}

// The MCP button sends /mcp to the agent, which lists its servers.
export function wireMcp(ctx) {
  const { st, remote } = ctx;
  const { post, tabPath, later, showNotice } = lateBound(ctx);
  ctx.dom.btnMcp.addEventListener('click', async () => {
    const tab = st.tab;
    const vendor = st.vendor;
    const r = await post(tabPath(tab, 'send'), { text: '/mcp' });
    if (!r || !r.ok) { showNotice('mcp', (r && r.error) ? String(r.error) : tr('agentskin.mcp_failed', 'Could not open the MCP list now')); return; }
    later(400);
    if (mcpOf(vendor) === 'terminal') remote.readCodexMcp(tab);
  });
}
