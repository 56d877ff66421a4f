// Link providers of the main terminal for media: video-site links, media
// web links, agent picture references ("[Image #3]") and web addresses
// wrapped over several rows. Each reads only the line it is asked about.
// Local media files and web pages are local-links.js's; other local paths
// (code paths with a line) are the file links' own: they link only files
// that exist.
import {
  findVideoSiteLinks, findMediaWebLinks, findAgentImageRefs, findHttpUrls, webMediaKind, videoSiteThumbnail, mediaNameOf,
} from './detect.js';

const DECORATIONS = { underline: true, pointerCursor: true };
const MAX_SHOWN = 200;

// deps: { links (the terminal links API), tr, toast, readRow(term, y), readLogicalLine(term, y), range(line, start, end),
//         mode(), seen(src), noteVideoSite(id, url), noteWebMedia(url, kind),
//         viewers, agentImageUrl(n), pluginCommand(id) }
export function createMediaLinkProviders(term, deps) {
  const { links, tr } = deps;
  const leave = () => links.hideHoverTooltip();

  function rowLinks(y, find, make) {
    const row = deps.readRow(term, y);
    if (!row) return undefined;
    const out = [];
    for (const hit of find(row.text)) {
      const range = deps.range(row, hit.start, hit.end);
      if (range) out.push({ range, decorations: DECORATIONS, leave, ...make(hit) });
    }
    return out.length ? out : undefined;
  }

  const videoSite = {
    provideLinks(y, callback) {
      callback(rowLinks(y, findVideoSiteLinks, (v) => {
        if (deps.mode() !== 'off' && !deps.seen(v.url)) deps.noteVideoSite(v.id, v.url);
        return {
          text: v.url,
          activate: () => {
            if (!deps.seen(v.url)) deps.noteVideoSite(v.id, v.url, null, { force: true });
            deps.viewers.openMediaViewer('youtube', v.id, 'YouTube');
          },
          hover: (ev) => links.showMediaHover(ev, 'image', deps.viewers.playableSource(videoSiteThumbnail(v.id)), 'YouTube', { hint: tr('media.click_to_play', 'Click to play') }),
        };
      }));
    },
  };

  function webMediaOptions(m) {
    const name = mediaNameOf(m.url);
    const inside = {
      image: [tr('media.preview_in', 'Preview in Quenkdesk'), () => deps.viewers.openLightbox(m.url, name, '')],
      pdf: [tr('media.view_in', 'View in Quenkdesk'), () => deps.viewers.openMediaViewer('pdf', m.url, name)],
    }[m.kind] || [tr('media.play_in', 'Play in Quenkdesk'), () => deps.viewers.openMediaViewer(m.kind, m.url, name)];
    const liveBrowser = deps.pluginCommand('live-browser.open');
    return [
      { icon: m.kind === 'image' ? '🖼' : '▶', label: inside[0], run: inside[1] },
      liveBrowser ? { icon: '🌐', label: tr('media.open_live_browser', 'Open in Live Browser'), run: () => liveBrowser(m.url) } : null,
      { icon: '↗', label: tr('media.open_browser', 'Open in default browser'), run: () => links.openExternal(m.url) },
      { icon: '📋', label: tr('media.copy_url', 'Copy URL'), run: () => links.copyText(m.url, tr('media.url_copied', 'URL copied')) },
    ];
  }

  const webMedia = {
    provideLinks(y, callback) {
      callback(rowLinks(y, findMediaWebLinks, (m) => {
        if (deps.mode() !== 'off' && !deps.seen(m.url)) deps.noteWebMedia(m.url, m.kind);
        return {
          text: m.url,
          activate: (ev) => links.linkChooser(ev, mediaNameOf(m.url), webMediaOptions(m)),
          hover: (ev) => links.showMediaHover(ev, m.kind, deps.viewers.playableSource(m.url), mediaNameOf(m.url)),
        };
      }));
    },
  };

  const agentImages = {
    provideLinks(y, callback) {
      callback(rowLinks(y, findAgentImageRefs, (r) => {
        const label = `Image #${r.n}`;
        return {
          text: label,
          activate: () => deps.viewers.openLightbox(deps.agentImageUrl(r.n), label, ''),
          hover: (ev) => links.showMediaHover(ev, 'image', deps.agentImageUrl(r.n), label, { hint: tr('media.image_expand', '{label} — click to expand', { label }) }),
        };
      }));
    },
  };

  // Web addresses a wrapped logical line carries over several rows (one
  // row's addresses are the web links' own).
  const wrappedWeb = {
    provideLinks(y, callback) {
      const line = deps.readLogicalLine(term, y);
      if (!line || !/https?:\/\//i.test(line.text)) { callback(undefined); return; }
      const out = [];
      for (const u of findHttpUrls(line.text)) {
        if (findVideoSiteLinks(u.url).length || webMediaKind(u.url)) continue;
        const range = deps.range(line, u.start, u.end);
        if (!range || range.start.y === range.end.y || y < range.start.y || y > range.end.y) continue;
        const long = u.url.length > MAX_SHOWN;
        const hint = `${tr(links.isLocalhostWebUrl(u.url) ? 'media.wrapped_hint_local' : 'media.wrapped_hint',
          links.isLocalhostWebUrl(u.url) ? 'Click for open options · ⌘-click Live Preview' : 'Click for open options · ⌘-click Live Browser')}`
          + (long ? tr('media.wrapped_length', ' ({n} chars)', { n: u.url.length }) : '');
        out.push({
          range,
          text: u.url,
          decorations: DECORATIONS,
          leave,
          activate: (ev) => links.linkChooser(ev, u.url, links.urlOptions(u.url)),
          hover: (ev) => links.showHoverTooltip(ev, links.tipContent({ icon: '🔗', text: long ? `${u.url.slice(0, MAX_SHOWN)}…` : u.url, hint })),
        });
      }
      callback(out.length ? out : undefined);
    },
  };

  return [videoSite, webMedia, agentImages, wrappedWeb];
}
