// Remote control of the agent (continue the session on the phone or in the
// vendor's web app) with a QR code made in the page, and the MCP list that
// Codex prints in its terminal.
import { el } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';
import { isHttpUrl, parseCodexMcp } from './logic.js';
import { copyText } from '../transport/clipboard.js';

const OFF_NOTICE_AFTER_MS = 15000;

// An SVG QR code of text (level M, 4 px cells, no margin), or null.
async function qrSvg(text) {
  try {
    const mod = await import('qrcode-generator');
    const qrcode = mod.default || mod;
    const qr = qrcode(0, 'M');
    qr.addData(text);
    qr.make();
    return qr.createSvgTag({ cellSize: 4, margin: 0, scalable: true });
  } catch { return null; }
}

export function createRemote(o) {
  const { root, button } = o;
  const win = root.ownerDocument.defaultView;
  const pop = el('div', { class: 'as-pop as-remote-pop', hidden: true, attrs: { role: 'dialog' } });
  const mcpPop = el('div', { class: 'as-pop as-mcp-pop', hidden: true, attrs: { role: 'dialog' } });
  root.append(pop, mcpPop);
  let state = null; // { connected, url }
  let lastAction = 0;
  let busy = false;

  const label = () => button.querySelector('.as-hbtn-text');
  function drawButton() {
    button.hidden = !state;
    if (!state) return;
    const text = busy ? tr('agentskin.connecting', 'Connecting…') : (state.connected ? tr('agentskin.remote_on', 'Remote on') : tr('agentskin.remote_off', 'Remote off'));
    label().textContent = text;
    button.setAttribute('aria-label', text);
    button.title = tr('agentskin.remote_title', 'Remote control: continue this session on your phone or in the vendor\'s web app');
    button.disabled = busy;
    button.classList.toggle('on', Boolean(state.connected));
  }

  async function change(action) {
    busy = true;
    lastAction = Date.now();
    drawButton();
    const r = await o.post({ action });
    busy = false;
    lastAction = Date.now();
    drawButton();
    if (!r || !r.ok) {
      o.showNotice('remote', (r && r.error) ? String(r.error) : tr('agentskin.remote_failed', 'Remote Control did not change'), tr('agentskin.ok', 'OK'));
    }
    o.refresh();
  }

  async function openPop() {
    const url = state && isHttpUrl(state.url) ? String(state.url).trim() : '';
    pop.textContent = '';
    const qr = el('div', { class: 'as-qr' });
    const copyBtn = el('button', { type: 'button', class: 'as-btn', text: tr('agentskin.copy_link', 'Copy link') });
    copyBtn.addEventListener('click', () => copyText(url).then(() => { copyBtn.textContent = tr('agentskin.copied', 'Copied'); }, () => {}));
    const disc = el('button', { type: 'button', class: 'as-btn', text: tr('agentskin.disconnect', 'Disconnect') });
    disc.addEventListener('click', () => { disc.textContent = tr('agentskin.disconnecting', 'Disconnecting…'); disc.disabled = true; change('disconnect').then(() => { pop.hidden = true; }); });
    const link = url ? el('a', { class: 'as-link as-remote-url', href: url, text: url, on: { click: (e) => { e.preventDefault(); o.openUrl(url); } } }) : null;
    pop.append(el('div', { class: 'as-pop-title', text: tr('agentskin.remote_is_on', 'Remote Control is on') }), qr, link, el('div', { class: 'as-seg-row' }, [url ? copyBtn : null, disc]));
    pop.hidden = false;
    if (url) {
      const svg = await qrSvg(url);
      // The generator's own markup: fixed SVG elements around the encoded bits.
      if (svg && !pop.hidden) qr.innerHTML = svg;
    }
  }

  button.addEventListener('click', (e) => {
    e.stopPropagation();
    if (!state || busy) return;
    if (state.connected) { if (pop.hidden) openPop(); else pop.hidden = true; } else change('connect');
  });
  root.addEventListener('mousedown', (e) => {
    if (!pop.hidden && !pop.contains(e.target) && !button.contains(e.target)) pop.hidden = true;
    if (!mcpPop.hidden && !mcpPop.contains(e.target)) mcpPop.hidden = true;
  });

  function apply(remote) {
    const next = remote && typeof remote === 'object' ? { connected: Boolean(remote.connected), url: String(remote.url || '') } : null;
    if (state && state.connected && next && !next.connected && Date.now() - lastAction > OFF_NOTICE_AFTER_MS) {
      o.showNotice('remote-off', tr('agentskin.remote_lost', 'Remote control is off: this session can no longer be reached from the phone or the web app.'), tr('agentskin.reconnect', 'Reconnect'), () => change('connect'));
    }
    if (next && next.connected) o.hideNotice('remote-off');
    state = next;
    if (!state || !state.connected) pop.hidden = true;
    drawButton();
  }

  // Codex prints its MCP servers in the terminal: read them off the screen.
  function readCodexMcp(tab) {
    const start = Date.now();
    let tries = 0;
    const look = async () => {
      if (o.tab() !== tab) return;
      let text = '';
      try {
        const r = await o.apiFetch(`/api/sessions/${encodeURIComponent(tab)}/screen`);
        const b = r ? await r.json() : null;
        text = b && typeof b.text === 'string' ? b.text : '';
      } catch { text = ''; }
      const servers = parseCodexMcp(text);
      if (servers.length) { showMcp(servers); return; }
      tries += 1;
      if (tries <= 5 && Date.now() - start < 8000) { win.setTimeout(look, 600); return; }
      o.showNotice('mcp', tr('agentskin.mcp_codex', 'Codex showed its MCP servers in the terminal.'), tr('agentskin.show_terminal', 'Show terminal'), o.onShowTerminal);
    };
    win.setTimeout(look, 700);
  }

  function showMcp(servers) {
    const ok = servers.filter((s) => s.dot === 'ok').length;
    const auth = servers.filter((s) => /auth/i.test(s.status));
    let summary = tr('agentskin.mcp_connected', '{ok} of {n} connected', { ok, n: servers.length });
    if (auth.length) summary += tr('agentskin.mcp_signin', ' · {k} need sign-in: run codex mcp login {name} in a terminal', { k: auth.length, name: auth[0].name });
    mcpPop.textContent = '';
    mcpPop.append(el('div', { class: 'as-pop-title', text: tr('agentskin.mcp_servers', 'MCP servers') }), el('div', { class: 'as-pop-sub', text: summary }),
      ...servers.map((s) => el('div', { class: 'as-mcp-row' }, [
        el('span', { class: ['as-sdot', `as-sdot-${s.dot}`] }), el('span', { class: 'as-mcp-name', text: s.name }),
        el('span', { class: 'as-mcp-status', text: tr('agentskin.mcp_row', '{status} · {n} tools', { status: s.status, n: s.tools }) }),
      ])));
    mcpPop.hidden = false;
  }

  return {
    apply,
    readCodexMcp,
    reset: () => { state = null; busy = false; pop.hidden = true; mcpPop.hidden = true; drawButton(); },
  };
}
