// A registry of the page's extra terminal instances (grid tiles, previews):
// weak references with one metadata object each, and listeners told of each
// registration. Listing prunes terminals whose element left the document.

export function createRegistry() {
  const entries = new Set(); // { ref: WeakRef<Terminal>, meta }
  const listeners = new Set();
  return {
    register(term, meta = {}) {
      if (!term) return;
      entries.add({ ref: new WeakRef(term), meta });
      for (const fn of [...listeners]) {
        try { fn(term, meta); } catch { /* a listener's failure is its own */ }
      }
    },
    list() {
      const live = [];
      for (const e of [...entries]) {
        const term = e.ref.deref();
        if (!term || !term.element || !term.element.isConnected) { entries.delete(e); continue; }
        live.push({ term, meta: e.meta });
      }
      return live;
    },
    onRegister(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}
