// Step "power": the power scheduler installs itself (lite flag, listeners,
// window.__quenkPower). Every periodic job of the page registers with it.
import { installPagePower } from '../core/power.js';

export function installPower() {
  installPagePower();
}
