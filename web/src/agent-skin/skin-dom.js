// The chat view's fixed elements: the header and its buttons, the notice,
// the threads side, the log's place, the plan panel and the composer.
// buildSkinDom returns every node the view works with by name.
import { el } from '../core/dom.js';
import { translateOr as tr, platformKeys, isMacPlatform } from '../core/i18n.js';
import { pillText } from './logic.js';


export const icon = (name) => el('i', { class: `icon-${name}`, 'aria-hidden': 'true' });
const hbtn = (cls, iconName, label, title) => el('button', {
  type: 'button', class: ['as-hbtn', cls], title: title || label, attrs: { 'aria-label': label },
}, [icon(iconName), el('span', { class: 'as-hbtn-text', text: label })]);

// Fixed labels follow the page's language once its file has loaded.
function markLabels(n) {
  const label = (node, key) => node.setAttribute('data-i18n', key);
  const attrs = (node, spec) => node.setAttribute('data-i18n-attr', spec);
  for (const [b, key, titleKey] of [[n.btnSide, 'agentskin.threads', 'agentskin.threads_title'], [n.btnMedia, 'agentskin.media', ''],
    [n.btnSkin, 'agentskin.skin', 'agentskin.skin_title'], [n.btnMcp, 'agentskin.mcp', 'agentskin.mcp_title'], [n.btnTerm, 'agentskin.terminal', '']]) {
    label(b.querySelector('.as-hbtn-text'), key);
    attrs(b, titleKey ? `title:${titleKey}; aria-label:${key}` : `aria-label:${key}`);
  }
  label(n.hintLine, 'agentskin.hint_line');
  label(n.dropZone, 'agentskin.drop');
  label(n.latest, 'agentskin.latest');
  attrs(n.btnAttach, 'title:agentskin.attach_title; aria-label:agentskin.attach');
  attrs(n.btnMic, 'title:agentskin.mic_title; aria-label:agentskin.mic');
  attrs(n.root, 'aria-label:agentskin.aria');
}

// opts.voice: whether the dictation button shows.
export function buildSkinDom({ voice } = {}) {
  const root = el('section', { id: 'agent-skin', class: 'as-chat as-skin', attrs: { 'aria-label': tr('agentskin.aria', 'Agent desktop view') } });
  const btnSide = hbtn('as-side-btn', 'panel-left', tr('agentskin.threads', 'Threads'), tr('agentskin.threads_title', 'Threads sidebar (show / hide)'));
  const mark = el('span', { class: 'as-mark', attrs: { 'aria-hidden': 'true' } });
  const titleEl = el('div', { class: 'as-title' });
  const subEl = el('div', { class: 'as-sub' });
  const planPill = el('button', { type: 'button', class: 'as-plan-pill', hidden: true });
  const btnMedia = hbtn('as-media-btn', 'image', tr('agentskin.media', 'Media'));
  const btnSkin = hbtn('as-skin-btn', 'palette', tr('agentskin.skin', 'Skin'), tr('agentskin.skin_title', 'Skin: theme, font and text size for this view'));
  const btnMcp = hbtn('as-mcp-btn', 'plug', tr('agentskin.mcp', 'MCP'), tr('agentskin.mcp_title', 'MCP servers: status, connect, authorize'));
  const btnRemote = hbtn('as-remote-btn', 'smartphone', tr('agentskin.remote_off', 'Remote off'));
  const pill = el('span', { class: 'as-pill as-pill-connecting', attrs: { role: 'status' } }, [el('span', { class: 'as-pill-dot' }), el('span', { class: 'as-pill-text', text: pillText(null) })]);
  const btnTerm = hbtn('as-term-btn', 'square-terminal', tr('agentskin.terminal', 'Terminal'),
    `${tr('agentskin.terminal_title', "Show the agent's terminal")} (${platformKeys('⇧⌘J', isMacPlatform())})`);
  btnMcp.hidden = true;
  btnRemote.hidden = true;
  const head = el('header', { class: 'as-head' }, [
    btnSide, mark, el('div', { class: 'as-titles' }, [titleEl, subEl]), planPill,
    el('div', { class: 'as-head-tools' }, [btnMedia, btnSkin, btnMcp, btnRemote]), pill, btnTerm,
  ]);
  const skinPop = el('div', { class: 'as-pop as-skin-pop', hidden: true, attrs: { role: 'dialog', 'aria-label': tr('agentskin.skin', 'Skin') } });
  const noticeText = el('span', { class: 'as-notice-text' });
  const noticeBtn = el('button', { type: 'button', class: 'as-btn' });
  const notice = el('div', { class: 'as-notice', hidden: true, attrs: { role: 'status' } }, [noticeText, noticeBtn]);
  const side = el('aside', { class: 'as-side', attrs: { 'aria-label': tr('agentskin.threads', 'Threads') } });
  const main = el('div', { class: 'as-main' });
  const plan = el('aside', { class: 'as-plan-panel', hidden: true });
  const body = el('div', { class: 'as-body' }, [side, main, plan]);
  const liveLine = el('div', { class: 'as-live', hidden: true });
  const tray = el('div', { class: 'as-tray', hidden: true, attrs: { role: 'group' } });
  const hints = el('div', { class: 'as-hints', hidden: true });
  const chips = el('div', { class: 'as-chips', hidden: true });
  const input = el('textarea', { class: 'as-input', rows: 1, attrs: { 'aria-label': tr('agentskin.message_aria', 'Message') } });
  const fileInput = el('input', { type: 'file', multiple: true, hidden: true, class: 'as-file' });
  const btnAttach = el('button', { type: 'button', class: 'as-icon-btn as-attach', title: tr('agentskin.attach_title', 'Attach images or files (or paste / drop them)'), attrs: { 'aria-label': tr('agentskin.attach', 'Attach') } }, [icon('paperclip')]);
  const btnMic = el('button', { type: 'button', class: 'as-icon-btn as-mic', title: tr('agentskin.mic_title', 'Speak: dictate into this message (click again to stop)'), attrs: { 'aria-label': tr('agentskin.mic', 'Dictate') } }, [icon('mic')]);
  const btnSend = el('button', { type: 'button', class: 'as-send' }, [el('span', { class: 'as-send-text', text: tr('agentskin.send', 'Send') })]);
  btnMic.hidden = !voice;
  const composer = el('div', { class: 'as-composer' }, [chips, el('div', { class: 'as-compose-row' }, [btnAttach, fileInput, input, btnMic, btnSend])]);
  const hintLine = el('div', { class: 'as-hint', text: tr('agentskin.hint_line', 'Enter to send · Shift+Enter for a new line · / commands · ! runs a shell command · paste or drop images') });
  const foot = el('footer', { class: 'as-foot' }, [liveLine, tray, hints, composer, hintLine]);
  const dropZone = el('div', { class: 'as-drop', text: tr('agentskin.drop', 'Drop images or files to attach them') });
  const latest = el('button', { type: 'button', class: 'as-latest', hidden: true, text: tr('agentskin.latest', '↓ Latest') });
  const morphChip = el('div', { class: 'as-morph-chip', hidden: true });
  root.append(head, skinPop, notice, body, foot, dropZone, morphChip);
  const nodes = {
    root, btnSide, mark, titleEl, subEl, planPill, btnMedia, btnSkin, btnMcp, btnRemote, pill, btnTerm, head, skinPop,
    noticeText, noticeBtn, notice, side, main, plan, body, liveLine, tray, hints, chips, input, fileInput, btnAttach, btnMic,
    btnSend, composer, hintLine, foot, dropZone, latest, morphChip,
  };
  markLabels(nodes);
  return nodes;
}
