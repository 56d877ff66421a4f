// Sending a question from the drawer to one of its back ends and showing
// the answer: the unified providers (/api/ai/chat), Codex through the
// sidecar (/api/ai/codex/ask and /image), and the local model server
// through the sidecar (/api/ai/local/chat). Also the follow-up analysis
// after a run card ran, on the same back end.
import {
  createSseSplitter, createLineSplitter, createUnifiedReader, createCodexReader, createOllamaReader, cleanReply,
  userMessage, LOCAL_TOOLS, OUTPUT_PREFIX,
} from './logic.js';

const ANALYZE_AFTER_MS = 2000;
const OUTPUT_TAIL = 1500;

// Reads a fetch response's body as text chunks.
async function readChunks(res, onText) {
  const reader = res.body.getReader();
  const dec = new TextDecoder();
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    onText(dec.decode(value, { stream: true }));
  }
  const tail = dec.decode();
  if (tail) onText(tail);
}

const postJson = (fetch, path, body, signal) => fetch(path, {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), signal,
});

async function errorOf(res) {
  try { const j = await res.json(); return (j && (j.error || j.message)) || `HTTP ${res.status}`; } catch { return `HTTP ${res.status}`; }
}

export function createChat(ctx) {
  const { deps, state, ui } = ctx;
  const { t } = deps;
  let controller = null;

  const streamLocal = async (messages, signal, { onThinking, onText, skipBad }) => {
    const res = await postJson(deps.fetch, '/api/ai/local/chat', {
      model: state.localModel, messages, think: state.think, tools: LOCAL_TOOLS,
    }, signal);
    if (!res) throw Object.assign(new Error('network'), { network: true });
    if (!res.ok) throw new Error(await errorOf(res));
    const sp = createLineSplitter();
    const r = createOllamaReader();
    const take = (line) => {
      let j;
      try { j = JSON.parse(line); } catch (err) { if (skipBad) return; throw err; }
      r.take(j);
      if (r.state.error) throw new Error(r.state.error);
      if (onThinking && r.state.thinking) onThinking(r.state.thinking);
      if (onText) onText(r.state.text);
    };
    await readChunks(res, (text) => { for (const l of sp.push(text)) take(l); });
    for (const l of sp.flush()) take(l);
    return r.result();
  };

  function finish(text) {
    state.messages.push({ role: 'assistant', content: text });
    ctx.save();
    return text;
  }

  async function sendUnified(signal, bubble) {
    const p = state.piProviderRecord;
    if (!p || p.authState !== 'ready') {
      const label = p ? p.label : '';
      const hint = p && p.reason ? p.reason : (p && p.requiresKey ? t('ai.add_key_hint', 'Add its API key in Settings → AI keys.') : t('ai.sign_in_hint', 'Sign in to the provider first.'));
      bubble.setText(`${t('ai.provider_not_configured', '{label} is not configured.', { label })}\n${hint}`);
      return;
    }
    if (!state.piModel) {
      bubble.setText(`${t('ai.no_model_selected', 'No model selected.')}\n${t('ai.open_picker_hint', 'Open the model picker and choose a {label} model.', { label: p.label })}`);
      return;
    }
    const body = { provider: p.id, model: state.piModel, systemPrompt: ctx.systemPrompt(), messages: state.messages.slice(-20) };
    if (state.think) body.reasoning = 'medium';
    const res = await postJson(deps.fetch, '/api/ai/chat', body, signal);
    if (!res) throw new Error(t('ai.no_answer', 'no answer'));
    if (!res.ok) throw new Error(await errorOf(res));
    const sp = createSseSplitter();
    const r = createUnifiedReader({ thinking: state.think });
    const step = (events) => {
      for (const e of events) r.take(e);
      if (r.state.reasoning) bubble.setReasoning(r.state.reasoning);
      bubble.setText(cleanReply(r.state.text));
    };
    await readChunks(res, (text) => step(sp.push(text)));
    step(sp.flush());
    if (r.state.error) throw new Error(r.state.error);
    const text = r.state.text || t('ai.no_text', 'No text returned.');
    bubble.setReply(finish(text));
  }

  async function codexReady(bubble) {
    let st = null;
    try {
      const res = await deps.fetch('/api/ai/codex/status');
      if (res) { try { st = await res.json(); } catch { return true; } }
    } catch { st = null; }
    if (st && st.available) return true;
    bubble.setText(`${t('ai.codex_not_signed_in', 'Codex not signed in.')}\n${t('ai.codex_setup_hint', 'Install the Codex CLI with `npm i -g @openai/codex` and run `codex login`.')}${st && st.sdkInstallError ? `\nSDK: ${st.sdkInstallError}` : ''}`);
    return false;
  }

  // `mode`: the permission mode when not the user's choice.
  async function sendCodex(question, screen, signal, bubble, mode) {
    if (!(await codexReady(bubble))) return;
    const image = /^\/image\s+(.+)/s.exec(question);
    const common = { permissionMode: mode || state.permissionMode, workingDirectory: ctx.workingDirectory() };
    const res = image
      ? await postJson(deps.fetch, '/api/ai/codex/image', { prompt: image[1], ...common }, signal)
      : await postJson(deps.fetch, '/api/ai/codex/ask', { message: question, context: screen, ...common }, signal);
    if (!res) throw new Error(t('ai.no_answer', 'no answer'));
    if (!res.ok) throw new Error(await errorOf(res));
    const sp = createSseSplitter();
    const r = createCodexReader();
    const step = (events) => {
      for (const e of events) { try { r.take(JSON.parse(e.data)); } catch { /* not JSON */ } }
      if (r.state.reasoning) bubble.setReasoning(r.state.reasoning);
      bubble.setCodex(r.state);
    };
    try {
      await readChunks(res, (text) => step(sp.push(text)));
    } catch (err) {
      if (signal.aborted) { bubble.setText(r.state.text ? `${r.state.text}${t('ai.stopped_suffix', ' (stopped)')}` : t('ai.stopped', 'Stopped by user.')); return; }
      throw err;
    }
    step(sp.flush());
    if (r.state.error) {
      if (/not signed in|no auth|401/i.test(r.state.error)) { await codexReady(bubble); return; }
      throw Object.assign(new Error(r.state.error), { codex: true });
    }
    if (r.state.outPath) deps.addMedia(r.state.outPath);
    const text = r.state.text || (r.state.outPath ? t('ai.saved_to', 'Saved to {path}', { path: r.state.outPath }) : t('ai.no_text', 'No text returned.'));
    bubble.setReply(finish(text));
  }

  async function localReady(bubble) {
    let st = null;
    try {
      const res = await deps.fetch('/api/ai/status');
      if (res) { try { st = await res.json(); } catch { return true; } }
    } catch { st = null; }
    if (!st || !st.running) { bubble.setSetup('none'); return false; }
    if (!Array.isArray(st.models) || !st.models.length) { bubble.setSetup('no-models'); return false; }
    return true;
  }

  async function sendLocal(signal, bubble, attachments) {
    if (!(await localReady(bubble))) return;
    const messages = [{ role: 'system', content: ctx.systemPrompt() }, ...state.messages.slice(-20)];
    let text;
    try {
      text = await streamLocal(messages, signal, {
        onThinking: (th) => { if (state.think) bubble.setReasoning(th, t('ai.thinking_block', 'Thinking...')); },
        onText: (tx) => bubble.setText(cleanReply(tx)),
      });
    } catch (err) {
      if (signal.aborted) throw err;
      if (err && (err.network || err.name === 'TypeError')) {
        ctx.restoreAttachments(attachments);
        bubble.setSetup('none');
        return;
      }
      throw err;
    }
    bubble.setReply(finish(text || t('ai.no_text', 'No text returned.')));
  }

  function abort() {
    if (controller) controller.abort();
  }

  async function send(rawText) {
    const question = String(rawText ?? ui.input.value).trim();
    const attachments = state.attachments.slice();
    if (!question && !attachments.length) return;
    if (controller) { abort(); await new Promise((r) => deps.win.requestAnimationFrame(r)); }
    ui.input.value = '';
    ctx.clearAttachments();
    ui.userBubble(question || t('ai.describe_image', 'Describe this image'), attachments);
    const screen = ctx.screen();
    const images = attachments.map((a) => a.base64).filter(Boolean);
    state.messages.push(userMessage(question, screen, images));
    ctx.save();
    const bubble = ui.replyBubble();
    const ac = new AbortController();
    controller = ac;
    ui.setBusy(true);
    try {
      if (state.backend === 'codex') await sendCodex(question, screen, ac.signal, bubble);
      else if (state.backend === 'pi-ai') await sendUnified(ac.signal, bubble);
      else await sendLocal(ac.signal, bubble, attachments);
    } catch (err) {
      const msg = err && err.message ? err.message : String(err);
      if (ac.signal.aborted) bubble.setText(bubble.text() ? `${bubble.text()}${t('ai.stopped_suffix', ' (stopped)')}` : t('ai.stopped', 'Stopped by user.'));
      else if (state.backend === 'pi-ai') bubble.setText(t('ai.provider_error', 'AI provider error: {message}', { message: msg }));
      else if (state.backend === 'codex') bubble.setText(t('ai.codex_error', 'Codex error: {message}', { message: msg }));
      else bubble.setText(t('ai.error', 'Error: {message}', { message: msg }));
    } finally {
      if (controller === ac) controller = null;
      ui.setBusy(false);
      ctx.updateMeter();
      ui.input.focus();
    }
  }

  // After a run card ran: the screen 2 s later, when it shows something,
  // goes for a short analysis to the back end the user has selected. It
  // is its own request (the stop button does not end it). Codex gets it in
  // its default permission mode: the text it reads came from the terminal,
  // so it never runs with full access on its own.
  function analyzeLater() {
    deps.win.setTimeout(async () => {
      const screen = ctx.screen();
      if (screen.replace(/\s/g, '').length < 5) return;
      const content = `${OUTPUT_PREFIX}\n\`\`\`\n${screen.slice(-OUTPUT_TAIL)}\n\`\`\`\nNow analyze and summarize the above output concisely. Use markdown tables where appropriate. Highlight important values. Be brief.`;
      state.messages.push({ role: 'user', content });
      ctx.save();
      const bubble = ui.replyBubble(t('ai.analyzing', 'Analyzing output'));
      const signal = new AbortController().signal;
      try {
        if (state.backend === 'pi-ai') await sendUnified(signal, bubble);
        else if (state.backend === 'codex') await sendCodex(content, '', signal, bubble, 'default');
        else {
          const messages = [{ role: 'system', content: ctx.systemPrompt() }, ...state.messages.slice(-20)];
          const text = await streamLocal(messages, undefined, { onText: (tx) => bubble.setText(cleanReply(tx)), skipBad: true });
          bubble.setReply(finish(text || t('ai.no_text', 'No text returned.')));
        }
      } catch (err) {
        bubble.setText(t('ai.analyze_error', 'Error analyzing output: {message}', { message: err && err.message ? err.message : String(err) }));
      }
      ctx.updateMeter();
    }, ANALYZE_AFTER_MS);
  }

  return { send, abort, busy: () => !!controller, analyzeLater };
}
