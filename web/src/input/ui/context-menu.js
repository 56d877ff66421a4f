// The terminal's context menu (its items and the listener that opens it);
// the menu itself is the page's shared one (core/ui/context-menu.js).
import { translateOr as tr, isMacPlatform } from '../../core/i18n.js';
import { showTermCtxMenu } from '../../core/ui/context-menu.js';
import { renderMarkdownDocument } from '../markdown.js';
import { action, runAction } from '../../core/ui/actions.js';
import { toast, copyText, readClipboardText, invokeNative } from './common.js';

// Copy as formatted HTML: rich clipboard write when available.
export async function copyAsFormattedHtml(text) {
  const plain = String(text ?? '').trim();
  if (!plain) return;
  try {
    const html = renderMarkdownDocument(plain);
    if (typeof window.ClipboardItem === 'function' && navigator.clipboard && typeof navigator.clipboard.write === 'function') {
      await navigator.clipboard.write([new window.ClipboardItem({
        'text/html': new Blob([html], { type: 'text/html' }),
        'text/plain': new Blob([plain], { type: 'text/plain' }),
      })]);
      toast(tr('input.copied_html', 'Copied as formatted HTML'));
    } else {
      await copyText(plain);
      toast(tr('input.copied_plain', 'Copied as plain text'));
    }
  } catch (err) {
    console.error('[menu] formatted copy failed:', err);
    toast(tr('input.copy_html_failed', 'Formatted copy failed'));
  }
}

function isEditable(node) {
  if (!node || node.nodeType !== 1) return false;
  if (node.classList && node.classList.contains('xterm-helper-textarea')) return false;
  const tag = node.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || node.isContentEditable;
}

// Builds the terminal menu for a target { term, sessionId, main }.
export function terminalMenuItems(target, ctx) {
  const term = target.term;
  // What a copy gives: concealed secrets as printed, not as blanks.
  const selection = term && term.hasSelection() ? (ctx.selectionText ? ctx.selectionText(term) : term.getSelection()) : '';
  const noSel = !selection;
  // Learning takes the values themselves, also with privacy mode on.
  const learnFrom = !noSel && ctx.selectionText ? ctx.selectionText(term, { reveal: true }) : selection;
  // A shortcut is named only where that key does it: no key opens a window
  // or clears the buffer (Mod+K is the AI drawer's), and off a Mac Ctrl+A
  // is the shell's (the start of the line); the emulator selects all on ⌘A.
  const mac = isMacPlatform();
  return [
    { label: tr('term.menu_desktop_view', 'Switch to desktop view (experimental)'), shortcut: '⇧⌘J', disabled: !action('toggleAgentView'), action: () => runAction('toggleAgentView') },
    'sep',
    { label: tr('term.menu_new_tab', 'New Tab'), shortcut: '⌘T', disabled: !action('newTab'), action: () => runAction('newTab') },
    {
      label: tr('term.menu_new_window', 'New Window'),
      action: async () => {
        try {
          await invokeNative('window.create', { label: `quenk-window-${Date.now()}`, url: '/' });
        } catch {
          runAction('newTab');
        }
      },
    },
    'sep',
    { label: tr('term.menu_split_vertical', 'Split Pane Vertically'), disabled: true },
    { label: tr('term.menu_split_horizontal', 'Split Pane Horizontally'), disabled: true },
    'sep',
    { label: tr('term.menu_copy', 'Copy'), shortcut: '⌘C', disabled: noSel, action: () => copyText(selection).catch((err) => console.error('[menu] copy failed:', err)) },
    { label: tr('term.menu_copy_html', 'Copy as Formatted HTML'), disabled: noSel, action: () => copyAsFormattedHtml(selection) },
    { label: tr('term.menu_blur', 'Blur selection permanently'), disabled: noSel || !action('privacyBlur'), action: () => runAction('privacyBlur', learnFrom, 'context-menu') },
    { label: tr('term.menu_learn', 'Learn redaction pattern'), disabled: noSel || !action('privacyLearn'), action: () => runAction('privacyLearn', learnFrom, 'context-menu') },
    {
      label: tr('term.menu_paste', 'Paste'),
      shortcut: '⌘V',
      action: async () => {
        if (!target.sessionId) return;
        const text = await readClipboardText();
        // The terminal's own paste: bracketed paste when asked, and for the
        // main terminal the whole input path (report stripping, the guard).
        if (text && term) term.paste(text);
        if (term) term.focus();
      },
    },
    { label: tr('term.menu_select_all', 'Select All'), shortcut: mac ? '⌘A' : undefined, action: () => term && term.selectAll() },
    'sep',
    { label: tr('term.menu_clear', 'Clear Buffer'), action: () => ctx.mainTerm() && ctx.mainTerm().clear() },
    { label: tr('term.menu_find', 'Find…'), shortcut: '⌘F', action: () => document.getElementById('btn-tab-search')?.click() },
    'sep',
    { label: tr('term.menu_close_tab', 'Close Tab'), shortcut: '⌘W', disabled: !action('closeActiveTab'), action: () => runAction('closeActiveTab') },
  ];
}

// ctx: { mainTerm() -> Terminal|null, activeTabId(), selectionText(term, {reveal}) }
export function installTerminalContextMenu(ctx) {
  document.addEventListener('contextmenu', (e) => {
    const t = e.target;
    if (isEditable(t)) return;
    e.preventDefault();
    if (t && t.closest && (t.closest('#swarm-topology') || t.closest('.swarm-topology-node'))) {
      runAction('swarmTopologyMenu', e);
      return;
    }
    if (!(t && t.closest && (t.closest('#terminal-container') || t.closest('.xterm')))) return;
    const tile = action('tileAt') ? runAction('tileAt', e.clientX, e.clientY) : null;
    const target = tile && tile.term
      ? { term: tile.term, sessionId: tile.sessionId, main: false }
      : { term: ctx.mainTerm(), sessionId: ctx.activeTabId(), main: true };
    // A program that reads the mouse got this click; Shift+right-click
    // (which the terminal does not report) opens the menu then.
    if (!e.shiftKey && readsMouse(target.term)) return;
    showTermCtxMenu(e, terminalMenuItems(target, ctx));
  });
}

function readsMouse(term) {
  try {
    const mode = term && term.modes && term.modes.mouseTrackingMode;
    return Boolean(mode) && mode !== 'none';
  } catch {
    return false;
  }
}
