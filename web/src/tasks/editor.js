// The "Edit task" overlay: title and notes, Cancel and Save. Escape or a
// click on the backdrop cancels, Ctrl+Enter saves; an empty title only
// puts the caret back in it.
import { el } from '../core/dom.js';
import { MAX_TITLE, MAX_NOTES } from './logic.js';

export function openTaskEditor({ doc, t, task, onSave }) {
  const title = el('input', { type: 'text', class: 'task-editor-title', maxLength: MAX_TITLE, value: task.title || '', placeholder: t('tasks.editor_title_placeholder', 'Task title') });
  const notes = el('textarea', { class: 'task-editor-notes', maxLength: MAX_NOTES, value: task.notes || '', placeholder: t('tasks.editor_notes_placeholder', 'Notes, commands, links, copied CLI output...') });
  const close = () => { backdrop.remove(); doc.removeEventListener('keydown', onKey, true); };
  const save = () => {
    const v = title.value.trim();
    if (!v) { title.focus(); return; }
    close();
    onSave(v, notes.value.trim());
  };
  const card = el('div', { class: 'task-editor', role: 'dialog', 'aria-modal': 'true' }, [
    el('h3', { text: t('tasks.editor_heading', 'Edit task') }),
    title,
    notes,
    el('div', { class: 'task-editor-buttons' }, [
      el('button', { type: 'button', class: 'btn task-editor-cancel', text: t('tasks.cancel', 'Cancel'), on: { click: close } }),
      el('button', { type: 'button', class: 'btn btn-primary task-editor-save', text: t('tasks.save', 'Save'), on: { click: save } }),
    ]),
  ]);
  const backdrop = el('div', { class: 'task-editor-backdrop', on: { mousedown: (e) => { if (e.target === backdrop) close(); } } }, [card]);
  function onKey(e) {
    if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(); } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); e.stopPropagation(); save(); }
  }
  doc.addEventListener('keydown', onKey, true);
  doc.body.append(backdrop);
  title.focus();
  return { close, save, element: backdrop };
}
