// Loads the Monaco editor once, from the page's own monaco/ folder: its AMD
// loader script, the `vs` path, then vs/editor/editor.main. Resolves with
// the editor's API.
const BASE = '/monaco/vs';

export function createMonacoLoader({ doc, win, base = BASE }) {
  let pending = null;
  return function loadMonaco() {
    if (win.monaco && win.monaco.editor) return Promise.resolve(win.monaco);
    if (pending) return pending;
    pending = new Promise((resolve, reject) => {
      const requireMain = () => {
        const amd = win.require;
        if (!amd || typeof amd.config !== 'function') { reject(new Error('the Monaco loader did not start')); return; }
        amd.config({ paths: { vs: base } });
        amd(['vs/editor/editor.main'], () => resolve(win.monaco), (err) => reject(err instanceof Error ? err : new Error(String(err))));
      };
      if (win.require && typeof win.require.config === 'function') { requireMain(); return; }
      const script = doc.createElement('script');
      script.src = `${base}/loader.js`;
      script.addEventListener('load', requireMain, { once: true });
      script.addEventListener('error', () => reject(new Error('could not load the Monaco loader')), { once: true });
      doc.head.appendChild(script);
    });
    pending.catch(() => { pending = null; });
    return pending;
  };
}
