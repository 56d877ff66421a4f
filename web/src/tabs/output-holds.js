// Every session's output while anyone holds it.
import { transportSend } from '../transport/index.js';
import { isConnected } from './runtime.js';

let allOutputHolds = 0;
// Background activity (and grid tiles, scrapers...) need every session's
// output. The sidecar counts "subscribe-all" per connection, so the page
// sends one per connection while anyone holds it, and one release at the end.
export function wantAllOutput() {
  allOutputHolds += 1;
  if (allOutputHolds === 1 && isConnected()) transportSend({ type: 'subscribe-all' });
  let released = false;
  return () => {
    if (released) return;
    released = true;
    allOutputHolds -= 1;
    if (allOutputHolds === 0 && isConnected()) transportSend({ type: 'unsubscribe-all' });
  };
}
export const allOutputHoldCount = () => allOutputHolds;

export function resubscribeAllOutput() {
  if (allOutputHolds > 0) transportSend({ type: 'subscribe-all' });
}
