// Workspace profiles on the page: the manager dialog, opened by
// openCloudContainerManager(profileId?) and by the tab menus, fed by the
// sidecar's profile messages. Started once from the "panels" boot step:
//   deps: { win, send(msg), onServerMessage(type, fn), toast(text, ms), t(key, english, vars) }
// profileManager: the service the tabs' menus and Forge get, open(profileId?)
// and ready() -> bool; open does nothing until the manager exists.
import { installStyleSheet } from '../core/dom.js';
import { publishGlobals } from '../core/globals.js';
import profilesCss from '../../styles/profiles.css';
import { createProfileManager } from './manager.js';

let manager = null;

const openManager = (profileId) => (manager ? manager.open(typeof profileId === 'string' ? profileId : undefined) : undefined);
export const profileManager = Object.freeze({ open: openManager, ready: () => manager !== null });

export function startProfiles(deps) {
  if (manager) return manager;
  const { win } = deps;
  installStyleSheet('quenk-profiles-css', profilesCss);
  manager = createProfileManager({
    doc: win.document,
    send: deps.send,
    toast: deps.toast,
    t: deps.t,
    confirm: (text) => win.confirm(text),
  });
  if (!manager) return null;
  for (const type of ['profile-list', 'profile-saved', 'profile-deleted']) deps.onServerMessage(type, (msg) => manager.onMessage(msg));
  publishGlobals({ openCloudContainerManager: openManager }, win);
  return manager;
}
