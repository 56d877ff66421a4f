// The setup steps shown while no local model can answer: installing the
// local model server (commands to copy; nothing runs from here), choosing
// a model that fits this machine (a click types "ollama pull <model>" into
// the active tab, where the user sees it), then ready.
import { el } from './view.js';

export const MODEL_TABLE = [
  ['gemma4:e2b', '~1.5GB', 4, 'ai.note_fastest', 'Fastest'],
  ['gemma4:e4b', '~2.5GB', 6, 'ai.note_balanced', 'Balanced'],
  ['qwen3:4b', '~2.6GB', 6, 'ai.note_reasoning', 'Reasoning'],
  ['qwen3:8b', '~4.9GB', 10, 'ai.note_strong', 'Strong'],
  ['llama3:8b', '~4.7GB', 10, 'ai.note_general', 'General'],
  ['gemma4:27b', '~16GB', 20, 'ai.note_powerful', 'Powerful'],
];

const INSTALL_SCRIPT = 'curl -fsSL https://ollama.com/install.sh | sh';

// The table's rows for a machine: fitting ones first, the recommended one marked.
export function modelRows(info) {
  const ram = info && info.ram && info.ram.total ? Math.round(info.ram.total / 1024 ** 3) : 8;
  const vram = info && info.gpu && info.gpu.vramTotal ? info.gpu.vramTotal / 1024 : 0;
  const rows = MODEL_TABLE.map(([model, size, need, noteKey, note]) => ({
    model, size, need, noteKey, note, fits: need <= ram,
    recommended: (model === 'gemma4:e2b' && !vram && ram <= 16) || (model === 'gemma4:e4b' && vram >= 4),
  }));
  return [...rows.filter((r) => r.fits), ...rows.filter((r) => !r.fits)];
}

function copyable(doc, t, text) {
  const c = el(doc, 'code', { class: 'ai-copy', title: t('ai.click_to_copy', 'Click to copy') }, text);
  c.addEventListener('click', async () => {
    try { await doc.defaultView.navigator.clipboard.writeText(text); } catch { return; }
    c.textContent = t('ai.copied', 'Copied!');
    doc.defaultView.setTimeout(() => { c.textContent = text; }, 1500);
  });
  return c;
}

export function renderSetupSteps({ doc, ui, t, state, st, deps }) {
  const box = ui.setupSteps;
  box.textContent = '';
  const running = !!(st && st.running);
  const models = running && Array.isArray(st.models) ? st.models : [];
  const info = state.info;
  const s1 = el(doc, 'div', { class: 'ai-step' });
  if (running) s1.textContent = `✓ ${t('ai.step_installed', 'Ollama installed')}`;
  else {
    s1.appendChild(el(doc, 'strong', {}, t('ai.step_install', 'Install Ollama')));
    if (info && info.isWSL) { s1.appendChild(el(doc, 'div', {}, t('ai.wsl', 'WSL detected'))); s1.appendChild(copyable(doc, t, 'sudo apt install zstd')); }
    s1.appendChild(copyable(doc, t, INSTALL_SCRIPT));
  }
  box.appendChild(s1);
  const s2 = el(doc, 'div', { class: 'ai-step' });
  if (models.length) s2.textContent = `✓ ${t('ai.models_ready', '{n} model(s) ready', { n: models.length })} · ${models.map((m) => m.name).join(', ')}`;
  else if (running) {
    s2.appendChild(el(doc, 'strong', {}, t('ai.step_choose_download', 'Choose a model to download')));
    const ram = info && info.ram ? Math.round(info.ram.total / 1024 ** 3) : 8;
    const free = info && info.ram ? Math.round(info.ram.free / 1024 ** 3) : 4;
    s2.appendChild(el(doc, 'div', { class: 'ai-dim' }, `RAM: ${ram}GB (${free}GB ${t('ai.free', 'free')}) · CPU: ${info ? info.cpus : '?'} ${t('ai.cores', 'cores')} · ${info && info.gpu ? `GPU: ${info.gpu.name} (${Math.round(info.gpu.vramTotal / 1024)}GB)` : t('ai.cpu_only', 'CPU only — no GPU')}`));
    for (const r of modelRows(info)) {
      const b = el(doc, 'button', { type: 'button', class: `ai-model-row${r.fits ? '' : ' dim'}` });
      b.textContent = `${r.model} · ${r.size} · ${t(r.noteKey, r.note)} · ${t('ai.tools_badge', 'tools')}${r.recommended ? ` · ${t('ai.recommended', 'recommended')}` : ''}${r.fits ? '' : ` · ${t('ai.may_be_slow', "may be slow — won't fit")}`}`;
      b.addEventListener('click', () => {
        b.textContent = t('ai.pulling_name', 'Pulling {name}...', { name: r.model });
        deps.typeIntoActive(`ollama pull ${r.model}\r`);
      });
      s2.appendChild(b);
    }
  } else s2.appendChild(el(doc, 'span', { class: 'ai-dim' }, t('ai.label_choose_model', 'Choose a model')));
  box.appendChild(s2);
  if (models.length) box.appendChild(el(doc, 'div', { class: 'ai-step' }, `✓ ${t('ai.step_ready', 'Ready — type a message below')}`));
}
