// Page helpers for the page-spine end-to-end tests: a browser context that
// cannot reach anything but the loopback sidecar, with optional storage
// seeded before the page's own scripts run.
export async function quietContext(browser, { storage = {}, viewport = { width: 1400, height: 900 }, colorScheme } = {}) {
  const context = await browser.newContext({ viewport, ...(colorScheme ? { colorScheme } : {}) });
  await context.addInitScript((seed) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    for (const [k, v] of Object.entries(seed)) {
      if (v === null) localStorage.removeItem(k); else localStorage.setItem(k, v);
    }
  }, storage);
  // Nothing outside the machine is ever reached.
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  return context;
}

export async function newPage(context) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String((e && e.stack) || e)));
  return { page, errors };
}

export const jsonReply = (body, status = 200) => ({
  status,
  contentType: 'application/json',
  body: typeof body === 'string' ? body : JSON.stringify(body),
});
