import test from 'node:test';
import assert from 'node:assert';
import { createImageSavedHandler, pendingImageRequests } from '../src/transport/images.js';
import { shellQuote } from '../src/core/shell-words.js';

test('image-saved: pending requests decide what happens', () => {
  const sent = [];
  const toasts = [];
  const drawer = [];
  const media = [];
  const events = [];
  let connected = true;
  const win = { CustomEvent: class { constructor(type, init) { this.type = type; this.detail = init.detail; } }, dispatchEvent: (e) => events.push(e) };
  const { handleImageSaved } = createImageSavedHandler({
    win, toast: (t) => toasts.push(t), send: (m) => sent.push(m), isConnected: () => connected, activeTabId: () => 'tab-1',
    toAiDrawer: (r) => drawer.push(r), toMediaPanel: (r) => media.push(r),
  });
  pendingImageRequests.set('room', { swarmRoom: 'r1' });
  handleImageSaved({ type: 'image-saved', requestId: 'room', url: '/u' });
  assert.equal(events[0].type, 'quenkdesk:image-saved');
  assert.equal(media.length, 0);

  pendingImageRequests.set('p1', { base64: 'AA', pasteToTerminal: true });
  handleImageSaved({ type: 'image-saved', requestId: 'p1', url: '/u', filepath: '/x', posixPath: "/tmp/a b'c.png", filename: "a b'c.png", size: 3 });
  assert.deepEqual(sent, [{ type: 'input', data: "'/tmp/a b'\\''c.png' " }]);
  assert.equal(toasts.pop(), "📎 Pasted image path → a b'c.png");

  pendingImageRequests.set('p2', { base64: 'AA', pasteToTerminal: true });
  handleImageSaved({ type: 'image-saved', requestId: 'p2', filepath: 'paste-1.png', filename: 'paste-1.png' });
  assert.equal(toasts.pop(), 'Image #2 saved');
  connected = false;
  pendingImageRequests.set('p3', { pasteToTerminal: true });
  handleImageSaved({ type: 'image-saved', requestId: 'p3', filepath: 'C:\\x.png', filename: 'x.png' });
  assert.equal(toasts.pop(), 'Image #3 saved');

  pendingImageRequests.set('ai', { base64: 'QQ', attachToAI: true });
  handleImageSaved({ type: 'image-saved', requestId: 'ai', url: '/u', filepath: '/f', filename: 'f', size: 1 });
  handleImageSaved({ type: 'image-saved', url: '/v', filepath: '/g', filename: 'g', size: 2 });
  assert.deepEqual(drawer, [{ id: 'ai', base64: 'QQ', url: '/u', filepath: '/f', filename: 'f', size: 1 }]);
  assert.equal(media.length, 5);
  assert.equal(toasts.pop(), 'Image #5 saved');
  assert.equal(pendingImageRequests.size, 0);
  assert.equal(shellQuote("it's"), "'it'\\''s'");
});

test('image-saved: a path with control characters is never typed', () => {
  const sent = [];
  const toasts = [];
  const { handleImageSaved } = createImageSavedHandler({
    win: {}, toast: (t) => toasts.push(t), send: (m) => sent.push(m), isConnected: () => true, activeTabId: () => 'tab-1',
    toAiDrawer: () => {}, toMediaPanel: () => {},
  });
  for (const bad of ['/tmp/x\x1b[2J.png', '/tmp/a\rls.png']) {
    pendingImageRequests.set('c', { base64: 'AA', pasteToTerminal: true });
    handleImageSaved({ type: 'image-saved', requestId: 'c', filepath: bad, filename: 'x.png' });
  }
  pendingImageRequests.set('ok', { base64: 'AA', pasteToTerminal: true });
  handleImageSaved({ type: 'image-saved', requestId: 'ok', filepath: '/tmp/plain.png', filename: 'plain.png' });
  assert.deepEqual(sent, [{ type: 'input', data: "'/tmp/plain.png' " }]);
  assert.deepEqual(toasts, ['Image #1 saved', 'Image #2 saved', '📎 Pasted image path → plain.png']);
});
