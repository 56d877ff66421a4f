// The image arena, started from the step "panels" with the services it uses.
import { startImageArena } from '../image-arena/index.js';
import { coreApi } from '../core/globals.js';
import { sidecarFetch, apiResourceUrl } from '../transport/index.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';

export function startImageArenaFeature() {
  startImageArena({
    win: window, fetch: sidecarFetch, resourceUrl: apiResourceUrl, t: translateOr, toast,
    // The media viewers' lightbox, looked up when a picture is clicked.
    openLightbox: (url, name) => {
      const media = coreApi().media;
      if (media && typeof media.openLightbox === 'function') media.openLightbox(url, name);
    },
  });
}
