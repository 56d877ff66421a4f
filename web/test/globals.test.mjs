import test from 'node:test';
import assert from 'node:assert';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { publishGlobals, coreApi, PAGE_GLOBALS } from '../src/core/globals.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

test('publishGlobals publishes listed names only; coreApi is one shared object', () => {
  const win = {};
  publishGlobals({ createTab: 1, __quenkTabs: 2 }, win);
  assert.deepEqual(win, { createTab: 1, __quenkTabs: 2 });
  assert.throws(() => publishGlobals({ __quenkSomethingNew: 1 }, win), /not a page global/);
  assert.equal(win.__quenkSomethingNew, undefined);
  const core = coreApi(win);
  core.tabs = 't';
  assert.equal(coreApi(win), core);
  assert.equal(win.__quenkCore.tabs, 't');
  const given = { paths: {} };
  assert.equal(coreApi({ __quenkCore: given }), given);
  for (const owner of Object.values(PAGE_GLOBALS)) assert.equal(typeof owner, 'string');
});

test('the lint rules keep page globals in publishGlobals and imports over window reads', async () => {
  const eslint = new ESLint({ cwd: ROOT });
  const lint = async (file, code) => {
    const [r] = await eslint.lintText(code, { filePath: path.join(ROOT, file) });
    return r.messages.map((m) => m.ruleId);
  };
  const cases = [
    ['web/src/tabs/x.js', 'window.__quenkNew = 1;\n', ['no-restricted-syntax']],
    ['web/src/tabs/x.js', 'const win = window;\nwin.createTab = () => {};\n', ['no-restricted-properties', 'no-restricted-syntax']],
    ['web/src/tabs/x.js', 'Object.assign(globalThis, { a: 1 });\n', ['no-restricted-syntax']],
    ['web/src/tabs/x.js', 'export const p = () => window.__quenkPower;\n', ['no-restricted-properties']],
    ['web/src/tabs/x.js', 'export const s = () => window.transport.isConnected;\n', ['no-restricted-properties']],
    ['web/src/tabs/x.js', 'export const f = () => apiFetch("/api/x");\n', ['no-restricted-globals', 'no-undef']],
    ['web/src/tabs/x.js', 'export const ok = () => window.localStorage;\n', []],
    ['web/src/core/globals.js', 'export function p(win) { win.x = 1; }\n', []],
  ];
  for (const [file, code, want] of cases) assert.deepEqual(await lint(file, code), want, `${file}: ${code}`);
});
