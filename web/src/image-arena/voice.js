// The voice setup: record what the user says, have it transcribed, ask the
// sidecar for a plan (models, prompt, cost) and show it with "Apply to
// slots", "Refine" and "Dismiss". The transcription and the microphone
// choice come from the dictation feature through `deps`; without a
// transcriber the button says so and stays idle.
import { el, replaceChildren, setText } from '../core/dom.js';
import { planCost, recorderType, formatCost } from './logic.js';

const MIN_BYTES = 800;
const CHUNK_MS = 250;
const LOOKS = {
  idle: { icon: '🎤', background: 'linear-gradient(135deg, #7c3aed, #a855f7)' },
  recording: { icon: '⏺', background: '#ef4444' },
  busy: { icon: '⏳', background: '#6b7280' },
};

// deps: { win, t, toast, postJson, transcribe(blob) -> text, micDeviceId(),
//   micErrorText(err), nodes: { button, icon, label, result }, onApply(plan) }
export function createVoice(deps) {
  const { win, t, toast, nodes } = deps;
  let state = 'idle';
  let recorder = null;

  function look(next, step) {
    state = next;
    setText(nodes.icon, LOOKS[next].icon);
    setText(nodes.label, next === 'idle' ? t('image_arena.voice_idle', 'Voice setup')
      : next === 'recording' ? t('image_arena.voice_recording', 'Click to stop · speak now') : step);
    nodes.button.style.background = LOOKS[next].background;
    nodes.button.dataset.state = next;
  }

  function micError(err) {
    if (typeof deps.micErrorText === 'function') {
      const text = deps.micErrorText(err);
      if (text) return text;
    }
    return t('image_arena.mic_error', 'Microphone unavailable: {message}', { message: err && err.message ? err.message : String(err) });
  }

  function planFailed(reply) {
    const r = reply || {};
    toast(t('image_arena.plan_failed_toast', 'Plan failed: {error}', { error: r.error || t('image_arena.unknown', 'unknown') }));
    replaceChildren(nodes.result, [el('div', { style: 'color: #ef4444', text: t('image_arena.plan_failed_toast', 'Plan failed: {error}', { error: r.message || r.error || t('image_arena.unknown', 'unknown') }) })]);
    nodes.result.hidden = false;
  }

  function showPlan(plan) {
    const p = plan || {};
    const matched = Array.isArray(p.matched) ? p.matched : [];
    const vague = Array.isArray(p.ambiguities) ? p.ambiguities.map((a) => a && a.user_said).filter(Boolean) : [];
    const questions = Array.isArray(p.questions_for_user) ? p.questions_for_user.filter((q) => typeof q === 'string') : [];
    const apply = el('button', { type: 'button', class: 'btn btn-small btn-primary iarena-plan-apply', text: t('image_arena.plan_apply', '✓ Apply to slots') });
    const refine = el('button', { type: 'button', class: 'btn btn-small iarena-plan-refine', text: t('image_arena.plan_refine', '🎤 Refine') });
    const dismiss = el('button', { type: 'button', class: 'btn btn-small iarena-plan-dismiss', text: t('image_arena.plan_dismiss', 'Dismiss') });
    apply.addEventListener('click', () => { nodes.result.hidden = true; deps.onApply(p); });
    refine.addEventListener('click', () => { click(); });
    dismiss.addEventListener('click', () => { nodes.result.hidden = true; });
    replaceChildren(nodes.result, [
      el('div', { class: 'iarena-plan-head' }, [
        el('strong', { text: t('image_arena.plan_title', '🎯 Plan from voice') }), ' ',
        el('span', { text: t('image_arena.plan_cost', 'est. cost {cost}', { cost: planCost(p.estimated_total_cost_usd) }) }), ' · ',
        el('span', { text: t('image_arena.plan_judge', 'judge {judge}', { judge: p.suggested_judge || 'claude' }) }),
      ]),
      matched.length ? el('div', { class: 'iarena-plan-label', text: t('image_arena.plan_matched', 'Matched models') }) : null,
      ...matched.map((m) => el('div', { class: 'iarena-plan-match', text: `${m.user_said || ''} → ${m.id || ''} (${formatCost(m.estimated_cost_usd)})` })),
      vague.length ? el('div', { class: 'iarena-plan-vague', text: `${t('image_arena.plan_ambiguous', '⚠ Ambiguous: ')}${vague.join(', ')}` }) : null,
      ...questions.map((q) => el('div', { class: 'iarena-plan-question', text: `• ${q}` })),
      p.enhanced_prompt ? el('div', { class: 'iarena-plan-label', text: t('image_arena.plan_prompt', '📝 Enhanced prompt (auto-filled below)') }) : null,
      p.enhanced_prompt ? el('div', { class: 'iarena-plan-prompt', text: p.enhanced_prompt }) : null,
      el('div', { class: 'iarena-row' }, [apply, refine, dismiss]),
    ]);
    nodes.result.hidden = false;
  }

  async function plan(transcript) {
    look('busy', t('image_arena.voice_planning', 'Planning…'));
    try {
      let reply;
      try {
        reply = await deps.postJson('/api/arena/voice-setup', { transcript });
      } catch {
        toast(t('image_arena.network_error_toast', 'Network error'));
        return;
      }
      if (!reply || !reply.ok) { planFailed(reply); return; }
      showPlan(reply.plan);
    } finally {
      look('idle');
    }
  }

  async function finished(chunks, type) {
    const blob = new win.Blob(chunks, type ? { type } : {});
    if (blob.size < MIN_BYTES) { toast(t('image_arena.too_short', 'Too short — speak for 1+ second')); return; }
    if (typeof deps.transcribe !== 'function') { toast(t('image_arena.no_transcriber', 'Voice transcription is not available yet')); return; }
    look('busy', t('image_arena.voice_transcribing', 'Transcribing…'));
    let text = '';
    try { text = String((await deps.transcribe(blob)) || '').trim(); } catch (err) { toast(micError(err), 7000); return; }
    if (text) await plan(text);
  }

  async function record() {
    let stream;
    try {
      const id = typeof deps.micDeviceId === 'function' ? deps.micDeviceId() : '';
      stream = await win.navigator.mediaDevices.getUserMedia({ audio: id ? { deviceId: { exact: id } } : true });
    } catch (err) {
      toast(micError(err), 7000);
      look('idle');
      return;
    }
    const Rec = win.MediaRecorder;
    const type = recorderType((x) => Rec.isTypeSupported(x));
    const chunks = [];
    recorder = new Rec(stream, type ? { mimeType: type } : {});
    recorder.addEventListener('dataavailable', (e) => { if (e.data && e.data.size) chunks.push(e.data); });
    recorder.addEventListener('stop', async () => {
      for (const track of stream.getTracks()) track.stop();
      recorder = null;
      try { await finished(chunks, type); } finally { look('idle'); }
    });
    recorder.start(CHUNK_MS);
    look('recording');
  }

  function click() {
    if (state === 'recording' && recorder) { recorder.stop(); return; }
    if (state !== 'idle') return;
    record();
  }

  nodes.button.addEventListener('click', click);
  look('idle');
  return { showPlan, plan };
}
