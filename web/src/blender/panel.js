// The 3D panel's DOM (#blender-panel): the resize handle, the status dot,
// the scene label, the snapshot / render / Blender-window / close buttons
// and the body holding the 3D view's frame. The behaviour is the
// controller's (controller.js); this draws what it asks.
import { el } from '../core/dom.js';
import { DOT, FRAME_SRC, FRAME_ALLOW, VISIBILITY } from './logic.js';

export function buildBlenderView({ doc, win, panel, button, t }) {
  const btn = (id, icon, title) => el('button', { id, type: 'button', class: 'icon-btn', title, attrs: { 'aria-label': title } }, [el('i', { class: icon, attrs: { 'aria-hidden': 'true' } })]);
  const parts = {
    resize: el('div', { id: 'blender-panel-resize', class: 'side-panel-resize', title: t('blender.resize', 'Resize') }),
    dot: el('span', { id: 'blender-dot', class: 'blender-dot' }),
    label: el('span', { id: 'blender-docname', class: 'blender-docname', text: t('blender.no_scene', 'no scene') }),
    snapshot: btn('blender-snapshot', 'icon-camera', t('blender.snapshot_title', 'Snapshot — quick preview image')),
    render: btn('blender-render', 'icon-image', t('blender.render_title', 'Render a still (EEVEE)')),
    gui: btn('blender-gui', 'icon-app-window', t('blender.gui_title', 'Open this scene in a Blender window')),
    close: btn('blender-close', 'icon-x', t('common.close', 'Close')),
    body: el('div', { id: 'blender-body', class: 'blender-body' }),
  };
  panel.replaceChildren(parts.resize,
    el('div', { class: 'panel-head blender-head' }, [parts.dot, parts.label, el('span', { class: 'blender-actions' }, [parts.snapshot, parts.render, parts.gui, parts.close])]),
    parts.body);
  panel.inert = true;
  let frame = null;
  const origin = win.location.origin;
  let visible = false;
  const post = () => {
    if (frame && frame.contentWindow) {
      try { frame.contentWindow.postMessage({ type: VISIBILITY, visible }, origin); } catch { /* the frame is away */ }
    }
  };
  const view = {
    setOpen(open) {
      panel.classList.toggle('open', open);
      panel.inert = !open;
      if (button) { button.classList.toggle('active', open); button.setAttribute('aria-expanded', open ? 'true' : 'false'); }
    },
    setDot(state) {
      const [colour, key, english] = DOT[state] || DOT.down;
      parts.dot.style.background = colour;
      parts.dot.title = t(key, english);
      parts.dot.dataset.state = state;
    },
    getLabel: () => parts.label.textContent,
    setLabel(text) { parts.label.textContent = text; },
    hasFrame: () => Boolean(frame),
    makeFrame() {
      frame = el('iframe', { class: 'blender-frame', title: t('blender.view_title', '3D view'), attrs: { allow: FRAME_ALLOW } });
      frame.addEventListener('load', post);
      frame.src = FRAME_SRC;
      parts.body.replaceChildren(frame);
    },
    reloadFrame() { if (frame) frame.src = FRAME_SRC; },
    removeFrame() {
      if (!frame) return;
      frame.src = 'about:blank';
      frame.remove();
      frame = null;
    },
    postVisibility(v) { visible = v; post(); },
    resized() { win.dispatchEvent(new win.Event('resize')); },
    panelClosed() { win.dispatchEvent(new win.CustomEvent('quenk:panel-closed', { detail: { panel: 'blender' } })); },
  };
  view.setDot('down');
  return { parts, view, frame: () => frame };
}
