// The objects through which code outside the page's own modules drives it:
// `quenkdesk` (automation: type, read the screen, wait for text, tabs),
// `studio` (the terminal API plug-ins get) and the core API's tab members.
// Built over its dependencies so it runs under Node with fakes.

export const WAIT_TEXT_POLL_MS = 100;
export const WAIT_IDLE_POLL_MS = 50;

function lineText(buffer, y) {
  const line = buffer.getLine(y);
  return line ? line.translateToString(false) : '';
}

// The visible rows of `term` (empty cells as spaces), joined with "\n".
export function screenText(term) {
  if (!term || !term.buffer) return '';
  const b = term.buffer.active;
  const out = [];
  for (let y = b.viewportY; y < b.viewportY + term.rows; y += 1) out.push(lineText(b, y));
  return out.join('\n');
}

// Every line of the active buffer, joined with "\n".
export function bufferText(term) {
  if (!term || !term.buffer) return '';
  const b = term.buffer.active;
  const out = [];
  for (let y = 0; y < b.length; y += 1) out.push(lineText(b, y));
  return out.join('\n');
}

export function createSurfaces(deps) {
  const {
    send, isConnected, terminal, tabs, onMessage, doc, fit = () => {},
    setTimeout: setT = (fn, ms) => setTimeout(fn, ms), clearTimeout: clearT = (id) => clearTimeout(id),
    now = () => Date.now(), toggleMediaPanel = () => false, setOverlays = () => {},
  } = deps;

  const tabList = () => { try { return tabs().getTabs() || []; } catch { return []; } };
  const activeId = () => { try { return tabs().getActiveTabId() || null; } catch { return null; } };
  const tabFor = (ref) => {
    const list = tabList();
    if (typeof ref === 'number') return list[ref] || null;
    return list.find((t) => t.id === ref) || null;
  };

  function type(text) {
    if (!isConnected()) return false;
    return send({ type: 'input', data: String(text ?? '') }) !== false;
  }

  function waitFor(check, pollMs, timeoutMs, failText) {
    return new Promise((resolve, reject) => {
      const end = now() + timeoutMs;
      const tick = () => {
        let done;
        try { done = check(); } catch (err) { reject(err); return; }
        if (done !== undefined) { resolve(done); return; }
        if (now() >= end) { reject(new Error(failText())); return; }
        setT(tick, pollMs);
      };
      tick();
    });
  }

  function waitForText(pattern, timeout = 10000) {
    let re;
    try {
      re = pattern instanceof RegExp ? pattern : new RegExp(String(pattern));
    } catch (err) {
      return Promise.reject(err);
    }
    return waitFor(() => {
      const s = screenText(terminal());
      re.lastIndex = 0;
      return re.test(s) ? s : undefined;
    }, WAIT_TEXT_POLL_MS, timeout, () => `Timeout: "${pattern}" not found after ${timeout}ms`);
  }

  function waitForIdle(quiet = 500, timeout = 10000) {
    let last = null;
    let since = now();
    return waitFor(() => {
      const s = screenText(terminal());
      if (s !== last) { last = s; since = now(); return undefined; }
      return now() - since >= quiet ? s : undefined;
    }, WAIT_IDLE_POLL_MS, timeout, () => 'Timeout waiting for idle');
  }

  // The id of the next "tab-created" after asking for a tab; rejects when
  // the request cannot be sent, or after `timeoutMs` when one is given.
  function newTab(title, timeoutMs = 0) {
    return new Promise((resolve, reject) => {
      let timer = null;
      const off = onMessage('tab-created', (msg) => {
        off();
        if (timer !== null) clearT(timer);
        resolve(msg.sessionId);
      });
      let sent = false;
      try { sent = tabs().createTab(title); } catch { sent = false; }
      if (sent === false) { off(); reject(new Error('Not connected')); return; }
      if (timeoutMs > 0) timer = setT(() => { off(); reject(new Error('Timeout waiting for the new tab')); }, timeoutMs);
    });
  }

  let overlays = false;
  const quenkdesk = {
    type,
    exec: (cmd) => type(`${cmd ?? ''}\r`),
    getScreen: () => screenText(terminal()),
    getScrollback: () => bufferText(terminal()),
    waitForText,
    waitForIdle,
    newTab,
    switchTab(ref) {
      const tab = tabFor(ref);
      if (!tab) return false;
      try { tabs().switchTab(tab.id); return true; } catch { return false; }
    },
    closeTab(ref) {
      const tab = tabFor(ref);
      if (!tab) return false;
      try { tabs().closeTabNow(tab.id); return true; } catch { return false; }
    },
    getTabs: () => tabList().map((t) => ({ ...t })),
    getActiveTab: activeId,
    resize(cols, rows) {
      try { terminal().resize(Number(cols), Number(rows)); return true; } catch { return false; }
    },
    isConnected: () => !!isConnected(),
    get cols() { const t = terminal(); return t ? t.cols : 0; },
    get rows() { const t = terminal(); return t ? t.rows : 0; },
    togglePanel: (on) => toggleMediaPanel(on),
    toggleOverlays(on) {
      overlays = typeof on === 'boolean' ? on : !overlays;
      try { setOverlays(overlays); } catch { /* the overlays are optional */ }
      const btn = doc && doc.getElementById('btn-toggle-overlays');
      if (btn) btn.classList.toggle('active', overlays);
      return overlays;
    },
  };

  let home = null;
  const fitLater = (...delays) => { for (const ms of delays) setT(() => { try { fit(); } catch { /* best effort */ } }, ms); };
  const studio = {
    listAgentTabs: () => tabList()
      .filter((t) => t.vendor && t.vendor !== 'shell')
      .map((t) => ({ id: t.id, vendor: t.vendor, title: t.title || t.vendor })),
    activeTab() {
      const t = tabFor(activeId());
      return t ? { id: t.id, vendor: t.vendor || 'shell', title: t.title || '' } : null;
    },
    sendToTab(id, text, { submit = true } = {}) {
      const tab = tabFor(id || activeId());
      if (!tab) return false;
      try {
        return send({ type: 'input', sessionId: tab.id, data: `${text ?? ''}${submit ? '\r' : ''}` }) !== false;
      } catch {
        return false;
      }
    },
    spawnAgent({ vendor, cwd, title } = {}) {
      try {
        return tabs().createTab(title || vendor || 'agent', { vendor: vendor || 'claude', cwd, focus: true }) !== false;
      } catch {
        return false;
      }
    },
    focusTab(id) {
      try { if (id) tabs().switchTab(id); return true; } catch { return false; }
    },
    mountTerminalInto(el) {
      const box = doc && doc.getElementById('terminal-container');
      if (!box || !el || typeof el.appendChild !== 'function') return false;
      try {
        if (!home) home = { parent: box.parentNode, next: box.nextSibling };
        el.appendChild(box);
        try { fit(); } catch { /* best effort */ }
        fitLater(60, 200);
        return true;
      } catch {
        return false;
      }
    },
    restoreTerminal() {
      const box = doc && doc.getElementById('terminal-container');
      if (!box || !home) return false;
      try {
        const next = home.next && home.next.parentNode === home.parent ? home.next : null;
        home.parent.insertBefore(box, next);
        home = null;
        fitLater(60);
        return true;
      } catch {
        return false;
      }
    },
  };

  // The core API's tab members.
  const hooks = () => tabs().beforeSwitch;
  const coreTabs = {
    list: () => tabList().map((t) => ({ id: t.id, title: t.title || '', cwd: t.cwd || null, vendor: t.vendor || null })),
    activeId,
    switchTo: (id) => tabs().switchTab(id),
    beforeSwitch(hook) {
      if (typeof hook !== 'function') return () => {};
      const list = hooks();
      list.push(hook);
      return () => { const i = list.indexOf(hook); if (i >= 0) list.splice(i, 1); };
    },
    findTab: (id) => tabFor(id),
  };

  return { quenkdesk, studio, coreTabs };
}
