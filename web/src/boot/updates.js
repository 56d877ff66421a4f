// Update checks: the window shell's native updater (5 s after load) and the
// release feed (8 s after load, then the "version-check" job).
import { attachNativeUpdater } from '../core/native-update.js';
import { attachReleaseFeed } from '../core/release.js';

// Step "native-update-check".
export function attachNativeUpdateCheck() {
  attachNativeUpdater();
}

// Step "release-check".
export function attachReleaseCheck() {
  attachReleaseFeed();
}
