// Shorts mode: the page inside a phone frame (390 x 792), for portrait
// screen recordings. Globals: setShortsMode(on), toggleShortsMode().
// Terminal helpers (fitMainTerminal, __reattachTerminalWebgl) and theme
// helpers (__applyTheme, __currentTheme) are looked up when needed: they
// come from the page module, which runs after this script.
(function () {
  var KEY = 'quenk-shorts-mode';
  var W = 390;
  var H = 792;
  var on = false;
  var clockTimer = null;
  var navTimer = null;
  var moveFrame = null;
  var resizeFrame = null;
  var moved = [];
  var prevTheme = null;
  var timers = [];

  function byId(id) { return document.getElementById(id); }
  function later(fn, ms) { timers.push(setTimeout(fn, ms)); }
  function call(name, arg) {
    try { if (typeof window[name] === 'function') return window[name](arg); } catch (e) { /* optional helper */ }
    return undefined;
  }
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function tickClock() {
    var c = byId('shorts-clock');
    if (!c) return;
    var d = new Date();
    c.textContent = d.getHours() + ':' + pad(d.getMinutes());
  }
  function fit() { call('fitMainTerminal'); }
  function currentTheme() {
    var t = window.__currentTheme;
    try { return typeof t === 'function' ? t() : (t || null); } catch (e) { return null; }
  }
  function storeFlag(v) {
    try { if (v) localStorage.setItem(KEY, '1'); else localStorage.removeItem(KEY); } catch (e) { /* private mode */ }
  }
  function setButton(active) {
    var b = byId('btn-shorts-mode');
    if (!b) return;
    b.classList.toggle('active', active);
    b.setAttribute('aria-pressed', active ? 'true' : 'false');
  }

  function officeOpen() { var o = byId('office-panel'); return !!(o && o.classList.contains('open')); }
  function browserPanel() { return document.querySelector('.live-browser-panel'); }
  function browserOpen() { var b = browserPanel(); return !!(b && b.classList.contains('open')); }
  function click(el) { if (el && typeof el.click === 'function') el.click(); }
  function closeBrowser() {
    var b = browserPanel();
    if (!b || !b.classList.contains('open')) return;
    click(b.querySelector('[data-action="close"], .live-browser-close, .close, button[aria-label="Close"]'));
  }
  function markView(view) {
    var nav = byId('shorts-nav');
    if (!nav) return;
    var buttons = nav.querySelectorAll('[data-view]');
    for (var i = 0; i < buttons.length; i += 1) buttons[i].classList.toggle('active', buttons[i].getAttribute('data-view') === view);
  }
  function syncNav() { markView(officeOpen() ? 'office' : browserOpen() ? 'browser' : 'terminal'); }
  function showView(view) {
    if (view === 'office') {
      closeBrowser();
      if (!officeOpen()) click(byId('btn-toggle-office'));
    } else if (view === 'browser') {
      if (officeOpen()) click(byId('btn-toggle-office'));
      if (!browserOpen()) click(byId('btn-live-browser'));
    } else {
      if (officeOpen()) click(byId('btn-toggle-office'));
      closeBrowser();
    }
    markView(view);
    later(fit, 350);
  }

  // Scales the phone down when the window is shorter than the device.
  function applySize() {
    resizeFrame = null;
    var inner = byId('shorts-app-inner');
    var root = byId('shorts-app-root');
    [inner, root].forEach(function (n) { if (n) { n.style.width = W + 'px'; n.style.height = H + 'px'; } });
    var frame = byId('shorts-frame');
    if (frame) {
      var scale = Math.min(1, (window.innerHeight - 24) / (H + 120), (window.innerWidth - 24) / (W + 32));
      frame.style.setProperty('--shorts-scale', String(Math.max(0.3, scale)));
    }
  }

  function moveIn() {
    moveFrame = null;
    var inner = byId('shorts-app-inner');
    if (!inner || !on) return;
    var root = document.createElement('div');
    root.id = 'shorts-app-root';
    inner.appendChild(root);
    [byId('tab-bar'), document.querySelector('.toolbar'), document.querySelector('.main'), byId('office-panel')].forEach(function (el) {
      if (!el) return;
      moved.push({ el: el, parent: el.parentNode, next: el.nextSibling });
      root.appendChild(el);
    });
    applySize();
  }

  function restore() {
    if (moveFrame !== null) { cancelAnimationFrame(moveFrame); moveFrame = null; }
    for (var i = moved.length - 1; i >= 0; i -= 1) {
      var m = moved[i];
      if (!m.parent) continue;
      if (m.next && m.next.parentNode === m.parent) m.parent.insertBefore(m.el, m.next);
      else m.parent.appendChild(m.el);
    }
    moved = [];
    var root = byId('shorts-app-root');
    if (root && root.parentNode) root.parentNode.removeChild(root);
  }

  function enter() {
    if (on) return;
    on = true;
    document.body.classList.add('shorts-mode');
    setButton(true);
    var frame = byId('shorts-frame');
    if (frame) frame.setAttribute('aria-hidden', 'false');
    tickClock();
    clockTimer = setInterval(tickClock, 10000);
    navTimer = setInterval(syncNav, 1200);
    prevTheme = currentTheme();
    call('__applyTheme', 'dark');
    moveFrame = requestAnimationFrame(moveIn);
    later(function () {
      call('__reattachTerminalWebgl');
      [60, 250, 600].forEach(function (ms) { later(fit, ms); });
    }, 120);
    later(function () { call('__officeRemount'); }, 300);
    storeFlag(true);
  }

  function leave() {
    if (!on) return;
    on = false;
    document.body.classList.remove('shorts-mode', 'shorts-recording');
    setButton(false);
    var frame = byId('shorts-frame');
    if (frame) frame.setAttribute('aria-hidden', 'true');
    clearInterval(clockTimer);
    clearInterval(navTimer);
    clockTimer = navTimer = null;
    timers.forEach(clearTimeout);
    timers = [];
    restore();
    later(function () { call('__reattachTerminalWebgl'); }, 120);
    later(function () { fit(); window.dispatchEvent(new Event('resize')); }, 80);
    if (prevTheme && prevTheme !== 'dark') call('__applyTheme', prevTheme);
    prevTheme = null;
    later(function () { call('__officeRemount'); }, 300);
    storeFlag(false);
  }

  window.setShortsMode = function (v) { if (!!v !== on) { if (v) enter(); else leave(); } };
  window.toggleShortsMode = function () { if (on) leave(); else enter(); };

  function wire() {
    var btn = byId('btn-shorts-mode');
    if (btn) btn.addEventListener('click', function () { window.toggleShortsMode(); });
    var exit = byId('shorts-exit');
    if (exit) exit.addEventListener('click', function () { leave(); });
    var nav = byId('shorts-nav');
    if (nav) nav.addEventListener('click', function (e) {
      var b = e.target && e.target.closest ? e.target.closest('[data-view]') : null;
      if (b) showView(b.getAttribute('data-view'));
    });
    var frame = byId('shorts-frame');
    if (frame) {
      var start = null;
      var press = null;
      var cancelPress = function () { if (press !== null) { clearTimeout(press); press = null; } };
      frame.addEventListener('pointerdown', function (e) {
        if (!on) return;
        // A mouse drag inside the app is a text selection, not a swipe.
        var inApp = e.target && e.target.closest && e.target.closest('#shorts-app-root');
        start = (e.pointerType === 'mouse' && inApp) ? null : { x: e.clientX, y: e.clientY };
        cancelPress();
        if (start) press = setTimeout(function () { press = null; document.body.classList.toggle('shorts-recording'); }, 600);
      });
      frame.addEventListener('pointermove', function (e) {
        if (start && (Math.abs(e.clientX - start.x) > 10 || Math.abs(e.clientY - start.y) > 10)) cancelPress();
      });
      frame.addEventListener('pointerup', function (e) {
        cancelPress();
        if (start && on && e.clientY - start.y > 80) leave();
        start = null;
      });
      frame.addEventListener('pointercancel', function () { cancelPress(); start = null; });
    }
  }

  document.addEventListener('keydown', function (e) {
    if ((e.ctrlKey || e.metaKey) && e.shiftKey && (e.key === 'M' || e.key === 'm')) {
      e.preventDefault();
      window.toggleShortsMode();
    } else if (on && e.key === 'Escape' && !e.metaKey) {
      // Closing the frame takes the key: the shell never sees it.
      e.preventDefault();
      e.stopPropagation();
      leave();
    }
  }, true);
  window.addEventListener('resize', function () {
    if (on && resizeFrame === null) resizeFrame = requestAnimationFrame(applySize);
  });

  wire();
  var stored = null;
  try { stored = localStorage.getItem(KEY); } catch (e) { stored = null; }
  if (stored === '1') requestAnimationFrame(function () { requestAnimationFrame(enter); });
})();
