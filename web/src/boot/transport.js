// Step "transport": the sidecar client and the session transport start here
// (sidecar port discovery, apiFetch/sidecarFetch, the WebSocket and its
// message handlers, the lite hookup).
import { initTransport as startTransport } from '../transport/index.js';
import { mediaService } from '../media/index.js';
import { pluginHostService } from '../plugins/index.js';

export function initTransport() {
  startTransport({ media: mediaService, plugins: pluginHostService });
}
