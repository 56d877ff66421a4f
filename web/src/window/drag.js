// Moving and zooming the window from the page's own title area: a press in
// a drag region that moves 4 px or more starts a window drag; two presses
// on the same region within 380 ms (or a double-click) zoom the window.
// Presses inside panels and dialogs never reach the page below them.

export const DRAG_REGIONS = ['.toolbar', '.toolbar-drag-spacer', '.tab-bar', '.swarm-header', '.swarm-room-header',
  '[data-desktop-drag-region]'];
export const NO_DRAG_AREAS = ['.settings-panel', '.settings-modal-content', '.arena-modal', '.arena-mp-detail',
  '#groq-onboarding-modal .settings-panel', '.voice-chooser-card', '.swarm-team-modal', '#swarm-room', '.term-ctx-menu',
  '.tab-context-menu', '#radar-list', '#radar-list-popover', '.image-panel', '.live-preview-panel', '.tasks-panel',
  '.ai-panel', '.swarm-room-history-popover', '[data-no-drag]'];
// A tab is a control too: its double-click renames it.
const INTERACTIVE = 'button, input, select, textarea, a, [contenteditable=""], [contenteditable="true"], [role="button"], [role="tab"]';

export const DOUBLE_PRESS_MS = 380;
export const DRAG_THRESHOLD_PX = 4;
// A double-click reaches the page as a second press and as a dblclick
// event; the dblclick right after a press that zoomed is the same gesture.
export const SAME_GESTURE_MS = 500;

function closest(target, selector) {
  return target && typeof target.closest === 'function' ? target.closest(selector) : null;
}

// The drag region a press on `target` belongs to, or null (outside any, or
// on an interactive element).
export function dragRegionOf(target) {
  if (closest(target, INTERACTIVE)) return null;
  return closest(target, DRAG_REGIONS.join(', '));
}

// Installs the handlers on `doc`. `startDrag()` and `toggleZoom()` do the
// window work; `now()` is the clock. Returns a function that removes them.
export function installWindowDrag(doc, { startDrag, toggleZoom, now = () => Date.now() }) {
  let last = null; // the previous watched press: { region, at }
  let watch = null; // the press being watched for a move: { x, y }
  let zoomedAt = -Infinity;

  const onNoDragPress = (e) => {
    if (closest(e.target, NO_DRAG_AREAS.join(', '))) e.stopPropagation();
  };
  const onPress = (e) => {
    if (e.button !== 0) return;
    const region = dragRegionOf(e.target);
    if (!region) return;
    const t = now();
    if (last && last.region === region && t - last.at < DOUBLE_PRESS_MS) {
      e.preventDefault();
      e.stopPropagation();
      last = null;
      watch = null;
      zoomedAt = t;
      toggleZoom();
      return;
    }
    last = { region, at: t };
    watch = { x: e.clientX, y: e.clientY };
  };
  const onMove = (e) => {
    if (!watch) return;
    if (Math.abs(e.clientX - watch.x) >= DRAG_THRESHOLD_PX || Math.abs(e.clientY - watch.y) >= DRAG_THRESHOLD_PX) {
      watch = null;
      startDrag();
    }
  };
  const onRelease = () => { watch = null; };
  const onDoubleClick = (e) => {
    if (!dragRegionOf(e.target)) return;
    e.preventDefault();
    if (now() - zoomedAt < SAME_GESTURE_MS) return;
    toggleZoom();
  };

  doc.addEventListener('mousedown', onNoDragPress, true);
  doc.addEventListener('mousedown', onPress);
  doc.addEventListener('mousemove', onMove);
  doc.addEventListener('mouseup', onRelease);
  doc.addEventListener('dblclick', onDoubleClick);
  return () => {
    doc.removeEventListener('mousedown', onNoDragPress, true);
    doc.removeEventListener('mousedown', onPress);
    doc.removeEventListener('mousemove', onMove);
    doc.removeEventListener('mouseup', onRelease);
    doc.removeEventListener('dblclick', onDoubleClick);
  };
}
