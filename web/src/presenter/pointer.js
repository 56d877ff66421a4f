// The presenter's visible pointer (#quenk-presenter-pointer) and its click
// ripple. One pointer for the page; it keeps its last position.

const ID = 'quenk-presenter-pointer';
const ARROW = 'M2 2 L2 22 L8 16 L12 25 L15.5 23.5 L11.5 15 L19 15 Z';
const positions = new WeakMap(); // window -> { x, y }

export function pointerPosition(win) {
  if (!positions.has(win)) positions.set(win, { x: win.innerWidth / 2, y: win.innerHeight * 0.6 });
  return positions.get(win);
}

function pointerNode(win) {
  const doc = win.document;
  let node = doc.getElementById(ID);
  if (node) return node;
  node = doc.createElement('div');
  node.id = ID;
  node.setAttribute('aria-hidden', 'true');
  Object.assign(node.style, {
    position: 'fixed', left: '0px', top: '0px', width: '28px', height: '28px', zIndex: '2147483646', pointerEvents: 'none',
    filter: 'drop-shadow(0 2px 3px rgba(0,0,0,0.45))', opacity: '0', transition: 'opacity 0.3s',
  });
  const svgNs = 'http://www.w3.org/2000/svg';
  const svg = doc.createElementNS(svgNs, 'svg');
  svg.setAttribute('viewBox', '0 0 28 28');
  svg.setAttribute('width', '28');
  svg.setAttribute('height', '28');
  const path = doc.createElementNS(svgNs, 'path');
  path.setAttribute('d', ARROW);
  path.setAttribute('fill', '#ffffff');
  path.setAttribute('stroke', '#111111');
  path.setAttribute('stroke-width', '1.5');
  svg.appendChild(path);
  node.appendChild(svg);
  doc.body.appendChild(node);
  return node;
}

function place(node, p) { node.style.transform = `translate(${p.x}px, ${p.y}px)`; }

const ease = (t) => (t < 0.5 ? 4 * t * t * t : 1 - ((-2 * t + 2) ** 3) / 2);

// Moves the pointer to `to` over `duration` ms (a cubic ease-in-out).
export async function movePointer(win, to, duration, sleep) {
  const node = pointerNode(win);
  node.style.opacity = '1';
  const from = { ...pointerPosition(win) };
  const steps = duration > 0 ? Math.max(1, Math.round(duration / 16)) : 0;
  for (let i = 1; i <= steps; i += 1) {
    const k = ease(i / steps);
    place(node, { x: from.x + (to.x - from.x) * k, y: from.y + (to.y - from.y) * k });
    await sleep(duration / steps);
  }
  positions.set(win, { x: to.x, y: to.y });
  place(node, to);
}

export function clickRipple(win, at) {
  const ring = win.document.createElement('div');
  Object.assign(ring.style, {
    position: 'fixed', left: `${at.x - 22}px`, top: `${at.y - 22}px`, width: '44px', height: '44px', borderRadius: '50%',
    border: '3px solid #2dd4bf', boxSizing: 'border-box', pointerEvents: 'none', zIndex: '2147483646',
    transition: 'transform 0.5s ease-out, opacity 0.5s ease-out', transform: 'scale(1)', opacity: '1',
  });
  win.document.body.appendChild(ring);
  win.requestAnimationFrame(() => { ring.style.transform = 'scale(1.8)'; ring.style.opacity = '0'; });
  win.setTimeout(() => ring.remove(), 600);
}

export function hidePointer(win) {
  const node = win.document.getElementById(ID);
  if (node) node.style.opacity = '0';
}
