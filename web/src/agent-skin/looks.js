// The view's looks: the media button (pictures in the log or not) and the
// skin pop-over (style, colours, font, text size).
import { el } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';
import {
  SKIN_STYLES, SKIN_FONTS, SKIN_PALETTES, chooseStyle, choosePalette, chooseFont, stepSize, normalizeSkin, SKIN_SIZE,
} from '../core/chat-looks.js';

import { KEYS, setFlag, loadSkin, saveSkin } from './logic.js';
import { lateBound } from './state.js';

// The title of the view's media button.
const mediaButtonTitle = (shown) => (shown
  ? 'Images and videos show in the conversation — click to hide them'
  : 'Images and videos are hidden — click to show them');

export function wireLooks(ctx) {
  const { storage, chat } = ctx;
  const { root, btnMedia, btnSkin, skinPop } = ctx.dom;
  const { kick } = lateBound(ctx);
  let skin = normalizeSkin(loadSkin(storage));
  chat.setLook(skin);
  function drawMediaButton() {
    btnMedia.title = tr(chat.media ? 'agentskin.media_on_title' : 'agentskin.media_off_title', mediaButtonTitle(chat.media));
    btnMedia.classList.toggle('off', !chat.media);
  }
  drawMediaButton();
  btnMedia.addEventListener('click', () => {
    const on = !chat.media;
    setFlag(storage, KEYS.media, on);
    chat.setMedia(on);
    drawMediaButton();
    kick();
  });

  function drawSkinPop() {
    skinPop.textContent = '';
    const group = (title, nodes) => el('div', { class: 'as-pop-group' }, [el('div', { class: 'as-pop-title', text: title }), ...nodes]);
    const pick = (next) => { skin = normalizeSkin(next); saveSkin(storage, skin); chat.setLook(skin); drawSkinPop(); };
    skinPop.append(
      group(tr('agentskin.look_style', 'Style'), [el('div', { class: 'as-style-grid' }, SKIN_STYLES.map((s) => el('button', {
        type: 'button', class: ['as-style-opt', skin.style === s.key ? 'cur' : ''], dataset: { style: s.key },
        on: { click: () => pick(chooseStyle(skin, s.key)) },
      }, [el('span', { class: 'as-style-name', text: tr(s.labelKey, s.label) }), el('span', { class: 'as-style-desc', text: tr(s.descriptionKey, s.description) })])))]),
      group(tr('agentskin.look_colors', 'Colors'), [el('div', { class: 'as-pal-grid' }, Object.values(SKIN_PALETTES).map((p) => el('button', {
        type: 'button', class: ['as-pal-opt', skin.theme === p.key ? 'cur' : ''], title: p.label, dataset: { theme: p.key },
        on: { click: () => pick(choosePalette(skin, p.key)) },
      }, [el('span', { class: 'as-swatches' }, ['ink', 'text', 'decide', 'live'].map((k) => el('span', { class: 'as-sw', style: { background: p.colors[k] } }))), el('span', { class: 'as-pal-name', text: p.label })])))]),
      group(tr('agentskin.look_font', 'Message font'), [el('div', { class: 'as-seg-row' }, SKIN_FONTS.map((f) => el('button', {
        type: 'button', class: ['as-btn', skin.font === f.key ? 'cur' : ''], text: tr(f.labelKey, f.label), dataset: { font: f.key },
        on: { click: () => pick(chooseFont(skin, f.key)) },
      })))]),
      group(tr('agentskin.look_size', 'Text size'), [el('div', { class: 'as-seg-row' }, [
        el('button', { type: 'button', class: 'as-btn', text: 'A−', disabled: skin.size <= SKIN_SIZE.min, on: { click: () => pick(stepSize(skin, -1)) } }),
        el('span', { class: 'as-size', text: `${skin.size}px` }),
        el('button', { type: 'button', class: 'as-btn', text: 'A+', disabled: skin.size >= SKIN_SIZE.max, on: { click: () => pick(stepSize(skin, 1)) } }),
      ])]),
    );
  }
  btnSkin.addEventListener('click', (e) => {
    e.stopPropagation();
    if (skinPop.hidden) drawSkinPop();
    skinPop.hidden = !skinPop.hidden;
  });
  root.addEventListener('mousedown', (e) => {
    if (!skinPop.hidden && !skinPop.contains(e.target) && !btnSkin.contains(e.target)) skinPop.hidden = true;
  });
}
