// Message bubbles of the drawer: the user's question, and a reply that
// fills in while it streams (text, a collapsed reasoning block, Codex's
// commands and tool calls, the setup help) and ends as rendered cards.
import { el } from './view.js';
import { replyEl } from './render.js';

export function createBubbles({ doc, ui, t, cardDeps }) {
  const scroll = () => { ui.messages.scrollTop = ui.messages.scrollHeight; };

  function userBubble(text, attachments = []) {
    const b = el(doc, 'div', { class: 'ai-msg ai-user' });
    b.appendChild(el(doc, 'div', { class: 'ai-msg-text' }, text));
    for (const a of attachments) {
      if (!a.url) continue;
      const img = el(doc, 'img', { class: 'ai-thumb', alt: a.filename || '' });
      img.src = a.url;
      b.appendChild(img);
    }
    ui.messages.appendChild(b);
    scroll();
    return b;
  }

  function setupBlock(kind) {
    const box = el(doc, 'div', { class: 'ai-setup-block' });
    if (kind === 'no-models') {
      box.append(el(doc, 'strong', {}, t('ai.no_models_installed_title', 'Ollama is running, but no models installed.')),
        el(doc, 'div', {}, t('ai.pull_one', 'Pull one:')), el(doc, 'code', {}, 'ollama pull gemma3:4b'), el(doc, 'span', {}, ` ${t('ai.pull_size', '(≈3 GB).')}`));
      return box;
    }
    box.append(
      el(doc, 'strong', {}, t('ai.no_local_ai', 'No local AI configured yet.')),
      el(doc, 'div', {}, t('ai.setup_ollama', 'Ollama: install it, then run')), el(doc, 'code', {}, 'ollama serve'), el(doc, 'code', {}, 'ollama pull gemma3:4b'),
      el(doc, 'div', {}, t('ai.setup_codex', 'Codex: install it, then run')), el(doc, 'code', {}, 'codex login'),
      el(doc, 'div', { class: 'ai-dim' }, t('ai.nothing_leaves', 'Nothing leaves your machine until you enable a cloud provider.')),
    );
    return box;
  }

  function replyBubble(initial) {
    const b = el(doc, 'div', { class: 'ai-msg ai-assistant' });
    const reasoning = el(doc, 'details', { class: 'ai-reasoning', hidden: '' });
    const summary = el(doc, 'summary', {}, t('ai.reasoning', 'Reasoning'));
    const reasoningText = el(doc, 'div', { class: 'ai-reasoning-text' });
    reasoning.append(summary, reasoningText);
    const extras = el(doc, 'div', { class: 'ai-extras' });
    const body = el(doc, 'div', { class: 'ai-msg-text' });
    const pulse = el(doc, 'div', { class: 'ai-thinking' }, initial || t('ai.thinking', 'Thinking'));
    body.appendChild(pulse);
    b.append(reasoning, extras, body);
    ui.messages.appendChild(b);
    scroll();
    let plain = '';
    return {
      el: b,
      text: () => plain,
      setText(text) {
        plain = text;
        if (!text) return;
        body.textContent = text;
        scroll();
      },
      setReasoning(text, label) {
        reasoning.hidden = false;
        if (label) summary.textContent = label;
        reasoningText.textContent = text;
      },
      setCodex(s) {
        extras.textContent = '';
        for (const c of s.commands) extras.appendChild(el(doc, 'div', { class: 'ai-codex-cmd' }, `$ ${c}`));
        for (const m of s.mcp) {
          const mark = m.status === 'completed' ? '✓' : m.status === 'failed' ? '✗' : '…';
          const card = el(doc, 'div', { class: 'ai-mcp-card' });
          card.append(el(doc, 'div', {}, `${mark} ${t('ai.mcp_call', 'MCP call')} · ${m.server} → ${m.tool}`), el(doc, 'div', { class: 'ai-dim' }, m.status), el(doc, 'pre', {}, m.args));
          if (m.error) card.appendChild(el(doc, 'div', { class: 'ai-error' }, m.error));
          extras.appendChild(card);
        }
        if (s.text) this.setText(s.text);
        scroll();
      },
      setReply(text) {
        plain = text;
        body.textContent = '';
        body.appendChild(replyEl(doc, text, cardDeps));
        scroll();
      },
      setSetup(kind) {
        body.textContent = '';
        body.appendChild(setupBlock(kind));
        scroll();
      },
    };
  }

  return { userBubble, replyBubble };
}
