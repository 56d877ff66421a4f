// The pieces of the memory panel: the sparkline, the trend line, the
// categories with their items and actions, and the footer.
import { el } from '../core/dom.js';
import { formatSize, relTime, itemDetail, itemAction, sparkPoints, withEngineState } from './format.js';

const MAX_ITEMS = 12;
const SVG = 'http://www.w3.org/2000/svg';

// The page's own words for the sidecar's categories and fixed items.
const NAMES = {
  window: ['mem.cat_window', 'Window'], server: ['mem.cat_server', 'Sidecar'], tabs: ['mem.cat_tabs', 'Tabs'],
  engines: ['mem.cat_engines', 'Engines'],
};

// activeTab(): the tab this page shows (it knows better than the sidecar,
// which hears of it in the page's reports), or null; engines(): the
// snapshot's engine states.
export function createPanelParts({ doc, t, now, janitor, act, openThresholds, points, activeTab = () => null, engines = () => [] }) {
  function sparkline(level) {
    const svg = doc.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 372 44');
    svg.setAttribute('class', `mem-spark mem-${level || 'ok'}`);
    const pts = sparkPoints(points());
    if (pts.length) {
      const line = pts.map((p) => p.join(',')).join(' ');
      const fill = doc.createElementNS(SVG, 'polygon');
      fill.setAttribute('points', `0,44 ${line} 372,44`);
      fill.setAttribute('fill-opacity', '0.12');
      const path = doc.createElementNS(SVG, 'polyline');
      path.setAttribute('points', line);
      path.setAttribute('fill', 'none');
      svg.append(fill, path);
    }
    return svg;
  }

  function trendLine(s) {
    if (points().length < 2) return t('mem.trend_fills', 'The 2-hour trend fills in as samples come in (one every 30 s).');
    const tr = s.trend || {};
    if (!(tr.spanMin >= 5)) return t('mem.trend_collecting', 'trend: collecting');
    const sign = tr.change30mMB >= 0 ? '+' : '';
    return t('mem.trend_line', '{change} MB in 30 min · {min}–{max} MB over {span} min', {
      change: `${sign}${tr.change30mMB}`, min: tr.minMB, max: tr.maxMB, span: tr.spanMin,
    });
  }

  const nameOf = (key, label) => (NAMES[key] ? t(NAMES[key][0], NAMES[key][1]) : String(label || ''));

  function itemRow(shown) {
    const mine = shown.kind === 'tab' ? activeTab() : null;
    const item = withEngineState(mine ? { ...shown, active: mine === shown.id } : shown, engines());
    const size = `${item.estimated ? '~' : ''}${formatSize(item.bytes)}`;
    const action = itemAction(item, t);
    const row = el('div', { class: 'mem-item', dataset: { kind: item.kind, id: item.id }, title: (item.cmds || []).join('\n') }, [
      el('div', { class: 'mem-item-main' }, [
        el('span', { class: 'mem-item-label', text: nameOf(item.key, item.label) }),
        el('span', { class: 'mem-item-size', text: size }),
      ]),
      el('div', { class: 'mem-item-detail', text: itemDetail(item, now(), t) }),
    ]);
    if (action) row.appendChild(el('button', { type: 'button', class: 'mem-item-action', text: action.label, on: { click: () => act(item, action) } }));
    return row;
  }

  function categoryBlock(cat) {
    const items = Array.isArray(cat.items) ? cat.items : [];
    const shown = items.slice(0, MAX_ITEMS);
    const rest = items.slice(MAX_ITEMS);
    const block = el('section', { class: 'mem-cat' }, [
      el('div', { class: 'mem-cat-head' }, [el('span', { text: nameOf(cat.key, cat.label) }), el('span', { text: formatSize(cat.bytes) })]),
      shown.map(itemRow),
    ]);
    if (rest.length) {
      block.appendChild(el('div', { class: 'mem-more', text: t('mem.more', '+{n} more · {size}', { n: rest.length, size: formatSize(rest.reduce((a, i) => a + (i.bytes || 0), 0)) }) }));
    }
    return block;
  }

  function footer(s) {
    const js = janitor.stats();
    const stops = (s.stops || []).slice(0, 3).map((x) => el('div', {
      class: 'mem-stop', text: t('mem.stopped_line', '{label} stopped {when} ({reason})', { label: x.label, when: relTime(x.t, now(), t), reason: x.reason }),
    }));
    const srv = s.server || {};
    return el('footer', { class: 'mem-foot' }, [
      stops,
      el('div', { text: t('mem.server_line', 'Server heap {heap} · {handles} handles · page {webgl} WebGL, {blobs} blob URLs', {
        heap: formatSize(srv.heapUsed), handles: srv.activeHandles ?? 0, webgl: js.tracked.webglCanvases, blobs: js.tracked.objectUrls,
      }) }),
      el('div', { text: t('mem.sampled_line', 'Sampled every 30 s · {ms} ms per sample', { ms: (s.cost && s.cost.ms) ?? 0 }) }),
      el('a', { href: '#', class: 'mem-settings-link', text: t('mem.settings_link', 'Thresholds and idle policy…'), on: { click: (e) => { e.preventDefault(); openThresholds(); } } }),
    ]);
  }

  return { sparkline, trendLine, categoryBlock, footer };
}
