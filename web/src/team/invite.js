// The invite dialog: one vendor, or a team, spawned into the shown room
// with a persona and a system prompt, answering a message of the room.
import { el } from '../core/dom.js';
import {
  INVITE_VENDORS, INVITE_EFFORTS, DEFAULT_INVITE_TEXT, inviteRows, invitePersona, inviteSystemPrompt, labelOf, inviteRole, cleanLine,
} from './logic.js';
import { modelPicker, pickerValue, vendorSelect, effortSelect, followVendor, overlay } from './ui.js';

// deps: { t, toast, models: { hydrate(), lists() }, wire(picker), cliStatus(), turnLimit(),
//   spawnInvite(specs, pending) -> { started, skipped, closed, nothing }, openGrid(view) }
export function createInviteDialog(deps) {
  const { t, toast } = deps;
  let current = null;

  function row(r) {
    const tick = el('input', { type: 'checkbox', class: 'team-invite-tick', checked: r.ticked });
    const select = vendorSelect(INVITE_VENDORS, r.vendor, deps.cliStatus(), { t, cls: 'team-invite-vendor', attrs: { 'data-invite-vendor': '' } });
    const picker = modelPicker(r.vendor, r.model, { t, wire: deps.wire });
    const role = el('input', { type: 'text', class: 'team-invite-role', value: r.role });
    followVendor(select, picker, deps.models.lists, t, (v) => { role.value = inviteRole(v); });
    return el('div', { class: 'team-invite-row', attrs: { 'data-invite-row': '' }, dataset: { vendor: r.vendor } }, [
      tick, select, picker, effortSelect(INVITE_EFFORTS, r.effort, { t, cls: 'team-invite-effort', noneText: t('team.effort_default', 'default') }), role,
    ]);
  }

  // kind: a vendor key or "team"; text and author: the message it answers.
  async function openInviteDialog(kind = 'team', text = '', author = '') {
    if (current) current.close();
    await deps.models.hydrate();
    const pendingText = cleanLine(text, 4000) || DEFAULT_INVITE_TEXT;
    const pendingAuthor = cleanLine(author, 80) || t('team.you', 'You');
    const rows = inviteRows(kind, deps.models.lists() || {}).map(row);
    const persona = el('input', { type: 'text', class: 'team-invite-persona', value: invitePersona(kind) });
    const system = el('textarea', { class: 'team-invite-system', rows: 3, value: inviteSystemPrompt(deps.turnLimit()) });
    const spawn = el('button', { type: 'button', class: 'btn btn-primary team-invite-spawn', text: t('team.spawn', 'Spawn into room') });
    const card = el('div', { class: 'team-card team-invite-card', attrs: { role: 'dialog', 'aria-modal': 'true' } }, [
      el('div', { class: 'team-head' }, [
        el('h2', { text: kind === 'team' ? t('team.invite_team', 'Invite teammates to this debate') : t('team.invite_one', 'Invite {label}', { label: labelOf(kind) }) }),
        el('button', { type: 'button', class: 'icon-btn team-invite-close', text: '×', title: t('common.close', 'Close'), on: { click: () => dlg.close() } }),
      ]),
      el('div', { class: 'team-invite-pending', text: `${pendingAuthor}: ${pendingText}` }),
      el('div', { class: 'team-invite-rows' }, rows),
      el('label', { class: 'team-field' }, [el('span', { text: t('team.persona', 'Persona / vibe') }), persona]),
      el('label', { class: 'team-field' }, [el('span', { text: t('team.system_prompt', 'System prompt for these agents') }), system]),
      el('div', { class: 'team-actions' }, [
        el('button', { type: 'button', class: 'btn', text: t('common.cancel', 'Cancel'), on: { click: () => dlg.close() } }), spawn,
      ]),
    ]);
    const dlg = overlay('team-invite-overlay', card, () => { if (current === dlg) current = null; });
    current = dlg;

    spawn.addEventListener('click', async () => {
      const specs = rows.filter((n) => n.querySelector('.team-invite-tick').checked).map((n) => ({
        vendor: n.querySelector('.team-invite-vendor').value,
        model: pickerValue(n.querySelector('.arena-model-picker')).trim(),
        effort: n.querySelector('.team-invite-effort').value,
        role: n.querySelector('.team-invite-role').value.trim(),
        persona: persona.value.trim(),
        systemPrompt: system.value.trim(),
      }));
      if (!specs.length) { toast(t('team.pick_one', 'Pick at least one teammate')); return; }
      spawn.disabled = true;
      spawn.textContent = t('team.spawning', 'Spawning...');
      dlg.node.hidden = true;
      try {
        const r = await deps.spawnInvite(specs, { text: pendingText, author: pendingAuthor });
        dlg.close();
        if (r.nothing) {
          toast(r.closed
            ? t('team.already_closed', 'That team is already running; closed {n} duplicate tab(s)', { n: r.closed })
            : t('team.already_skipped', 'That team is already running; skipped duplicate agents'));
          deps.openGrid('tiles');
          return;
        }
        let msg = t('team.started', 'Started {n} teammate(s)', { n: r.started });
        if (r.skipped) msg += t('team.started_skipped', ', skipped {n} duplicate(s)', { n: r.skipped });
        if (r.closed) msg += t('team.started_closed', ', closed {n} duplicate tab(s)', { n: r.closed });
        toast(msg);
      } catch (err) {
        dlg.node.hidden = false;
        spawn.disabled = false;
        spawn.textContent = t('team.spawn', 'Spawn into room');
        toast(t('team.invite_failed', 'Invite spawn failed: {message}', { message: err && err.message ? err.message : String(err) }));
      }
    });
    return dlg;
  }

  return { openInviteDialog };
}
