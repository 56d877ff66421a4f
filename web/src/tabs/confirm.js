// The close confirmation (`close-tab-confirm`, one at a time) and a plain
// yes/no confirmation in the same style. Titles, labels and folders are
// set as text.
import { el } from '../core/dom.js';
import { tabDisplayLabel, homeShortFolder, agentDisplayName } from './labels.js';
import { tr } from './ui.js';

let open = null;

// A modal alert dialog. Escape cancels; Enter or Space act on the focused
// button; Tab moves between the buttons; every other key is swallowed; a
// press on the backdrop cancels. Resolves true when confirmed.
function modal({ className, title, body, okText }) {
  if (open) return Promise.resolve(false);
  return new Promise((resolve) => {
    const cancel = el('button', { type: 'button', class: 'btn tab-confirm-cancel', text: tr('common.cancel', 'Cancel') });
    const ok = el('button', { type: 'button', class: 'btn btn-danger tab-confirm-ok', text: okText });
    const titleId = `tab-confirm-title-${Date.now()}`;
    const card = el('div', { class: 'tab-confirm-card', role: 'alertdialog', 'aria-modal': 'true', 'aria-labelledby': titleId }, [
      el('h3', { class: 'tab-confirm-title', id: titleId, text: title }),
      ...body,
      el('div', { class: 'tab-confirm-buttons' }, [cancel, ok]),
    ]);
    const backdrop = el('div', { class: ['tab-confirm-backdrop', className] }, [card]);
    const buttons = [cancel, ok];
    const finish = (yes) => {
      if (open !== backdrop) return;
      open = null;
      document.removeEventListener('keydown', onKey, true);
      backdrop.remove();
      resolve(yes);
    };
    const onKey = (e) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.key === 'Escape') { finish(false); return; }
      if (e.key === 'Enter' || e.key === ' ') { finish(document.activeElement === ok); return; }
      if (e.key === 'Tab') {
        const i = buttons.indexOf(document.activeElement);
        const next = buttons[(i + (e.shiftKey ? -1 : 1) + buttons.length) % buttons.length];
        next.focus();
      }
    };
    cancel.addEventListener('click', () => finish(false));
    ok.addEventListener('click', () => finish(true));
    backdrop.addEventListener('mousedown', (e) => { if (e.target === backdrop) finish(false); });
    document.addEventListener('keydown', onKey, true);
    open = backdrop;
    document.body.appendChild(backdrop);
    cancel.focus();
  });
}

export function openCloseConfirm(tab, { onConfirm, onCancel }) {
  if (open) return false;
  const label = tabDisplayLabel(tab);
  const body = [];
  if (tab.cwd) body.push(el('div', { class: 'tab-confirm-folder', text: homeShortFolder(tab.cwd) }));
  if (tab.liveAgent) {
    body.push(el('p', { class: 'tab-confirm-message' }, [
      el('b', { text: agentDisplayName(tab.liveAgent) }),
      ` ${tr('tabs.agent_running', 'is running in this tab.')}`,
    ]));
    body.push(el('p', { class: 'tab-confirm-hint', text: tr('tabs.agent_resume_hint', 'Closing it ends the session — you can resume it later from 🗂 Projects & sessions (⌘⇧Y).') }));
  } else {
    body.push(el('p', { class: 'tab-confirm-message', text: tr('tabs.shell_stop_notice', 'Anything still running in this shell will be stopped.') }));
  }
  modal({
    className: 'close-tab-confirm',
    title: tr('tabs.close_confirm_title', 'Close “{label}”?', { label }),
    body,
    okText: tr('tabs.close_title', 'Close tab'),
  }).then((yes) => { if (yes) onConfirm(); else if (onCancel) onCancel(); });
  return true;
}

// Quitting with programs still running: each busy tab with its program.
export function openQuitConfirm(busy) {
  const list = el('ul', { class: 'tab-confirm-list' }, busy.map((b) => el('li', {}, [
    el('b', { text: b.label }),
    ` — ${b.program}`,
  ])));
  return modal({
    className: 'quit-confirm',
    title: tr('tabs.quit_confirm_title', 'Quit Quenkdesk?'),
    body: [
      el('p', { class: 'tab-confirm-message', text: tr('tabs.quit_running', 'Still running:') }),
      list,
      el('p', { class: 'tab-confirm-hint', text: tr('tabs.quit_notice', 'Quitting stops these programs; unsaved work in them is lost.') }),
    ],
    okText: tr('tabs.quit_ok', 'Quit'),
  });
}

export function confirmAction(text, okText) {
  return modal({ className: 'tab-confirm', title: text, body: [], okText });
}
