#include "shell/web_pane_script.hpp"

namespace quenk::shell {
namespace {

// Kept as one raw literal; __QUENK_PORT__ and __QUENK_IMPORT_TOKEN__ are
// filled in below (each occurs once).
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  if (window.__quenkWeb) return;
  window.__quenkWeb = true;
  var PORT = '__QUENK_PORT__';
  var TOKEN = '__QUENK_IMPORT_TOKEN__';
  var STYLE = 'position:absolute;z-index:2147483647;left:8px;top:8px;background:#5b8cff;color:#fff;border:0;border-radius:8px;padding:5px 9px;font:600 12px -apple-system,system-ui,sans-serif;cursor:pointer;box-shadow:0 2px 8px rgba(0,0,0,.45)';
  function readAsDataUrl(blob) {
    return new Promise(function (resolve, reject) {
      var r = new FileReader();
      r.onload = function () { resolve(r.result); };
      r.onerror = function () { reject(r.error || new Error('read failed')); };
      r.readAsDataURL(blob);
    });
  }
  // The page's own copy, with its credentials; when the browser will not
  // hand it over, a web address goes to the sidecar to fetch.
  async function mediaData(src) {
    try {
      var res = await fetch(src, { credentials: 'include' });
      return await readAsDataUrl(await res.blob());
    } catch (e) {
      if (/^https?:\/\//i.test(src)) return src;
      throw e;
    }
  }
  async function pictureData(img) {
    try {
      var c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      c.getContext('2d').drawImage(img, 0, 0);
      return c.toDataURL('image/png');
    } catch (e) {
      return mediaData(img.currentSrc || img.src);
    }
  }
  function videoData(v) {
    var first = v.querySelector('source');
    var src = v.currentSrc || v.src || (first && first.src);
    if (!src) return Promise.reject(new Error('no video src'));
    return mediaData(src);
  }
  async function importMedia(el, kind, button) {
    button.textContent = '\u2026';
    try {
      var dataUrl = kind === 'image' ? await pictureData(el) : await videoData(el);
      var res = await fetch('http://127.0.0.1:' + PORT + '/api/browser/import', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Quenk-Import-Token': TOKEN },
        body: JSON.stringify({ dataUrl: dataUrl, name: el.alt || kind, kind: kind, source: location.hostname })
      });
      var reply = await res.json();
      button.textContent = reply && reply.ok
        ? '\u2713 ' + ((reply.asset && reply.asset.slot) || '')
        : '\u2717 ' + ((reply && reply.error) || '');
    } catch (e) {
      button.textContent = '\u2717 ' + (e && e.message !== undefined ? e.message : String(e));
    }
  }
  function addButton(el, kind) {
    el.__quenk = 1;
    var box = el.closest('div') || el.parentElement;
    if (!box) return;
    if (getComputedStyle(box).position === 'static') box.style.position = 'relative';
    var b = document.createElement('button');
    b.textContent = '\u2193 Quenkdesk';
    b.setAttribute('style', STYLE);
    b.addEventListener('click', function (ev) {
      ev.preventDefault();
      ev.stopPropagation();
      importMedia(el, kind, b);
    });
    box.appendChild(b);
  }
  function scan() {
    document.querySelectorAll('img').forEach(function (img) {
      if (img.__quenk !== 1 && img.naturalWidth > 200) addButton(img, 'image');
    });
    document.querySelectorAll('video').forEach(function (v) {
      if (v.__quenk !== 1) addButton(v, 'video');
    });
  }
  function start() {
    scan();
    setInterval(scan, 1500);
    console.log('[Quenkdesk] web pane helper active');
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
)JS";

// Replaces the first match only and leaves the text unchanged when there is none, so a placeholder
// renamed in the template but not in web_pane_script would reach the page unfilled.
void replace_once(std::string& text, std::string_view what, std::string_view with) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

// Names desktop Safari on macOS, so sites that choose their page by user agent serve that variant
// whatever system this runs on.
const char* const kWebPaneUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4.1 "
    "Safari/605.1.15";

// Works on a fresh copy of the template at each call, so different ports and tokens do not mix.
// The result may be run more than once in the same page: the flag window.__quenkWeb makes later
// runs return at once, without a second timer or more buttons.
std::string web_pane_script(uint16_t sidecar_port, std::string_view import_token) {
  std::string script(kTemplate);
  // Port 8123 turns the line into PORT = '8123'. The value is digits only, so it cannot contain
  // the token's placeholder and disturb the next replacement.
  replace_once(script, "__QUENK_PORT__", std::to_string(sidecar_port));
  // The token is hex: nothing in it can end the quoted text.
  replace_once(script, "__QUENK_IMPORT_TOKEN__", import_token);
  return script;
}

}  // namespace quenk::shell
