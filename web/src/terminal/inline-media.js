// Inline media: a program in the terminal prints
//   ESC ] 1337 ; QuenkMedia=id=<20 hex>;name=<base64 utf-8>;type=video;cols=N;rows=N;up=N BEL
// and the picture or video the sidecar holds under that id is laid over the
// terminal at that line. The pure parts (parsing, sizing, placing) are
// exported for tests; installInlineMedia wires them to a terminal.

export const MEDIA_PREFIX = 'QuenkMedia=';
export const MEDIA_ID_RE = /^[0-9a-f]{20}$/;

function decodeBase64Utf8(text) {
  try {
    const bin = atob(text);
    const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return '';
  }
}

function toInt(value) {
  if (value === undefined || value === null || value === '') return 0;
  const n = Number.parseInt(String(value), 10);
  return Number.isFinite(n) ? n : 0;
}

// Returns null when the payload is not ours (others may handle it),
// { ok: false } when it is ours but invalid (swallow silently), else
// { ok: true, id, name, type, cols, rows, up } with up = null when absent.
export function parseMediaPayload(payload) {
  if (typeof payload !== 'string' || !payload.startsWith(MEDIA_PREFIX)) return null;
  const fields = {};
  for (const pair of payload.slice(MEDIA_PREFIX.length).split(';')) {
    const eq = pair.indexOf('=');
    const key = eq === -1 ? pair : pair.slice(0, eq);
    if (!key) continue;
    fields[key] = eq === -1 ? '' : pair.slice(eq + 1);
  }
  const id = fields.id || '';
  if (!MEDIA_ID_RE.test(id)) return { ok: false };
  return {
    ok: true,
    id,
    name: fields.name ? decodeBase64Utf8(fields.name) : '',
    type: fields.type || '',
    cols: toInt(fields.cols),
    rows: toInt(fields.rows),
    up: fields.up !== undefined && fields.up !== '' ? Math.max(0, toInt(fields.up)) : null,
  };
}

// Size in cells: cols 40 when missing or zero, limited to 2..termCols;
// rows 10 when missing or zero, limited to 1..200.
export function mediaCellSize(cols, rows, termCols) {
  const c = cols || 40;
  const r = rows || 10;
  const maxCols = Math.max(2, termCols | 0);
  return { cols: Math.min(Math.max(c, 2), maxCols), rows: Math.min(Math.max(r, 1), 200) };
}

// Marker offset from the cursor line: -up when given; else the next line when
// the cursor is not in column 0, else the cursor line.
export function mediaMarkerOffset(up, cursorX) {
  if (up !== null && up !== undefined) return -up;
  return cursorX !== 0 ? 1 : 0;
}

// Where an item goes: null = remove it (marker gone or above the buffer);
// otherwise { top, height, width, visible } in pixels.
export function placeMediaItem({ line, disposed, cols, rows }, { cellWidth, cellHeight, viewportY, termRows }) {
  if (disposed || line < 0) return null;
  const top = (line - viewportY) * cellHeight;
  const height = rows * cellHeight;
  const width = cols * cellWidth;
  const viewHeight = termRows * cellHeight;
  const visible = top + height > 0 && top < viewHeight;
  return { top, height, width, visible };
}

// Wires the handler and the overlay layer to a terminal.
// env: { resourceUrl(path), openImage(url, title), requestFrame(fn) }
export function installInlineMedia(term, env) {
  const items = new Set();
  let layer = null;
  let placeQueued = false;

  const screenEl = () => term.element && term.element.querySelector('.xterm-screen');

  function ensureLayer() {
    const screen = screenEl();
    if (!screen) return null;
    if (!layer || !layer.isConnected || layer.parentElement !== screen) {
      layer = document.createElement('div');
      layer.className = 'quenk-inline-media-layer';
      screen.appendChild(layer);
    }
    return layer;
  }

  function removeItem(item) {
    items.delete(item);
    item.el.remove();
  }

  function placeAll() {
    placeQueued = false;
    if (!items.size) return;
    const parent = layer && layer.parentElement;
    if (!parent) return;
    const cellHeight = parent.clientHeight / Math.max(1, term.rows);
    const cellWidth = parent.clientWidth / Math.max(1, term.cols);
    const viewportY = term.buffer.active.viewportY;
    for (const item of Array.from(items)) {
      const pos = placeMediaItem(
        { line: item.marker.line, disposed: item.marker.isDisposed, cols: item.cols, rows: item.rows },
        { cellWidth, cellHeight, viewportY, termRows: term.rows },
      );
      if (!pos) { removeItem(item); continue; }
      const s = item.el.style;
      s.height = `${pos.height}px`;
      s.width = `${pos.width}px`;
      s.transform = `translateY(${pos.top}px)`;
      s.display = pos.visible ? '' : 'none';
    }
  }

  function queuePlace() {
    if (placeQueued) return;
    placeQueued = true;
    env.requestFrame(placeAll);
  }

  function buildElement(parsed, size) {
    const src = env.resourceUrl(`/api/inline-media/${parsed.id}`);
    const box = document.createElement('div');
    box.className = 'quenk-inline-media';
    box.title = parsed.name;
    box.dataset.cols = String(size.cols);
    box.dataset.rows = String(size.rows);
    if (parsed.type === 'video') {
      const v = document.createElement('video');
      v.muted = true;
      v.autoplay = true;
      v.loop = true;
      v.playsInline = true;
      v.controls = true;
      v.preload = 'metadata';
      v.src = src;
      box.appendChild(v);
    } else {
      const img = document.createElement('img');
      img.alt = parsed.name;
      img.decoding = 'async';
      img.draggable = false;
      img.src = src;
      img.addEventListener('click', () => env.openImage(src, parsed.name || 'image'));
      box.appendChild(img);
    }
    return box;
  }

  const handler = term.parser.registerOscHandler(1337, (payload) => {
    const parsed = parseMediaPayload(payload);
    if (parsed === null) return false;
    if (!parsed.ok) return true;
    try {
      const buf = term.buffer.active;
      const marker = term.registerMarker(mediaMarkerOffset(parsed.up, buf.cursorX));
      const l = marker ? ensureLayer() : null;
      if (!marker || !l) { if (marker) marker.dispose(); return true; }
      const size = mediaCellSize(parsed.cols, parsed.rows, term.cols);
      const item = { marker, cols: size.cols, rows: size.rows, el: buildElement(parsed, size) };
      l.appendChild(item.el);
      items.add(item);
      marker.onDispose(() => { if (items.has(item)) removeItem(item); });
      queuePlace();
    } catch (err) {
      console.warn('[inline-media]', err);
    }
    return true;
  });

  const subs = [
    term.onRender(() => { if (items.size) queuePlace(); }),
    term.onScroll(() => { if (items.size) queuePlace(); }),
    term.onResize(() => { if (items.size) env.requestFrame(queuePlace); }),
  ];

  return {
    items,
    place: placeAll,
    // Removes every item and disposes its marker (on a tab change).
    clear() {
      for (const item of Array.from(items)) {
        items.delete(item);
        item.el.remove();
        try { item.marker.dispose(); } catch { /* already gone */ }
      }
    },
    dispose() {
      this.clear();
      handler.dispose();
      for (const s of subs) s.dispose();
      if (layer) layer.remove();
    },
  };
}
