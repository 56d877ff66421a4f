// The chat's SVG marks: the agents' vendor marks and the small icons of
// cards and media. Fixed markup (the marks from the vendor registry);
// nothing here comes from an agent.
import { vendorTable } from './vendors.js';

const svg = (body, { size = 16, cls = 'as-ico', view = '0 0 24 24', fill = 'none' } = {}) =>
  `<svg class="${cls}" width="${size}" height="${size}" viewBox="${view}" fill="${fill}" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;

// Each agent's mark: the figure its registry entry gives (the skin's "mark"),
// in the stroke style of the icons below.
export const VENDOR_MARKS = vendorTable((v) => (v.skin && v.skin.mark
  ? svg(v.skin.mark, { cls: `as-mark as-mark-${v.key}`, size: 18 })
  : null));

export const ICONS = {
  // Drawn in every card head, so kept short; its stroke comes from the style sheet.
  chevron: '<svg class="as-chev" viewBox="0 0 24 24" aria-hidden="true"><path d="M9 6l6 6-6 6"/></svg>',
  copy: svg('<rect x="9" y="9" width="12" height="12" rx="2"/><path d="M5 15V5a2 2 0 0 1 2-2h10"/>', { size: 14 }),
  image: svg('<rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="9" cy="10" r="2"/><path d="M21 16l-5-5-9 9"/>', { size: 14 }),
  video: svg('<rect x="3" y="5" width="14" height="14" rx="2"/><path d="M17 10l4-2v8l-4-2"/>', { size: 14 }),
  folder: svg('<path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>', { size: 14 }),
  play: svg('<path d="M7 4l13 8-13 8z" fill="currentColor"/>', { size: 14 }),
  globe: svg('<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18"/>', { size: 14 }),
  page: svg('<path d="M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z"/><path d="M14 3v6h6"/>', { size: 14 }),
  plan: svg('<path d="M9 6h11M9 12h11M9 18h11"/><path d="M4 6h.01M4 12h.01M4 18h.01"/>', { size: 14 }),
  shell: svg('<path d="M4 17l6-5-6-5"/><path d="M12 19h8"/>', { size: 14 }),
  clock: svg('<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>', { size: 12 }),
};
