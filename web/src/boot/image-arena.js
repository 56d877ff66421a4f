// The image arena, started from the step "panels" with the services it uses.
import { startImageArena } from '../image-arena/index.js';
import { coreApi } from '../core/globals.js';
import { sidecarFetch, apiResourceUrl } from '../transport/index.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';

const dictation = () => {
  const d = coreApi().dictation;
  if (!d || typeof d.transcribe !== 'function') throw new Error('Voice transcription is not available yet');
  return d;
};

export function startImageArenaFeature() {
  startImageArena({
    win: window, fetch: sidecarFetch, resourceUrl: apiResourceUrl, t: translateOr, toast,
    // Dictation's transcriber and microphone, looked up when the voice
    // setup is used (the voice step starts after this one).
    transcribe: (blob) => dictation().transcribe(blob),
    micDeviceId: () => { const d = coreApi().dictation; return d && d.micDeviceId ? d.micDeviceId() : ''; },
    micErrorText: (err) => { const d = coreApi().dictation; return d && d.micErrorText ? d.micErrorText(err) : ''; },
    // The media viewers' lightbox, looked up when a picture is clicked.
    openLightbox: (url, name) => {
      const media = coreApi().media;
      if (media && typeof media.openLightbox === 'function') media.openLightbox(url, name);
    },
  });
}
