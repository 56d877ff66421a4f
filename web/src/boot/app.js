// Step "app": the main application. Sub-steps run in this order; each
// feature adds its init call to its own function.

// The terminal view (xterm creation, fit, renderer, theme).
import { initTerminalView } from '../terminal/index.js';
export function startTerminalView() {
  initTerminalView();
}

// Terminal input (keys, paste, capture, search).
import { initTerminalInput } from '../input/index.js';
export function startTerminalInput() {
  initTerminalInput();
}

// Terminal links (file paths, web addresses, OSC 8 hyperlinks).
import { initTerminalLinks } from '../links/index.js';
export function startTerminalLinks() {
  initTerminalLinks();
}

// Tabs and sessions.
import { initTabs } from '../tabs/index.js';
export function startTabs() {
  initTabs();
}

// Settings and themes (page theme, terminal colours and font, the dialog).
import { initSettings } from '../settings/index.js';
export function startSettings() {
  initSettings();
}

// Toolbar and the rest of the application (theme, menus, ...).
export function startToolbar() {
  // toolbar features: init calls go here
}

export function startApp() {
  startTerminalView();
  startTerminalInput();
  startTerminalLinks();
  startTabs();
  startSettings();
  startToolbar();
}
