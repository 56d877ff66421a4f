// Presenter automation (`presenterAutomation`): runs the sidecar's
// "present" messages on this page and posts each result to
// /api/present/result under the message's id.
import { createActions } from './actions.js';

// deps: win, apiFetch, resizePreview(width), recordClick({x, y}).
export function createPresenterAutomation({ win = window, apiFetch, resizePreview, recordClick }) {
  const sleep = (ms) => new Promise((resolve) => win.setTimeout(resolve, ms));
  const run = createActions({ win, sleep, resizePreview, recordClick });
  return async function handle(msg) {
    let result;
    try {
      result = await run(msg.action, msg.args && typeof msg.args === 'object' ? msg.args : {});
    } catch (err) {
      result = { ok: false, error: String(err && err.message ? err.message : err) };
    }
    try {
      await apiFetch('/api/present/result', {
        method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ id: msg.id, result }),
      });
    } catch { /* no sidecar: the result is dropped */ }
    return result;
  };
}
