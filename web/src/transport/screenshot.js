// "request_screenshot": capture the terminal's canvases into one PNG and
// answer with "screenshot_reply".
// deps: { doc, host, send(msg), sleep(ms) }

export async function captureTerminal(msg, { doc, host, send, sleep }) {
  const requestId = msg.requestId;
  const before = host.getActiveTabId ? host.getActiveTabId() : null;
  let switched = false;
  let release = null;
  try {
    if (msg.sessionId && msg.sessionId !== before && host.switchTab) {
      if (host.holdAgentView) release = host.holdAgentView();
      await host.switchTab(msg.sessionId);
      switched = true;
      await sleep(500);
    }
    const canvases = [...doc.querySelectorAll('#terminal-container canvas')];
    if (!canvases.length) {
      send({ type: 'screenshot_reply', requestId, error: 'no canvas found' });
      return;
    }
    const first = canvases[0];
    const out = doc.createElement('canvas');
    out.width = first.width;
    out.height = first.height;
    const g = out.getContext('2d');
    g.fillStyle = (host.terminalBackground && host.terminalBackground()) || '#0a0a0f';
    g.fillRect(0, 0, out.width, out.height);
    for (const c of canvases) g.drawImage(c, 0, 0);
    send({ type: 'screenshot_reply', requestId, dataUrl: out.toDataURL('image/png') });
  } catch (err) {
    send({ type: 'screenshot_reply', requestId, error: String(err && err.message || err) });
  } finally {
    try {
      if (switched && host.getActiveTabId && host.getActiveTabId() !== before && before) await host.switchTab(before);
    } catch { /* switching back is best effort */ }
    if (typeof release === 'function') {
      try { release(); } catch { /* nothing held */ }
    }
  }
}
