// First-run splash (inline, right after #splash). Shown once per browser
// profile; the lottie player is fetched only then.
(function () {
  var KEY = 'zq-splash-seen';
  var splash = document.getElementById('splash');
  if (!splash) return;
  var seen = null;
  try { seen = localStorage.getItem(KEY); } catch (e) { seen = null; }
  if (seen) { splash.parentNode.removeChild(splash); return; }
  try { localStorage.setItem(KEY, '1'); } catch (e) { /* private mode */ }
  splash.classList.add('show');
  var gone = false;
  function hide() {
    if (gone) return;
    gone = true;
    splash.style.opacity = '0';
    setTimeout(function () { if (splash.parentNode) splash.parentNode.removeChild(splash); }, 500);
  }
  setTimeout(hide, 3000);
  var s = document.createElement('script');
  s.src = '/lottie.min.js';
  s.async = true;
  s.onload = function () {
    var box = document.getElementById('splash-anim');
    if (gone || !box || !window.lottie) return;
    try {
      var anim = window.lottie.loadAnimation({ container: box, renderer: 'svg', loop: false, autoplay: true, path: '/splash.json' });
      anim.addEventListener('complete', function () { setTimeout(hide, 300); });
    } catch (e) { /* the fade-out still runs */ }
  };
  document.head.appendChild(s);
})();
