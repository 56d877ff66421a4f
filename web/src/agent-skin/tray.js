// The choice tray: the menu the agent shows on its screen, as buttons.
// Every text from the agent is set as text.
import { el } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';
import {
  trayHeading, menuKind, isEffortScale, effortLabel, effortLevelName, groupOptions, trayFoot, askPreview, moreKeyCount,
} from './logic.js';

const DOT = { ok: 'ok', warn: 'warn', error: 'error', connected: 'ok', failed: 'error' };

// ctx: { vendorName, ask, now, act(name, body, delayMs), keys(dir, count), onFocusFirst }
export function drawTray(tray, menu, ctx) {
  tray.textContent = '';
  const options = Array.isArray(menu.options) ? menu.options : [];
  const question = String(menu.question || '').trim() || tr('agentskin.tray_choose', 'Choose an option');
  const kind = String(menu.kind || '');
  const multi = kind === 'multi';
  const buttons = [];
  const disableAll = () => { if (!multi) for (const b of buttons) b.disabled = true; };
  const choose = (n, btn) => { if (btn && btn.disabled) return; disableAll(); ctx.act('choose', { n }, 250); };

  tray.appendChild(el('div', { class: 'as-tray-head' }, [
    el('span', { class: 'as-tray-kind', text: trayHeading(question, ctx.vendorName) }),
  ]));
  tray.appendChild(el('div', { class: 'as-tray-q', text: question }));

  const tabs = Array.isArray(menu.tabs) ? menu.tabs : [];
  const pages = tabs.filter((p) => p && !p.submit);
  if (pages.length > 1) {
    tray.appendChild(el('div', { class: 'as-tray-pages' }, pages.map((p) => el('span', {
      class: ['as-tray-page', p.done ? 'done' : ''], text: `${p.done ? '✓ ' : ''}${p.label || ''}`,
    }))));
  }

  const details = Array.isArray(menu.details) ? menu.details.map(String) : [];
  const preview = menuKind(question) === 'approval' ? askPreview(ctx.ask, ctx.now) : null;
  const detailsEl = details.length ? el('pre', { class: 'as-tray-details', text: details.join('\n') }) : null;
  if (preview) {
    tray.appendChild(el('div', { class: `as-tray-preview as-tray-preview-${preview.kind}` }, [
      preview.note ? el('div', { class: 'as-tray-note', text: preview.note }) : null,
      el('pre', { text: preview.text }),
    ]));
  } else if (detailsEl && kind === 'review') tray.appendChild(detailsEl);

  const body = el('div', { class: 'as-tray-body' });
  tray.appendChild(body);

  if (isEffortScale(options)) {
    const sel = Math.max(0, options.findIndex((o) => o.selected));
    const scale = el('div', { class: 'as-effort', role: 'group' });
    options.forEach((o, i) => {
      const b = el('button', {
        type: 'button', class: ['as-seg', i <= sel ? 'lit' : '', o.selected ? 'cur' : ''], text: effortLabel(o.label), title: String(o.description || ''),
        on: { click: () => choose(o.n, b) },
      });
      buttons.push(b);
      scale.appendChild(b);
    });
    body.appendChild(scale);
  } else if (kind === 'list') {
    drawList(body, options, menu, ctx, buttons, choose);
  } else {
    const compact = options.length >= 6;
    for (const o of options) body.appendChild(optionButton(o, compact, buttons, choose, ctx));
  }
  if (detailsEl && !preview && kind !== 'review') tray.insertBefore(detailsEl, body);

  if (menu.effort && Array.isArray(menu.effort.levels) && menu.effort.levels.length) {
    const levels = menu.effort.levels.map(String);
    const cur = levels.indexOf(String(menu.effort.level || ''));
    const scale = el('div', { class: 'as-effort' });
    levels.forEach((lv, i) => {
      const b = el('button', {
        type: 'button', class: ['as-seg', i <= cur ? 'lit' : '', i === cur ? 'cur' : ''], text: effortLevelName(lv),
        on: {
          click: () => {
            for (const s of scale.querySelectorAll('button')) s.disabled = true;
            ctx.act('effort', { level: lv }, 200);
          },
        },
      });
      scale.appendChild(b);
    });
    tray.appendChild(el('div', { class: 'as-effort-row' }, [el('span', { class: 'as-effort-label', text: tr('agentskin.effort', 'Effort') }), scale]));
  }

  const foot = el('div', { class: 'as-tray-foot' }, [el('span', { class: 'as-tray-hint', text: trayFoot(menu) })]);
  if (multi || tabs.length > 1) {
    foot.appendChild(el('button', { type: 'button', class: 'as-btn as-submit', text: tr('agentskin.submit', 'Submit answers'), on: { click: () => ctx.act('submit', {}, 300) } }));
  }
  foot.appendChild(el('button', { type: 'button', class: 'as-btn as-cancel', text: tr('agentskin.cancel_esc', 'Cancel (Esc)'), on: { click: () => ctx.act('key', { key: 'esc' }, 250) } }));
  tray.appendChild(foot);
  return { first: buttons[0] || null };
}

function moreRow(dir, menu, ctx) {
  const n = Number(dir === 'down' ? menu.moreBelow : menu.moreAbove) || 0;
  if (!n) return null;
  return el('button', {
    type: 'button', class: 'as-more', text: tr(dir === 'down' ? 'agentskin.more_below' : 'agentskin.more_above', dir === 'down' ? '↓ {n} more' : '↑ {n} more', { n }),
    on: { click: (e) => { e.currentTarget.disabled = true; ctx.keys(dir, moreKeyCount(menu, dir)); } },
  });
}

function drawList(body, options, menu, ctx, buttons, choose) {
  const up = moreRow('up', menu, ctx);
  const groups = groupOptions(options);
  const list = el('div', { class: 'as-list-opts' });
  const heads = [];
  for (const g of groups) {
    if (g.name) { const h = el('div', { class: 'as-group', text: g.name }); heads.push(h); list.appendChild(h); }
    for (const o of g.options) {
      const status = String(o.status || '').toLowerCase();
      const b = el('button', {
        type: 'button', class: ['as-lopt', o.selected ? 'sel' : ''], dataset: { label: String(o.label || '').toLowerCase() },
        on: { click: () => choose(o.n, b) },
      }, [
        el('span', { class: ['as-sdot', DOT[status] ? `as-sdot-${DOT[status]}` : ''] }),
        el('span', { class: 'as-lopt-label', text: String(o.label || '') }),
        o.description ? el('span', { class: ['as-lopt-desc', DOT[status] === 'warn' || DOT[status] === 'error' ? `as-desc-${DOT[status]}` : ''], text: String(o.description) }) : null,
      ]);
      buttons.push(b);
      list.appendChild(b);
    }
  }
  if (options.length > 8) {
    const filter = el('input', {
      type: 'text', class: 'as-filter', placeholder: tr('agentskin.filter', 'Filter'), attrs: { 'aria-label': tr('agentskin.filter', 'Filter') },
      on: {
        input: () => {
          const q = filter.value.trim().toLowerCase();
          for (const b of list.querySelectorAll('.as-lopt')) b.hidden = Boolean(q) && !b.dataset.label.includes(q);
          for (const h of heads) h.hidden = Boolean(q);
        },
      },
    });
    body.appendChild(filter);
  }
  if (up) body.appendChild(up);
  body.appendChild(list);
  const down = moreRow('down', menu, ctx);
  if (down) body.appendChild(down);
}

function optionButton(o, compact, buttons, choose, ctx) {
  const wrap = el('div', { class: 'as-opt-wrap' });
  const cap = o.checked === true ? '✓' : String(o.n ?? '');
  const b = el('button', {
    type: 'button', class: ['as-opt', compact ? 'compact' : '', o.selected ? 'sel' : ''], dataset: { n: String(o.n ?? '') },
    on: {
      click: () => {
        if (b.disabled) return;
        if (o.input) { openAnswer(wrap, o, ctx); return; }
        choose(o.n, b);
      },
    },
  }, [
    el('span', { class: 'as-key', text: cap }),
    el('span', { class: 'as-opt-main' }, [
      el('span', { class: 'as-opt-label' }, [String(o.label || ''), o.current ? el('span', { class: 'as-current', text: tr('agentskin.current', 'current') }) : null]),
      o.description ? el('span', { class: 'as-opt-desc', text: String(o.description) }) : null,
    ]),
  ]);
  buttons.push(b);
  wrap.appendChild(b);
  return wrap;
}

function openAnswer(wrap, o, ctx) {
  if (wrap.querySelector('.as-answer')) { wrap.querySelector('.as-answer input').focus(); return; }
  const input = el('input', { type: 'text', class: 'as-answer-input', placeholder: tr('agentskin.answer', 'Type your answer') });
  const send = () => {
    const text = input.value;
    if (!text.trim()) return;
    ctx.act('choose', { n: o.n, text }, 300);
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); send(); }
  });
  wrap.appendChild(el('div', { class: 'as-answer' }, [
    input,
    el('button', { type: 'button', class: 'as-btn', text: tr('agentskin.send', 'Send'), on: { click: send } }),
  ]));
  input.focus();
}
