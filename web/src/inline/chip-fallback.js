// Keeps the usage-chip slot visible: 1.5 s after load, when no tracker has
// mounted its chips, placeholder chips are inserted and every tracker is
// asked to mount and fetch again. The chips are those of the usage provider
// registry, set by the page build.
/* global QUENK_USAGE_CHIPS */
(function () {
  var PROVIDERS = QUENK_USAGE_CHIPS;
  function run() {
    var status = document.querySelector('.toolbar .status');
    if (!status) { console.log('[chip-fallback] no .toolbar .status'); return; }
    if (status.querySelector('.cu-chip')) { console.log('[chip-fallback] real chips already mounted, skipping'); return; }
    console.warn('[chip-fallback] no chips mounted by tracker — injecting stubs');
    var first = status.firstChild;
    PROVIDERS.forEach(function (p) {
      var chip = document.createElement('div');
      chip.className = 'cu-chip loading';
      chip.id = 'cu-chip-' + p[0];
      chip.setAttribute('data-provider', p[0]);
      chip.title = p[1] + ' usage (community)';
      var icon = document.createElement('span');
      icon.className = 'cu-chip-icon';
      icon.textContent = '◆';
      var value = document.createElement('span');
      value.className = 'cu-chip-value';
      value.textContent = '—';
      chip.appendChild(icon);
      chip.appendChild(value);
      status.insertBefore(chip, first);
    });
    var trackers = window.__usageTrackers;
    if (!trackers) return;
    var list = Array.isArray(trackers) ? trackers : Object.keys(trackers).map(function (k) { return trackers[k]; });
    list.forEach(function (tr) {
      if (!tr) return;
      try {
        if (typeof tr.mount === 'function') tr.mount();
        if (typeof tr.fetchNow === 'function') {
          var r = tr.fetchNow(false);
          if (r && typeof r.then === 'function') r.then(null, function (e) { console.log('[chip-fallback] retry mount:', e); });
        }
      } catch (e) { console.log('[chip-fallback] retry mount:', e); }
    });
  }
  window.addEventListener('load', function () { setTimeout(run, 1500); });
})();
