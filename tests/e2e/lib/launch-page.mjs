// The page for the agent-launching tests: a sidecar with the given home and
// environment, Chromium with no way out of the loopback address, the toasts
// the page shows recorded, and the pause between readiness asks shortened.
import { startSidecar, launchBrowser } from './harness.mjs';

export async function openLaunchPage(t, { home, env, blockedPause = 1500 }) {
  const sc = await startSidecar({ home, env });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript(() => { try { localStorage.setItem('zq-splash-seen', '1'); } catch { /* no storage */ } });
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String((e && e.stack) || e)));
  const toasts = [];
  await page.exposeFunction('__noteToast', (s) => toasts.push(s));
  await page.goto(`${sc.origin}/`);
  await page.waitForFunction(() => document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });
  await page.evaluate((pause) => {
    const el = document.getElementById('toast');
    new MutationObserver(() => { if (el.textContent) window.__noteToast(el.textContent); }).observe(el, { childList: true, characterData: true, subtree: true });
    window.__quenkCore.launch.times.blockedPause = pause;
  }, blockedPause);
  const screen = async (id) => page.evaluate(async (sid) => (await (await fetch(`/api/sessions/${sid}/screen`)).json()).text, id);
  return { sc, page, errors, toasts, screen };
}
