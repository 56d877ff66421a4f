// The 3D view inside the panel's frame: the latest picture of the scene
// and its objects. It reads the engine's status while the panel shows it
// (the panel posts { type: "quenk-blender-visibility", visible }) and
// loads a picture again when the scene or a picture changed.
/* global document, window, Image */
(function () {
  'use strict';
  const view = document.getElementById('view');
  const empty = document.getElementById('empty');
  const scene = document.getElementById('scene');
  let visible = true;
  let timer = null;
  let shown = '';
  const english = { idle: 'The engine starts on first use. Take a snapshot to see the scene.', none: 'no objects' };

  function showImage(name, stamp) {
    const key = name + ':' + stamp;
    if (key === shown) return;
    shown = key;
    const img = new Image();
    img.alt = name;
    img.onload = function () { view.replaceChildren(img); };
    img.src = '/api/blender/image/' + encodeURIComponent(name) + '?v=' + encodeURIComponent(stamp);
  }

  function draw(s) {
    document.body.dataset.running = s && s.running ? '1' : '0';
    if (!s || !s.running) { scene.textContent = ''; if (!shown) empty.textContent = english.idle; return; }
    scene.textContent = (s.names && s.names.length ? s.names.join(' · ') : english.none);
    if (s.image) showImage(s.image.name, s.image.stamp);
  }

  function poll() {
    timer = null;
    if (!visible) return;
    fetch('/api/blender/status', { cache: 'no-store' })
      .then(function (r) { return r.json(); })
      .then(draw, function () { draw(null); })
      .then(function () { if (visible && timer === null) timer = setTimeout(poll, 2000); });
  }

  window.addEventListener('message', function (e) {
    if (e.origin !== window.location.origin || !e.data || e.data.type !== 'quenk-blender-visibility') return;
    visible = Boolean(e.data.visible);
    document.body.dataset.visible = visible ? '1' : '0';
    if (visible && timer === null) poll();
    if (!visible && timer !== null) { clearTimeout(timer); timer = null; }
  });
  poll();
}());
