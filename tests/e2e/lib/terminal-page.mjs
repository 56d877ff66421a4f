// Pages for the terminal tests (the browser of shareSidecarAndBrowser signs
// its contexts in): each test gets a shell tab of its own (the
// page first attaches to a session that an earlier test may have left
// mid-line), the messages the page sends, and waits on the screen.
// What the page sends on its socket, kept as it goes: every message, the
// "input" messages, and their data.
export function watchSent(page) {
  const sent = [];
  const inputs = [];
  const typed = [];
  page.on('websocket', (ws) => ws.on('framesent', (f) => {
    try {
      const m = JSON.parse(f.payload);
      sent.push(m);
      if (m.type === 'input') { inputs.push(m); typed.push(m.data); }
    } catch { /* not JSON */ }
  }));
  return { sent, inputs, typed };
}

export const screen = (page) => page.evaluate(() => window.__quenkTerm.bufferLines().join('\n'));

// Waits until the screen's text matches `re` (multi-line); with trimEnd,
// the text without the blank end of the screen.
export async function waitScreen(page, re, { timeout = 15000, trimEnd = false } = {}) {
  try {
    await page.waitForFunction(([src, trim]) => {
      const text = window.__quenkTerm.bufferLines().join('\n');
      return new RegExp(src, 'm').test(trim ? text.trimEnd() : text);
    }, [re.source, trimEnd], { timeout });
  } catch (err) {
    throw new Error(`screen never matched ${re}:\n${await screen(page)}`, { cause: err });
  }
}

export const waitPrompt = (page, timeout = 20000) => waitScreen(page, /[#$] ?$/, { timeout, trimEnd: true });

// On a loaded page: a new shell tab, once the page is connected, and its prompt.
export async function openShellTab(page) {
  await page.waitForFunction(() => window.__quenkInput && window.__quenkCore?.tabs && window.transport && window.transport.isConnected
    && window.__quenkTerm.activeTabId(), null, { timeout: 20000 });
  const attached = await page.evaluate(() => window.__quenkTerm.activeTabId());
  await page.evaluate(() => window.__quenkCore.tabs.createTab('Shell'));
  await page.waitForFunction((id) => {
    const now = window.__quenkTerm.activeTabId();
    return now && now !== id;
  }, attached, { timeout: 20000 });
  await waitPrompt(page);
}

// A fresh context and page of `app` (shareSidecarAndBrowser) with the
// clipboard allowed and a shell tab of its own, focused. options: init
// (scripts run before the page's own), and the context's acceptDownloads.
export async function openTerminal(app, { init = [], acceptDownloads = false } = {}) {
  const context = await app.browser.newContext({ viewport: { width: 1300, height: 820 }, acceptDownloads });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.sc.origin });
  for (const script of init) if (script) await context.addInitScript(script);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e && e.stack || e)));
  const sent = watchSent(page);
  await page.goto(`${app.sc.origin}/`);
  await openShellTab(page);
  await page.click('#terminal-container');
  return { context, page, errors, ...sent };
}
