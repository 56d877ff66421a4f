// Step "error-report": the page's own errors go to the sidecar's log from
// the start. Step "window": the page and its window (drag, zoom, maximise at
// start, presenter lock) and the AI CLI status.
import { startPageErrorReporter, initWindowIntegration } from '../window/index.js';

export function installErrorReport() {
  startPageErrorReporter();
}

export function startWindow() {
  initWindowIntegration();
}
