// Step "transport": the sidecar client and the session transport start here
// (sidecar port discovery, apiFetch/sidecarFetch, the WebSocket and its
// message handlers, the lite hookup).
export function initTransport() {
  // transport: init call goes here
}
