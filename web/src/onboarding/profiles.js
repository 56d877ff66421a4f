// The user profiles of the first-run chooser (which tools the toolbar
// shows first) and their browser-storage record. Pure: the storage and the
// event target are handed in, so Node tests drive it with plain objects.

export const TOUR_DONE_KEY = 'quenk_onboarded_v1';
export const USER_PROFILE_KEY = 'quenk_user_profile_v1';
export const PROFILE_ANSWERED_KEY = 'quenk_profile_onboarded_v1';
export const PROFILE_CHANGE_EVENT = 'quenk:profile-change';

// In the chooser's order. Texts are English defaults under their locale keys.
export const USER_PROFILES = Object.freeze([
  {
    id: 'cloud', icon: 'icon-container', titleKey: 'onboarding.profile_cloud_title', title: 'Cloud user',
    subtitle: 'Multi-cloud credential containers, production guardrails, and privacy-first terminal output.',
    bullets: [
      'AWS, Azure, GCP, Kubernetes, and prod shells stay isolated.',
      'Privacy Mode stays visible for redacting, aliasing, or blurring secrets.',
      'Agent and arena tools move behind More until you need them.',
    ],
  },
  {
    id: 'mobile', icon: 'icon-monitor-smartphone', titleKey: 'onboarding.profile_mobile_title', title: 'Mobile development',
    subtitle: 'A focused cockpit for iPhone, iPad, Android phone, Android tablet, and TV previews.',
    bullets: [
      'Live Preview starts in iOS Simulator mode.',
      'Tap, drag, type, app switcher, screenshots, and agent automation stay up front.',
      'Tablet and TV-shaped previews adapt to the dock width.',
    ],
  },
  {
    id: 'ai-engineer', icon: 'icon-brain-circuit', titleKey: 'onboarding.profile_ai_engineer_title', title: 'AI engineer',
    subtitle: 'Agent view, swarm orchestration, model radar, and benchmarking stay front and center.',
    bullets: [
      'Swarm, SwarmRoom, Arena, Image Battle, and Model Radar stay visible.',
      'Useful for comparing Claude, Codex, Gemini, OpenCode, and model routes.',
      'Mobile/web preview tools stay available behind More.',
    ],
  },
  {
    id: 'web', icon: 'icon-globe', titleKey: 'onboarding.profile_web_title', title: 'Web development',
    subtitle: 'Local web apps render inside Quenkdesk instead of a separate browser.',
    bullets: [
      'Live Preview starts as an embedded browser.',
      'localhost and local HTML links open in the dock.',
      'The toolbar keeps web-build essentials up front.',
    ],
  },
  {
    id: 'all', icon: 'icon-sliders-horizontal', titleKey: 'onboarding.profile_all_title', title: 'All tools',
    subtitle: 'Keep the full Quenkdesk cockpit visible from launch.',
    bullets: [
      'All toolbar buttons remain visible.',
      'Swarms, arena, model radar, media rail, and Forge stay one click away.',
      'Best if you already know where everything is.',
    ],
  },
].map((p) => Object.freeze({ ...p, bullets: Object.freeze(p.bullets) })));

// Ids earlier versions stored, read as today's.
export const LEGACY_PROFILE_IDS = Object.freeze({ 'mobile-cloud': 'cloud', 'vibe-mobile': 'mobile', power: 'all' });

const PROFILE_IDS = new Set(USER_PROFILES.map((p) => p.id));

// A stored id as today's profile id, or '' when it names none.
export function mapProfileId(id) {
  const s = typeof id === 'string' ? id : '';
  if (PROFILE_IDS.has(s)) return s;
  return Object.prototype.hasOwnProperty.call(LEGACY_PROFILE_IDS, s) ? LEGACY_PROFILE_IDS[s] : '';
}

// Storage that refuses (private mode, a full quota) reads as empty and
// drops writes: the chooser and the tour then simply show again.
function read(storage, key) {
  try { return storage ? storage.getItem(key) : null; } catch { return null; }
}
function write(storage, key, value) {
  try { if (storage) storage.setItem(key, value); } catch { /* ignored */ }
}
function remove(storage, key) {
  try { if (storage) storage.removeItem(key); } catch { /* ignored */ }
}

// The onboarding record over `storage`; `events` (a window or document)
// receives the profile-change event.
export function createProfileRecord({ storage, events, CustomEventCtor = globalThis.CustomEvent } = {}) {
  return {
    isOnboarded: () => read(storage, TOUR_DONE_KEY) === '1',
    markOnboarded: () => write(storage, TOUR_DONE_KEY, '1'),
    resetOnboarding: () => remove(storage, TOUR_DONE_KEY),
    getUserProfile: () => mapProfileId(read(storage, USER_PROFILE_KEY)),
    isProfileOnboarded: () => read(storage, PROFILE_ANSWERED_KEY) === '1' && mapProfileId(read(storage, USER_PROFILE_KEY)) !== '',
    resetProfileOnboarding() {
      remove(storage, USER_PROFILE_KEY);
      remove(storage, PROFILE_ANSWERED_KEY);
    },
    // Stores the profile (an unknown or missing id becomes "all"), marks
    // the chooser answered and, unless silent, tells the page. Gives the id.
    setUserProfile(id, { silent = false } = {}) {
      const profile = mapProfileId(id) || 'all';
      write(storage, USER_PROFILE_KEY, profile);
      write(storage, PROFILE_ANSWERED_KEY, '1');
      if (!silent && events && typeof CustomEventCtor === 'function') {
        events.dispatchEvent(new CustomEventCtor(PROFILE_CHANGE_EVENT, { detail: { profile }, bubbles: true }));
      }
      return profile;
    },
  };
}
