// The page for the agent-launching tests: a sidecar with the given home and
// environment, Chromium with no way out of the loopback address, the toasts
// the page shows recorded, and the pause between readiness asks shortened.
import { startSidecar, launchBrowser, openPage } from './harness.mjs';

export async function openLaunchPage(t, { home, env, blockedPause = 1500 }) {
  const sc = await startSidecar({ home, env });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const toasts = [];
  const { page, errors } = await openPage(browser, `${sc.origin}/`, {
    viewport: { width: 1400, height: 900 }, offline: true, beforeGoto: (p) => p.exposeFunction('__noteToast', (s) => toasts.push(s)),
  });
  await page.waitForFunction(() => document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });
  await page.evaluate((pause) => {
    const el = document.getElementById('toast');
    new MutationObserver(() => { if (el.textContent) window.__noteToast(el.textContent); }).observe(el, { childList: true, characterData: true, subtree: true });
    window.__quenkCore.launch.times.blockedPause = pause;
  }, blockedPause);
  const screen = async (id) => page.evaluate(async (sid) => (await (await fetch(`/api/sessions/${sid}/screen`)).json()).text, id);
  return { sc, page, errors, toasts, screen };
}
