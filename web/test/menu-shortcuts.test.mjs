// Off a Mac the terminal menu and the chat view's menu name the platform's
// keys, and only keys that do what the item does: each shortcut shown,
// pressed where the menu is, is classified by the keymap there as that
// item's action (or is one of the document-level keys that other features
// own).
import test from 'node:test';
import assert from 'node:assert/strict';
import { terminalMenuItems } from '../src/input/ui/context-menu.js';
import { classifyTerminalKey, classifyDocumentKey } from '../src/input/keys.js';
import { platformKeys } from '../src/core/i18n.js';
import { agentViewKey, MENU_SHORTCUTS } from '../src/agent-skin/keys.js';

// "Ctrl+Shift+J" as the keydown it names.
function keyEvent(shortcut) {
  const parts = shortcut.split('+');
  const key = parts.pop().toLowerCase();
  return {
    type: 'keydown', key, code: `Key${key.toUpperCase()}`,
    ctrlKey: parts.includes('Ctrl'), shiftKey: parts.includes('Shift'), altKey: parts.includes('Alt'), metaKey: false,
  };
}

// Keys that features other than the terminal's keymap take at the document
// (the agent chat view toggles on Mod+Shift+J).
const DOCUMENT_KEYS = { 'Ctrl+Shift+J': 'toggle-agent-view' };

test('off a Mac the terminal menu shows only Ctrl keys that do its items', () => {
  const term = { hasSelection: () => true, getSelection: () => 'x', selectAll() {} };
  const items = terminalMenuItems({ term, sessionId: 's1', main: true }, { mainTerm: () => term });
  const shown = Object.fromEntries(items.filter((i) => i !== 'sep')
    .map((i) => [i.label, i.shortcut ? platformKeys(i.shortcut, false) : '']));
  // [label, shortcut shown, what the key does]
  const rows = [
    ['Switch to desktop view (experimental)', 'Ctrl+Shift+J', 'toggle-agent-view'],
    ['New Tab', 'Ctrl+T', 'new-tab'],
    ['New Window', '', null],
    ['Copy', 'Ctrl+C', 'copy'],
    ['Paste', 'Ctrl+V', 'paste'],
    ['Select All', '', null],
    ['Clear Buffer', '', null],
    ['Find…', 'Ctrl+F', 'find'],
    ['Close Tab', 'Ctrl+W', 'close-tab'],
  ];
  for (const [label, shortcut, does] of rows) {
    assert.equal(shown[label], shortcut, label);
    if (!shortcut) continue;
    const ev = keyEvent(shortcut);
    const hit = classifyTerminalKey(ev, { mac: false, hasSelection: true }) || classifyDocumentKey(ev);
    assert.equal(hit ? hit.action : DOCUMENT_KEYS[shortcut], does, `${label}: ${shortcut}`);
  }
  for (const [label, shortcut] of Object.entries(shown)) assert.doesNotMatch(shortcut, /[⌘⌥⌃⇧]/, label);
});

test('off a Mac the chat view\'s menu shows Ctrl keys that the open view takes', () => {
  // [item, shortcut shown, what the key does in the open view]
  const rows = [
    ['showTerminal', 'Ctrl+Shift+J', 'toggle'],
    ['newTab', 'Ctrl+T', 'new-tab'],
    ['closeTab', 'Ctrl+W', 'close-tab'],
  ];
  assert.deepEqual(Object.keys(MENU_SHORTCUTS), rows.map(([item]) => item));
  for (const [item, shortcut, does] of rows) {
    assert.equal(platformKeys(MENU_SHORTCUTS[item], false), shortcut, item);
    assert.equal(agentViewKey(keyEvent(shortcut), { open: true }), does, `${item}: ${shortcut}`);
  }
  // [keys, the view is open, the key landed in the terminal, the action]
  const keys = [
    ['Ctrl+Shift+J', false, false, 'toggle'],
    ['Ctrl+Shift+J', true, true, 'toggle'],
    ['Ctrl+T', false, false, null],
    ['Ctrl+T', true, true, null],
    ['Ctrl+W', true, true, null],
    ['Ctrl+F', true, false, 'find'],
    ['Ctrl+F', true, true, 'find'],
    ['Ctrl+Alt+T', true, false, null],
    ['Ctrl+Shift+T', true, false, null],
    ['T', true, false, null],
  ];
  for (const [shortcut, open, inTerminal, does] of keys) {
    assert.equal(agentViewKey(keyEvent(shortcut), { open, inTerminal }), does, `${shortcut} (open: ${open}, in the terminal: ${inTerminal})`);
  }
});
