// One run of the image arena: a tile per chosen slot, all requests at once,
// each tile filled by its own answer. A new run empties the grid; requests
// of an earlier run still finish into their (detached) tiles.
import { el, replaceChildren, setText } from '../core/dom.js';
import { formatCost, formatTokens, formatLatency, generationJson, outcome, pictureName } from './logic.js';

const RED = '#ef4444';
const GREEN = '#22c55e';

function metaLines(t, usage, cost, latency) {
  const u = usage || {};
  return {
    tokens: t('image_arena.tokens_line', 'Input: {input} · Output: {output}', {
      input: usage ? formatTokens(u.input_tokens) : '—', output: usage ? formatTokens(u.output_tokens) : '—',
    }),
    meta: t('image_arena.meta_line', 'Cost: {cost} · Latency: {latency}', { cost: formatCost(cost), latency: formatLatency(latency) }),
  };
}

function makeTile(t, tile) {
  const lines = metaLines(t, null, null, null);
  const parts = {
    status: el('div', { class: 'iarena-tile-status', text: t('image_arena.generating', '⏳ generating…') }),
    pic: el('div', { class: 'iarena-tile-pic' }, [el('div', { class: 'iarena-spinner', 'aria-hidden': 'true' })]),
    tokens: el('div', { class: 'iarena-tile-tokens', text: lines.tokens }),
    meta: el('div', { class: 'iarena-tile-meta', text: lines.meta }),
    actions: el('div', { class: 'iarena-tile-actions' }),
  };
  parts.node = el('div', { class: 'iarena-tile', dataset: { letter: tile.letter, model: tile.id } }, [
    el('div', { class: 'iarena-tile-head', text: `${tile.letter}: ${tile.label}` }),
    parts.status, parts.pic, parts.tokens, parts.meta, parts.actions,
  ]);
  return parts;
}

// deps: { t, postJson(path, body, { text }: body already JSON text),
//   openLightbox(url, name), resourceUrl(path) (the
// sidecar's address of one of its paths) }
export function createRunner({ t, postJson, openLightbox, resourceUrl = (p) => p }) {
  function showFailure(parts, status, detail) {
    setText(parts.status, status);
    parts.status.style.color = RED;
    parts.node.classList.add('failed');
    replaceChildren(parts.pic, [el('div', { class: 'iarena-tile-error', text: detail })]);
  }

  // The kept file through the sidecar's route, else the picture's bytes.
  function pictureUrl(reply) {
    if (typeof reply.image_url === 'string' && reply.image_url.startsWith('/api/arena/image-file/')) return resourceUrl(reply.image_url);
    return `data:${reply.mime || 'image/png'};base64,${reply.image_b64}`;
  }

  function showPicture(parts, tile, reply) {
    const url = pictureUrl(reply);
    const name = pictureName(tile.id);
    const img = el('img', { class: 'iarena-img', alt: `${tile.letter}: ${tile.label}`, src: url });
    img.addEventListener('click', () => openLightbox(url, name));
    replaceChildren(parts.pic, [img]);
    const download = el('a', { class: 'btn btn-small iarena-download', href: url, text: t('image_arena.download', '⬇ Download') });
    download.setAttribute('download', name);
    replaceChildren(parts.actions, [download, reply.saved ? el('span', { class: 'iarena-kept', text: t('image_arena.kept_as', 'kept as {name}', { name: reply.saved }) }) : null]);
  }

  async function runTile(parts, tile, body) {
    let reply;
    try {
      reply = await postJson('/api/arena/image-gen', body, { text: true });
    } catch (err) {
      showFailure(parts, t('image_arena.network_error', '✕ network error'), err && err.message ? err.message : String(err));
      return;
    }
    const o = outcome(reply, t);
    if (!o.ok) { showFailure(parts, o.status, o.detail); return; }
    setText(parts.status, o.status);
    parts.status.style.color = GREEN;
    parts.node.classList.add('done');
    showPicture(parts, tile, reply);
    const lines = metaLines(t, reply.usage || {}, reply.cost_usd, reply.latency_ms);
    setText(parts.tokens, lines.tokens);
    setText(parts.meta, lines.meta);
  }

  // Starts a run into `grid`; resolves when every tile has its answer.
  function start({ grid, tiles, prompt, aspect, size, mode, reference }) {
    replaceChildren(grid, []);
    grid.hidden = false;
    const jobs = tiles.map((tile) => {
      const parts = makeTile(t, tile);
      grid.appendChild(parts.node);
      return runTile(parts, tile, generationJson({ model: tile.id, prompt, aspect, size, mode, reference }));
    });
    return Promise.all(jobs);
  }

  return { start };
}
