// Dragging a side panel's handle: while the panel is open, its width
// follows the pointer (dragWidth) through a CSS variable on the root; the
// body has the class `office-resizing` meanwhile; releasing the button or
// leaving the window ends the drag with a resize event.

// The panel's width while dragging its handle: the start width plus the
// distance dragged to the left, between 420 px and 85 % of the window.
export function dragWidth(startWidth, startX, x, windowWidth) {
  const want = startWidth + (startX - x);
  return Math.round(Math.min(Math.max(want, 420), Math.max(420, windowWidth * 0.85)));
}

export function wirePanelResize({ win, handle, panel, variable }) {
  if (!handle || !panel) return;
  const doc = win.document;
  let drag = null;
  const end = () => {
    if (!drag) return;
    drag = null;
    doc.body.classList.remove('office-resizing');
    win.dispatchEvent(new win.Event('resize'));
  };
  handle.addEventListener('mousedown', (e) => {
    if (!panel.classList.contains('open') || e.button !== 0) return;
    e.preventDefault();
    drag = { width: panel.getBoundingClientRect().width, x: e.clientX };
    doc.body.classList.add('office-resizing');
  });
  win.addEventListener('mousemove', (e) => {
    if (!drag) return;
    doc.documentElement.style.setProperty(variable, `${dragWidth(drag.width, drag.x, e.clientX, win.innerWidth)}px`);
  });
  win.addEventListener('mouseup', end);
  win.addEventListener('blur', end);
}
