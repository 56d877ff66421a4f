// Step "usage-tracking": the usage trackers, the tray feed and the usage
// settings rows (once the document has loaded).
import { bootUsageTracking } from '../usage/index.js';
import { tabsService } from './app.js';

export function startUsageTracking() {
  bootUsageTracking({ tabs: tabsService });
}
