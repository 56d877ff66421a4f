// Keyed drawing of the chat log: an element whose markup is unchanged
// stays (moved into place when needed), a changed one is replaced, a new
// one is inserted after its predecessor and one whose key is gone is
// removed. Messages first seen after the first drawing get the class
// "fresh" (their entrance animation).

export function createKeyedLog(log) {
  const nodes = new Map(); // key -> { el, html }
  const seen = new Set(); // message ids drawn so far
  let drawn = false;
  const doc = log.ownerDocument;

  function build(html) {
    const t = doc.createElement('template');
    t.innerHTML = html;
    const el = t.content.firstElementChild || doc.createElement('div');
    return el;
  }

  function markFresh(el) {
    const own = el.matches('[data-mid]') ? [el] : [];
    for (const n of own.concat([...el.querySelectorAll('[data-mid]')])) {
      const id = n.getAttribute('data-mid');
      if (!seen.has(id)) {
        seen.add(id);
        if (drawn) n.classList.add('fresh');
      }
    }
  }

  // entries: [{ key, html }]. Returns { kept, made, removed } counts.
  function draw(entries) {
    const stats = { kept: 0, made: 0, removed: 0 };
    // An empty state is the log's only child when it shows.
    const first = log.firstElementChild;
    if (first && first.classList.contains('as-empty')) first.remove();
    const keys = new Set(entries.map((e) => e.key));
    for (const [key, rec] of nodes) {
      if (!keys.has(key)) {
        rec.el.remove();
        nodes.delete(key);
        stats.removed += 1;
      }
    }
    let prev = null;
    for (const { key, html } of entries) {
      let rec = nodes.get(key);
      if (rec && rec.html === html) {
        stats.kept += 1;
      } else {
        const el = build(html);
        el.setAttribute('data-key', key);
        markFresh(el);
        if (rec) rec.el.replaceWith(el);
        rec = { el, html };
        nodes.set(key, rec);
        stats.made += 1;
      }
      const want = prev ? prev.nextElementSibling : log.firstElementChild;
      if (want !== rec.el) {
        if (prev) prev.after(rec.el);
        else log.prepend(rec.el);
      }
      prev = rec.el;
    }
    drawn = true;
    return stats;
  }

  function clear() {
    for (const rec of nodes.values()) rec.el.remove();
    nodes.clear();
    seen.clear();
    drawn = false;
  }

  return { draw, clear, nodeOf: (key) => (nodes.get(key) || {}).el || null, size: () => nodes.size };
}
