// On Linux the page names keys the platform's way: in headless Chromium
// against the real sidecar, in English and in French, no text the page
// shows (the document's texts, titles, labels and placeholders, and the
// terminal's menu) holds a Mac key sign or names the Finder.
import test from 'node:test';
import assert from 'node:assert/strict';
import { shareSidecarAndBrowser } from './lib/harness.mjs';
import { openTerminal } from './lib/terminal-page.mjs';

const app = shareSidecarAndBrowser(test);
const MAC_WORDS = /[⌘⌥⌃⇧]|Finder/;

// Every text of the page outside the terminal's own rows (what programs
// print is theirs), with where it was found.
const pageTexts = (MAC) => {
  const re = new RegExp(MAC, 'u');
  const found = [];
  const skip = (node) => node.closest && node.closest('.xterm-rows, .xterm-accessibility, .xterm-helper-textarea');
  for (const node of document.querySelectorAll('*')) {
    if (skip(node)) continue;
    for (const attr of ['title', 'placeholder', 'aria-label', 'data-tooltip']) {
      const v = node.getAttribute(attr);
      if (v && re.test(v)) found.push(`${node.tagName.toLowerCase()}${node.id ? `#${node.id}` : ''} [${attr}] ${v}`);
    }
    for (const child of node.childNodes) {
      if (child.nodeType === 3 && re.test(child.textContent)) found.push(`${node.tagName.toLowerCase()}${node.id ? `#${node.id}` : ''}: ${child.textContent.trim()}`);
    }
  }
  return found;
};

// [locale, a text of the terminal menu in that locale]
const LOCALES = [['en', 'New Tab'], ['fr', 'Nouvel onglet']];
// The keys the terminal menu names, in its order: desktop view, new tab,
// copy, paste, find, close tab.
const MENU_KEYS = ['Ctrl+Shift+J', 'Ctrl+T', 'Ctrl+C', 'Ctrl+V', 'Ctrl+F', 'Ctrl+W'];

test('on Linux no text of the page or the terminal menu names a Mac key', async () => {
  for (const [locale, newTab] of LOCALES) {
    const { context, page, errors } = await openTerminal(app, {
      init: [`try { localStorage.setItem('zq-locale', ${JSON.stringify(locale)}); } catch {}`],
    });
    try {
      assert.match(await page.evaluate(() => navigator.platform), /Linux/);
      await page.waitForFunction((code) => document.documentElement.lang === code, locale);
      assert.deepEqual(await page.evaluate(pageTexts, MAC_WORDS.source), [], `${locale}: the page`);
      const box = await page.locator('#terminal-container').boundingBox();
      await page.mouse.click(box.x + 80, box.y + 80, { button: 'right' });
      await page.waitForSelector('.term-ctx-menu');
      const menu = await page.evaluate(() => [...document.querySelectorAll('.term-ctx-item')]
        .map((n) => [n.querySelector('.term-ctx-label').textContent, n.querySelector('.term-ctx-shortcut')?.textContent || '']));
      assert.ok(menu.some(([label, key]) => label === newTab && key === 'Ctrl+T'), `${locale}: ${JSON.stringify(menu)}`);
      // Only keys that do the item: none for a new window, select all
      // (Ctrl+A is the shell's) or clearing the buffer.
      assert.deepEqual(menu.map(([, key]) => key).filter(Boolean), MENU_KEYS, `${locale}: ${JSON.stringify(menu)}`);
      assert.deepEqual(await page.evaluate(pageTexts, MAC_WORDS.source), [], `${locale}: the page with the menu open`);
      await page.keyboard.press('Escape');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});
