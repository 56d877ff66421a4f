// The ceremony stage: a floating card that follows a ceremony while its
// agent works — the project cards live (every 5 s through the power
// scheduler), the agent's final report once it lands, the past reports,
// and a chat row that types into the agent's tab.
import { el, replaceChildren } from '../core/dom.js';
import { renderRoomMarkdown } from '../core/room-markdown.js';
import {
  ceremonyOf, agentOf, facePicture, clockText, cardFacts, ringDash, stageReport, reportDate,
  POLL_MS, CELEBRATE_MS, CARD_DELAY_MS, RING_R, AGENT_NAMES,
} from './scrum-logic.js';

const SVG = 'http://www.w3.org/2000/svg';
const IDLE = 'assets/scrum/idle.gif';
const CELEBRATE = 'assets/scrum/celebrate.gif';

function svg(doc, tag, attrs) {
  const n = doc.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) n.setAttribute(k, String(v));
  return n;
}

// The progress ring of a card.
function ring(doc) {
  const box = svg(doc, 'svg', { class: 'ss-ring', viewBox: '0 0 36 36', width: 36, height: 36, 'aria-hidden': 'true' });
  box.append(
    svg(doc, 'circle', { class: 'ss-ring-bg', cx: 18, cy: 18, r: RING_R }),
    svg(doc, 'circle', { class: 'ss-ring-fill', cx: 18, cy: 18, r: RING_R, transform: 'rotate(-90 18 18)' }),
  );
  return box;
}

// Markdown of an agent, escaped first (see core/room-markdown.js), into `node`;
// "• " lines are list items too.
function showMarkdown(node, text) {
  node.innerHTML = renderRoomMarkdown(String(text ?? '').replace(/^(\s*)• /gm, '$1- '));
}

// env: { doc, t, call, toast, now(), interval(fn, ms, opts), send(msg),
//        switchTab(id), openBoard(project), dictation: null | { start(opts), stop(), isRecording() } }
export function openStage(env, { mode, agent, sessionId }) {
  const { doc, t } = env;
  const who = agentOf(agent);
  const c = ceremonyOf(mode, t);
  const startedAt = env.now();
  let state = t('scrum.state_warming', 'warming up…');
  let reportShown = false;
  let celebrateTimer = null;
  let closed = false;
  const cards = new Map(); // project -> { node, done }

  const status = el('div', { class: 'ss-status' });
  const anim = el('img', { class: 'ss-anim', src: IDLE, alt: '' });
  const cardsBox = el('div', { class: 'ss-cards' });
  const reportBox = el('div', { class: 'ss-report', hidden: true });
  const historyBox = el('div', { class: 'ss-history', hidden: true });
  const sent = el('span', { class: 'ss-sent' });
  const input = el('input', { type: 'text', class: 'ss-input', placeholder: t('scrum.chat_placeholder', 'talk to the agent — type or 🎤 speak'), maxLength: 4000 });
  const mic = el('button', { type: 'button', class: 'btn btn-small ss-mic', text: '🎤', title: t('scrum.mic_title', 'Speak — transcribed via your voice provider (Groq Whisper by default)') });
  const card = el('div', { class: 'scrum-stage', role: 'dialog', dataset: { mode: String(mode ?? ''), agent: who, sessionId: String(sessionId ?? '') } }, [
    el('div', { class: 'ss-head' }, [
      el('img', { class: 'ss-face', src: facePicture(who), alt: AGENT_NAMES[who] }),
      el('img', { class: 'ss-mode', src: c.picture, alt: '' }),
      el('div', { class: 'ss-titles' }, [el('div', { class: 'ss-title', text: c.title }), status]),
      anim,
      el('button', { type: 'button', class: 'btn btn-small ss-history-btn', text: '📜', title: t('scrum.history_title', 'Past reports'), on: { click: () => toggleHistory() } }),
      el('button', { type: 'button', class: 'btn btn-small ss-jump', text: '⌨', title: t('scrum.jump_title', 'Jump to the agent\'s tab'), on: { click: () => env.switchTab(sessionId) } }),
      el('button', { type: 'button', class: 'btn btn-small ss-close', text: '✕', title: t('projects.close', 'Close (Esc)'), on: { click: () => close() } }),
    ]),
    el('div', { class: 'ss-body' }, [cardsBox, reportBox, historyBox]),
    el('div', { class: 'ss-chat' }, [
      mic, input,
      el('button', { type: 'button', class: 'btn btn-small ss-send', text: '➤', title: t('scrum.send_title', 'Send to the agent'), on: { click: () => sendChat() } }),
      sent,
    ]),
  ]);

  const paintStatus = () => {
    status.textContent = `${who} · ${clockText(env.now() - startedAt)} · ${state}`;
  };
  paintStatus();

  function celebrate() {
    anim.src = CELEBRATE;
    if (celebrateTimer) env.win.clearTimeout(celebrateTimer);
    celebrateTimer = env.win.setTimeout(() => { celebrateTimer = null; anim.src = IDLE; }, CELEBRATE_MS);
  }

  function newCard(p, position) {
    const r = ring(doc);
    const node = el('div', { class: 'ss-card', dataset: { project: p.project }, style: { animationDelay: `${position * CARD_DELAY_MS}ms` } }, [
      el('div', { class: 'ss-ring-box' }, [r, el('span', { class: 'ss-pct' })]),
      el('div', { class: 'ss-card-main' }, [el('div', { class: 'ss-card-name', text: p.project }), el('div', { class: 'ss-card-meta' })]),
      el('span', { class: 'ss-flags' }),
    ]);
    node.addEventListener('click', () => env.openBoard(p.project));
    node.addEventListener('animationend', () => node.classList.remove('ss-pop'));
    cardsBox.append(node);
    return { node, done: null };
  }

  function updateCards(projects) {
    let grew = false;
    projects.forEach((p) => {
      if (!p || typeof p.project !== 'string') return;
      let entry = cards.get(p.project);
      if (!entry) { entry = newCard(p, cards.size); cards.set(p.project, entry); }
      const f = cardFacts(p);
      const [filled, rest] = ringDash(f.share);
      entry.node.querySelector('.ss-ring-fill').setAttribute('stroke-dasharray', `${filled} ${rest}`);
      entry.node.querySelector('.ss-pct').textContent = f.percent;
      entry.node.querySelector('.ss-card-meta').textContent = t('scrum.card_done', '{done}/{total} done', { done: f.done, total: f.total }) + f.extra;
      entry.node.querySelector('.ss-flags').textContent = f.flags.join(' ');
      if (entry.done !== null && f.done > entry.done) {
        entry.node.classList.remove('ss-pop');
        void entry.node.offsetWidth; // restart the animation
        entry.node.classList.add('ss-pop');
        grew = true;
      }
      entry.done = f.done;
    });
    if (grew) celebrate();
  }

  function showReport(r) {
    showMarkdown(reportBox, r.report);
    reportBox.hidden = false;
    cardsBox.hidden = true;
    historyBox.hidden = true;
  }

  async function tick() {
    paintStatus();
    try {
      const act = await env.call('/api/projects/activity?days=7');
      if (closed) return;
      if (act && Array.isArray(act.projects)) {
        updateCards(act.projects);
        if (!reportShown) state = t('scrum.state_live', 'agent working — board is live');
      }
      const h = await env.call('/api/scrum/history');
      if (closed || reportShown || !h) return;
      const r = stageReport(h.reports, startedAt);
      if (r) {
        reportShown = true;
        state = t('scrum.state_report', 'report ready ✓');
        card.classList.add('ss-report-in');
        showReport(r);
      }
    } catch { /* polls try again on the next round */ } finally { if (!closed) paintStatus(); }
  }

  async function toggleHistory() {
    if (!historyBox.hidden) {
      historyBox.hidden = true;
      if (reportShown) reportBox.hidden = false; else cardsBox.hidden = false;
      return;
    }
    historyBox.hidden = false;
    cardsBox.hidden = true;
    reportBox.hidden = true;
    replaceChildren(historyBox, [el('div', { class: 'ss-empty', text: t('projects.loading', 'Loading…') })]);
    const h = await env.call('/api/scrum/history');
    const reports = h && Array.isArray(h.reports) ? h.reports : [];
    if (!reports.length) {
      replaceChildren(historyBox, [el('div', { class: 'ss-empty', text: t('scrum.history_empty', 'No reports yet — they land here after each ceremony.') })]);
      return;
    }
    replaceChildren(historyBox, reports.map((r) => {
      const rc = ceremonyOf(r.mode, t);
      return el('div', { class: 'ss-history-row', on: { click: () => showReport(r) } }, [
        el('img', { class: 'ss-history-pic', src: rc.picture, alt: '' }),
        el('span', { class: 'ss-history-title', text: rc.title }),
        el('span', { class: 'ss-history-date', text: reportDate(r.at) }),
      ]);
    }));
  }

  function sendChat() {
    const text = input.value.trim();
    if (!text) return;
    env.send({ type: 'input', sessionId, data: `${text}\r` });
    input.value = '';
    sent.textContent = t('scrum.sent', 'sent → agent');
  }
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); sendChat(); }
  });

  mic.addEventListener('click', () => {
    const d = env.dictation;
    if (!d) { env.toast(t('scrum.no_dictation', 'Dictation is not available here yet — type to the agent instead')); return; }
    if (d.isRecording()) { d.stop(); mic.classList.remove('recording'); return; }
    mic.classList.add('recording');
    Promise.resolve(d.start({
      target: 'scrum',
      onText: (text) => { input.value = input.value ? `${input.value} ${text}` : text; },
      onEnd: () => mic.classList.remove('recording'),
    })).catch(() => mic.classList.remove('recording'));
  });

  const job = env.interval(() => { tick(); }, POLL_MS, { name: 'scrum-stage' });
  function close() {
    if (closed) return;
    closed = true;
    job.stop();
    if (celebrateTimer) env.win.clearTimeout(celebrateTimer);
    if (env.dictation && env.dictation.isRecording()) env.dictation.stop();
    card.remove();
  }
  doc.body.append(card);
  tick();
  return { close, element: card, isOpen: () => !closed };
}
