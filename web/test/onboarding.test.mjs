// The onboarding record (user profiles, legacy ids, storage keys), the icon
// tour's step order and skipping, and where its spotlight and card go.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createProfileRecord, mapProfileId, USER_PROFILES, USER_PROFILE_KEY, PROFILE_ANSWERED_KEY, TOUR_DONE_KEY, PROFILE_CHANGE_EVENT,
} from '../src/onboarding/profiles.js';
import { TOUR_STEPS, presentSteps, placeTourCard } from '../src/onboarding/tour-steps.js';

function memoryStorage(seed = {}) {
  const m = new Map(Object.entries(seed));
  return {
    map: m,
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => { m.set(k, String(v)); },
    removeItem: (k) => { m.delete(k); },
  };
}

function recordOver(seed) {
  const storage = memoryStorage(seed);
  const events = [];
  const target = { dispatchEvent: (e) => { events.push(e); return true; } };
  class Ev { constructor(type, init) { this.type = type; this.detail = init.detail; this.bubbles = init.bubbles; } }
  return { storage, events, record: createProfileRecord({ storage, events: target, CustomEventCtor: Ev }) };
}

test('the profiles are the five of the chooser, in its order', () => {
  assert.deepEqual(USER_PROFILES.map((p) => [p.id, p.icon]), [
    ['cloud', 'icon-container'], ['mobile', 'icon-monitor-smartphone'], ['ai-engineer', 'icon-brain-circuit'],
    ['web', 'icon-globe'], ['all', 'icon-sliders-horizontal'],
  ]);
  for (const p of USER_PROFILES) assert.equal(p.bullets.length, 3, p.id);
});

test('stored ids read as today\'s profiles, older ones mapped, others as none', () => {
  const cases = [
    ['cloud', 'cloud', true],
    ['mobile', 'mobile', true],
    ['ai-engineer', 'ai-engineer', true],
    ['web', 'web', true],
    ['all', 'all', true],
    ['mobile-cloud', 'cloud', true],
    ['vibe-mobile', 'mobile', true],
    ['power', 'all', true],
    ['xyz', '', false],
    ['', '', false],
    ['constructor', '', false],
    ['toString', '', false],
    [null, '', false],
  ];
  for (const [stored, want, answered] of cases) {
    assert.equal(mapProfileId(stored), want, String(stored));
    const seed = { [PROFILE_ANSWERED_KEY]: '1' };
    if (stored !== null) seed[USER_PROFILE_KEY] = stored;
    const { record } = recordOver(seed);
    assert.equal(record.getUserProfile(), want, String(stored));
    assert.equal(record.isProfileOnboarded(), answered, String(stored));
  }
  // A valid profile without the answered mark is not answered either.
  assert.equal(recordOver({ [USER_PROFILE_KEY]: 'web' }).record.isProfileOnboarded(), false);
});

test('setting a profile stores it, marks the chooser answered and tells the page unless silent', () => {
  const cases = [
    ['ai-engineer', {}, 'ai-engineer', true],
    ['power', {}, 'all', true],
    ['vibe-mobile', {}, 'mobile', true],
    ['bogus', {}, 'all', true],
    [undefined, {}, 'all', true],
    ['web', { silent: true }, 'web', false],
  ];
  for (const [id, opts, want, told] of cases) {
    const { storage, events, record } = recordOver();
    assert.equal(record.setUserProfile(id, opts), want, String(id));
    assert.equal(storage.getItem(USER_PROFILE_KEY), want);
    assert.equal(storage.getItem(PROFILE_ANSWERED_KEY), '1');
    assert.equal(record.isProfileOnboarded(), true);
    assert.deepEqual(events.map((e) => [e.type, e.detail, e.bubbles]), told ? [[PROFILE_CHANGE_EVENT, { profile: want }, true]] : []);
  }
});

test('the resets remove their own keys only; refusing storage reads as a first run', () => {
  const { storage, record } = recordOver({ [USER_PROFILE_KEY]: 'web', [PROFILE_ANSWERED_KEY]: '1', [TOUR_DONE_KEY]: '1', other: 'x' });
  assert.equal(record.isOnboarded(), true);
  record.resetProfileOnboarding();
  assert.deepEqual([...storage.map.keys()].sort(), ['other', TOUR_DONE_KEY]);
  record.resetOnboarding();
  assert.deepEqual([...storage.map.keys()], ['other']);
  assert.equal(record.isOnboarded(), false);

  const refusing = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); }, removeItem() { throw new Error('denied'); } };
  const r = createProfileRecord({ storage: refusing, events: null });
  assert.equal(r.isProfileOnboarded(), false);
  assert.equal(r.setUserProfile('web'), 'web');
  assert.equal(r.getUserProfile(), '');
  r.markOnboarded();
  assert.equal(r.isOnboarded(), false);
});

test('the tour keeps the steps whose target is on the page, in order, the first always', () => {
  const all = TOUR_STEPS.map((s) => s.target);
  assert.equal(TOUR_STEPS.length, 18);
  assert.deepEqual(TOUR_STEPS.map((s) => s.side), ['bottom', 'bottom', ...Array(15).fill('right'), 'left']);
  const cases = [
    ['nothing on the page', [], ['welcome']],
    ['every button', all, TOUR_STEPS.map((s) => s.key)],
    ['the buttons of a plain window', ['#btn-new-tab', '#btn-toggle-tasks', '#btn-voice', '#btn-settings'], ['welcome', 'new_tab', 'tasks', 'voice', 'settings']],
    ['only the last', ['#btn-settings'], ['welcome', 'settings']],
    ['plug-in buttons present', ['#btn-swarm-room', '#btn-quenk-arena', '#btn-theme'], ['welcome', 'swarm_room', 'arena', 'theme']],
  ];
  for (const [name, present, want] of cases) {
    const on = new Set(present);
    assert.deepEqual(presentSteps((sel) => on.has(sel)).map((s) => s.key), want, name);
  }
  assert.equal(TOUR_STEPS[0].optional, true);
  assert.ok(TOUR_STEPS.slice(1).every((s) => !s.optional));
});

test('the spotlight grows the target by 6 px and the card sits 14 px off it, kept 12 px inside the window', () => {
  const view = { width: 1000, height: 700 };
  const card = { width: 300, height: 200 };
  const cases = [
    ['no target: centred', null, 'bottom', null, { left: 350, top: 250 }],
    ['right side, room enough', { left: 100, top: 300, width: 40, height: 40 }, 'right',
      { left: 94, top: 294, width: 52, height: 52 }, { left: 160, top: 220 }],
    ['bottom side: centred below', { left: 400, top: 10, width: 100, height: 30 }, 'bottom',
      { left: 394, top: 4, width: 112, height: 42 }, { left: 300, top: 60 }],
    ['left side', { left: 900, top: 300, width: 40, height: 40 }, 'left',
      { left: 894, top: 294, width: 52, height: 52 }, { left: 580, top: 220 }],
    ['top side', { left: 400, top: 500, width: 100, height: 30 }, 'top',
      { left: 394, top: 494, width: 112, height: 42 }, { left: 300, top: 280 }],
    ['button at the right edge: card moved left', { left: 960, top: 300, width: 30, height: 30 }, 'right',
      { left: 954, top: 294, width: 42, height: 42 }, { left: 688, top: 215 }],
    ['button at the top-left corner: card pushed down and right', { left: 0, top: 0, width: 30, height: 30 }, 'left',
      { left: -6, top: -6, width: 42, height: 42 }, { left: 12, top: 12 }],
    ['button at the bottom edge', { left: 100, top: 680, width: 30, height: 20 }, 'bottom',
      { left: 94, top: 674, width: 42, height: 32 }, { left: 12, top: 488 }],
  ];
  for (const [name, target, side, spot, at] of cases) {
    const got = placeTourCard(target, side, view, card);
    assert.deepEqual(got.spotlight, spot, name);
    assert.deepEqual(got.card, at, name);
  }
  // A card larger than the window keeps its top-left corner 12 px in.
  assert.deepEqual(placeTourCard(null, 'bottom', { width: 200, height: 100 }, card).card, { left: 12, top: 12 });
});
