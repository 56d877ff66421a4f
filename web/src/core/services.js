// How the page's features are wired together: the boot steps create the
// services once and hand them to each feature's start function (its
// `deps`); a feature that must tell features above it what happened does so
// through a small emitter of named events, one per concern.
//
//   requireServices(owner, deps, names) -> deps
//       throws "<owner>: missing service "<name>"" for the first name that
//       deps lacks (null or undefined), so wiring that is missing fails at
//       start rather than later and silently.
//   createEmitter(owner, names) -> { on(name, fn) -> off, emit(name, ...args), count(name), names }
//       only the names given exist: on() or emit() of another name throws.
//       Listeners run in the order they were added; one that throws is
//       reported and the others still run.

export function requireServices(owner, deps, names) {
  if (!deps || typeof deps !== 'object') throw new Error(`${owner}: missing services (no deps given)`);
  for (const name of names) {
    if (deps[name] === undefined || deps[name] === null) throw new Error(`${owner}: missing service "${name}"`);
  }
  return deps;
}

export function createEmitter(owner, names, { warn = (...a) => console.warn(...a) } = {}) {
  const listeners = new Map(names.map((n) => [n, []]));
  const listOf = (name) => {
    const list = listeners.get(name);
    if (!list) throw new Error(`${owner}: no event "${name}"`);
    return list;
  };
  function on(name, fn) {
    if (typeof fn !== 'function') throw new TypeError(`${owner}: the listener of "${name}" is not a function`);
    const list = listOf(name);
    list.push(fn);
    return () => {
      const i = list.indexOf(fn);
      if (i >= 0) list.splice(i, 1);
    };
  }
  function emit(name, ...args) {
    const list = listOf(name);
    if (!list.length) return;
    for (const fn of list.slice()) {
      try { fn(...args); } catch (err) { warn(`[${owner}] ${name} listener failed:`, err); }
    }
  }
  return Object.freeze({ on, emit, count: (name) => listOf(name).length, names: Object.freeze([...names]) });
}
