// The parameters and scope dialog of a Forge install, over the modal:
// one field per argument and environment variable (password fields for
// secrets), the exact launch that will be written, and for Claude Code the
// scope; for a skill or Gemini extension, the pinned source of its files.
// Resolves { params: {args, env}, scope } or null when cancelled.
import { el } from '../core/dom.js';
import { collectParams } from './logic.js';

// The dialog's lead text for a skill or extension (none for a server).
function bundleText(t, kind) {
  if (kind === 'skill') return t('forge.dialog_skill', 'Forge copies this skill\'s files, exactly as in the commit below, into the agent\'s skills folder. Nothing runs at install time.');
  if (kind === 'gemini-extension') return t('forge.dialog_extension', 'Forge copies this extension\'s files, exactly as in the commit below, into Gemini\'s extensions folder. Nothing runs at install time.');
  return null;
}

export function paramDialog({ doc, t, modal }, { item, params, target, launch, kind = 'mcp' }) {
  return new Promise((resolve) => {
    const fields = [];
    const field = (part, p) => {
      const input = el('input', { type: p.sensitive ? 'password' : 'text', placeholder: p.placeholder || '', dataset: { key: `${part}:${p.name}` }, autocomplete: 'off' });
      const note = el('div', { class: 'forge-required', hidden: true, text: t('forge.required', 'Required') });
      fields.push({ key: `${part}:${p.name}`, input, note });
      return el('label', { class: 'forge-field' }, [el('span', { text: `${p.label || p.name}${p.required ? ' *' : ''}` }), input, note]);
    };
    const some = (params.args || []).length + (params.env || []).length > 0;
    const bundle = bundleText(t, kind);
    const scoped = !bundle && (target === 'claude' || target === 'all');
    const scope = el('select', { class: 'forge-scope' }, [
      el('option', { value: 'user', text: t('forge.scope_user', 'User — global (~/.claude.json)') }),
      el('option', { value: 'project', text: t('forge.scope_project', 'Project — ./.mcp.json (shared in repo)') }),
    ]);
    const ok = el('button', { type: 'button', class: 'btn btn-primary forge-dialog-ok', text: t('forge.dialog_install', 'Install') });
    const cancel = el('button', { type: 'button', class: 'btn forge-dialog-cancel', text: t('forge.dialog_cancel', 'Cancel') });
    const x = el('button', { type: 'button', class: 'icon-btn forge-dialog-close', 'aria-label': t('forge.close', 'Close'), text: '×' });
    const card = el('div', { class: 'forge-dialog-card', role: 'dialog', 'aria-modal': 'true' }, [
      el('div', { class: 'forge-head' }, [el('h3', { text: t('forge.dialog_title', 'Install {name}', { name: item.name || 'MCP' }) }), x]),
      el('p', { text: bundle || (some ? t('forge.dialog_needs', 'This MCP server needs the following to start. Without it the server crashes on first connection.') : t('forge.dialog_scope_only', 'Choose the scope for this install. The MCP doesn\'t need any extra parameters.')) }),
      launch ? el('code', { class: 'forge-launch', text: launch }) : null,
      ...(params.args || []).map((p) => field('args', p)),
      ...(params.env || []).map((p) => field('env', p)),
      params.authHint ? el('div', { class: 'forge-note', text: params.authHint }) : null,
      scoped ? el('label', { class: 'forge-field' }, [el('span', { text: t('forge.scope_label', 'Scope (Claude Code)') }), scope]) : null,
      el('div', { class: 'forge-dialog-actions' }, [cancel, ok]),
    ]);
    const layer = el('div', { class: 'forge-dialog' }, [card]);
    const done = (value) => { layer.remove(); doc.removeEventListener('keydown', onKey, true); resolve(value); };
    const onKey = (e) => { if (e.key === 'Escape') { e.stopPropagation(); done(null); } };
    ok.addEventListener('click', () => {
      const values = Object.fromEntries(fields.map((f) => [f.key, f.input.value]));
      const { params: out, missing } = collectParams(params, values);
      for (const f of fields) f.note.hidden = !missing.includes(f.key);
      if (missing.length) return;
      done({ params: out, scope: scoped ? scope.value : 'user' });
    });
    cancel.addEventListener('click', () => done(null));
    x.addEventListener('click', () => done(null));
    layer.addEventListener('click', (e) => { if (e.target === layer) done(null); });
    doc.addEventListener('keydown', onKey, true);
    modal.appendChild(layer);
    const first = fields[0];
    if (first) first.input.focus();
  });
}
