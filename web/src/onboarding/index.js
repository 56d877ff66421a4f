// Onboarding: the user-profile chooser (which tools the toolbar shows
// first) and the icon tour. Both exist only while shown; their answers live
// in browser storage (profiles.js). The chooser opens by itself once, on a
// browser storage that never answered it; after that only the toolbar's
// profile button and the page globals open it, and the tour starts from the
// chooser's "Replay icon tour" or its global.
import { installStyleSheet } from '../core/dom.js';
import { publishGlobals } from '../core/globals.js';
import onboardingCss from './onboarding.css';
import { createProfileRecord, USER_PROFILES } from './profiles.js';
import { createTour } from './tour.js';
import { createChooser } from './chooser.js';

export { USER_PROFILES as profiles } from './profiles.js';

let api = null;

// deps: win, t(key, english, vars). Gives the module's operations.
export function startOnboarding({ win = window, t } = {}) {
  if (api) return api;
  const doc = win.document;
  let storage = null;
  try { storage = win.localStorage; } catch { storage = null; }
  const record = createProfileRecord({ storage, events: doc, CustomEventCtor: win.CustomEvent });
  const styles = () => installStyleSheet('quenk-onboarding-css', onboardingCss);
  const tour = createTour({ doc, win, record, t });
  const startTour = (opts) => { styles(); return tour.start(opts); };
  const chooser = createChooser({ doc, win, record, t, startTour });
  const startProfileOnboarding = (opts) => { styles(); return chooser.start(opts); };
  api = {
    startTour,
    resetOnboarding: record.resetOnboarding,
    isOnboarded: record.isOnboarded,
    startProfileOnboarding,
    resetProfileOnboarding: record.resetProfileOnboarding,
    isProfileOnboarded: record.isProfileOnboarded,
    getUserProfile: record.getUserProfile,
    setUserProfile: record.setUserProfile,
    profiles: USER_PROFILES,
  };
  publishGlobals({
    __quenkTour: (opts) => startTour(opts),
    __quenkTourReset: () => record.resetOnboarding(),
    __quenkProfileOnboarding: (opts) => startProfileOnboarding(opts),
    __quenkProfileReset: () => record.resetProfileOnboarding(),
  }, win);
  // The toolbar's "Workspace profile" button, whenever it is on the page.
  doc.addEventListener('click', (e) => {
    const btn = e.target && e.target.closest ? e.target.closest('#btn-profile-onboarding') : null;
    if (btn) startProfileOnboarding({ forceReplay: true });
  });
  // Nothing here starts by itself: the chooser opens from the toolbar's
  // button or __quenkProfileOnboarding, the tour from the chooser or
  // __quenkTour.
  return api;
}

export function onboardingApi() {
  return api;
}
