// Reconnect schedule after the n-th close of the session socket (the count
// never resets during a page load): in desktop mode 800, 1100, 1400, 1700,
// then 2000 ms; in a plain browser every 3000 ms.
export function reconnectDelay(closes, desktop) {
  if (!desktop) return 3000;
  return Math.min(2000, 500 + 300 * Math.max(0, closes));
}

export const UNREACHABLE_AFTER_CLOSES = 2;
export const STATUS_CONNECTING = 'Connecting...';
export const STATUS_CONNECTED = 'Connected';
export const STATUS_DISCONNECTED = 'Disconnected';
export const STATUS_UNREACHABLE = 'Sidecar unreachable — retrying…';
export const UNREACHABLE_NOTICE = '\r\n[Local sidecar not responding. Retrying every 2s. If this persists: check ~/.quenk/sidecar.log, or relaunch the app.]\r\n';
