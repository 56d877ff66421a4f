// Links of the main terminal to local media files and web pages, found the
// way the file links find paths (printed paths, bare names, file:// links,
// resolved by the sidecar; only existing files count), but offered as
// media: pictures preview, sounds and videos play, PDFs show, web pages
// open in the live preview or the editor. The file links leave these
// files to this provider (claimFileLinks).
import { mediaKindOfName } from './policy.js';
import { htmlMentionPreviewable, lineAfterPath } from './detect.js';

const DECORATIONS = { underline: true, pointerCursor: true };

const baseName = (p) => String(p || '').slice(String(p || '').lastIndexOf('/') + 1);

// The kind a link is shown as ("image", "video", "audio", "pdf", "html"),
// or null for the file links' own.
export function localLinkKind(link) {
  if (!link || link.dir || typeof link.path !== 'string') return null;
  return mediaKindOfName(link.path);
}

// Which of the three ways a link is offered: "file-url" (a file:// link),
// "page" (a local web page), "media" (a local media path or bare name).
export function localLinkWay(link, kind = localLinkKind(link)) {
  if (/^file:\/\//i.test(String(link.text || ''))) return 'file-url';
  return kind === 'html' ? 'page' : 'media';
}

// The line number written after the link's text (its own ":<n>" first).
export function linkLine(link) {
  if (Number.isInteger(link.line)) return link.line;
  return lineAfterPath(link.lineText || '', (link.at || 0) + String(link.text || '').length);
}

// A click offers a chooser (a click with Cmd or Ctrl runs its first
// entry); a web page opens at once.
// deps: { links, tr, viewers, mode(), seen(src), activeTab(), cwd(),
//         previewUrl(path), rawUrl(path), fileExists(path) -> Promise<bool|null>,
//         detectImagePath(tab, path), noteLocalMedia(item), openInEditor(path, line),
//         pluginCommand(id) -> fn | null, readLogicalLine(term, y) }
export function createLocalMediaLinks(term, deps) {
  const { links, tr } = deps;
  const leave = () => links.hideHoverTooltip();

  const verbOf = (kind) => (kind === 'pdf' ? tr('links.verb_view', 'view') : tr('links.verb_play', 'play'));

  function preview(kind, path) {
    const name = baseName(path);
    if (kind === 'image') return deps.viewers.openLightbox(deps.previewUrl(path), name, path);
    return deps.viewers.openMediaViewer(kind, deps.rawUrl(path), name);
  }

  function copyPath(path) {
    return { icon: '📋', label: tr('links.copy_path', 'Copy path'), run: () => links.copyText(path, tr('links.path_copied', 'Path copied')) };
  }

  // A web page: the live preview when the mention reads as "look at this
  // page" and the preview is installed, else the editor at its line.
  function openPage(link) {
    const previewable = htmlMentionPreviewable(link.lineText || '', link.text, link.at || 0, { hasFolder: Boolean(deps.cwd()) });
    const live = previewable ? deps.pluginCommand('live-preview.openFirstExisting') : null;
    const label = tr('links.web_preview', 'Web preview: {url}', { url: baseName(link.path) });
    if (live) {
      const alt = link.text && link.text !== link.path && !/^file:\/\//i.test(link.text) ? link.text : null;
      return live(alt ? [link.path, alt] : [link.path], label);
    }
    return deps.openInEditor(link.path, linkLine(link));
  }

  function mediaChooser(ev, link, kind) {
    const options = [
      { icon: '🖼', label: tr('media.preview_in', 'Preview in Quenkdesk'), run: () => preview(kind, link.path) },
      { icon: '📁', label: tr('links.reveal', 'Show in folder'), run: () => links.revealPath(link.path) },
      { icon: '⬆️', label: tr('links.open_default', 'Open with default app'), run: () => links.openPath(link.path) },
      copyPath(link.path),
    ];
    const chooser = links.linkChooser(ev, baseName(link.path), options);
    if (!chooser) return;
    deps.fileExists(link.path).then((there) => {
      if (there === false) chooser.setNote(tr('media.file_gone', '⚠️ file no longer exists on disk'));
    }, () => {});
  }

  function fileUrlChooser(ev, link, kind) {
    const path = link.path;
    let first;
    if (kind === 'image') first = { icon: '🖼', label: tr('media.preview_in', 'Preview in Quenkdesk'), run: () => preview(kind, path) };
    else if (kind === 'html') {
      const previewable = htmlMentionPreviewable(link.lineText || '', link.text, link.at || 0, { hasFolder: Boolean(deps.cwd()) });
      const live = previewable ? deps.pluginCommand('live-preview.openFile') : null;
      const label = tr('links.web_preview', 'Web preview: {url}', { url: baseName(path) });
      first = previewable
        ? { icon: '🌐', label, run: () => (live ? live(path, label) : deps.openInEditor(path, linkLine(link))) }
        : { icon: '📝', label: tr('media.open_in_editor', 'Open in editor'), run: () => deps.openInEditor(path, linkLine(link)) };
    } else if (kind) first = { icon: '▶', label: tr('media.play_in', 'Play in Quenkdesk'), run: () => preview(kind, path) };
    const openDefault = { icon: '⬆️', label: tr('links.open_default', 'Open with default app'), run: () => links.openPath(path) };
    const options = [
      first || openDefault,
      { icon: '📁', label: tr('links.reveal', 'Show in folder'), run: () => links.revealPath(path) },
      first ? openDefault : null,
      copyPath(path),
    ].filter(Boolean);
    links.linkChooser(ev, baseName(path), options);
  }

  function hover(ev, link, kind, way) {
    const name = baseName(link.path);
    const previewable = kind === 'html'
      && htmlMentionPreviewable(link.lineText || '', link.text, link.at || 0, { hasFolder: Boolean(deps.cwd()) });
    if (way === 'page') {
      const live = previewable && Boolean(deps.pluginCommand('live-preview.openFirstExisting'));
      return links.showHoverTooltip(ev, links.tipContent({
        icon: '🌐', text: name,
        hint: live ? tr('media.page_preview_hint', 'Click to preview in Live Preview') : tr('media.page_editor_hint', 'Click to open in editor'),
      }));
    }
    let verb = verbOf(kind);
    if (kind === 'image') verb = tr('links.verb_view', 'view');
    if (kind === 'html') verb = previewable ? tr('media.verb_live_preview', 'preview in Live Preview') : tr('media.verb_editor', 'open in editor');
    const hint = tr('media.hint_open_options', 'Click for open options · ⌘-click to {verb}', { verb });
    if (kind === 'image') return links.showMediaHover(ev, 'image', deps.previewUrl(link.path), name, { hint });
    if (kind === 'html') return links.showHoverTooltip(ev, links.tipContent({ icon: '🌐', text: name, hint }));
    return links.showMediaHover(ev, kind, deps.rawUrl(link.path), name, { hint });
  }

  // In the inline modes a picture goes to the picture detection, other
  // media become a card when new; each is noted for the tray.
  function note(link, kind) {
    if (deps.mode() === 'off' || kind === 'html') return;
    const tab = deps.activeTab();
    if (kind === 'image') { if (tab) deps.detectImagePath(tab, link.path); return; }
    const src = deps.rawUrl(link.path);
    if (deps.seen(src)) return;
    deps.noteLocalMedia({ src, filePath: link.path, mediaType: kind, fileName: baseName(link.path), sessionId: tab || undefined });
  }

  function toLink(link) {
    const kind = localLinkKind(link);
    if (!kind) return null;
    const way = localLinkWay(link, kind);
    if (way === 'media') note(link, kind);
    const activate = (ev) => {
      if (way === 'page') return openPage(link);
      if (way === 'file-url') return fileUrlChooser(ev, link, kind);
      return mediaChooser(ev, link, kind);
    };
    return { range: link.range, text: link.text, decorations: DECORATIONS, leave, activate, hover: (ev) => hover(ev, link, kind, way) };
  }

  return {
    provideLinks(y, callback) {
      const env = { cwd: deps.cwd(), roots: links.allTabCwds() };
      links.fileLinksForLine(term, y, env).then((found) => {
        const out = [];
        for (const link of found) {
          // The line changed while the sidecar was asked: its links are stale.
          const now = deps.readLogicalLine(term, y);
          if (!now || now.text !== link.lineText) { out.length = 0; break; }
          const made = toLink(link);
          if (made) out.push(made);
        }
        callback(out.length ? out : undefined);
      }, () => callback(undefined));
    },
  };
}
