// The user-profile chooser: a blurred full-window backdrop and a dialog
// with one card per profile. Choosing (a card, "Skip and show all",
// Escape, a click outside the dialog, "Replay icon tour") stores the
// profile through the record and closes the dialog.
import { el } from '../core/dom.js';
import { USER_PROFILES } from './profiles.js';

export const CHOOSER_ID = 'quenk-profile-chooser';
const TOUR_DELAY_MS = 80;

// deps: doc, win, record (profiles.js), t(key, english), startTour(opts).
export function createChooser({ doc, win, record, t, startTour }) {
  let open = null;

  // Closing gives the focus back to what held it before, or to what asked
  // for it meanwhile (the terminal of a tab that opened behind the dialog).
  function close() {
    if (!open) return;
    const { backdrop, onKey, onFocus, returnTo } = open;
    doc.removeEventListener('keydown', onKey, true);
    doc.removeEventListener('focusin', onFocus, true);
    backdrop.remove();
    open = null;
    if (returnTo.node && returnTo.node.isConnected && typeof returnTo.node.focus === 'function') {
      try { returnTo.node.focus(); } catch { /* focus is best effort */ }
    }
  }

  function choose(id) {
    close();
    return record.setUserProfile(id);
  }
  const storedOrAll = () => record.getUserProfile() || 'all';

  function card(p) {
    const key = p.id.replace(/-/g, '_');
    return el('button', {
      type: 'button', class: 'qo-profile-card', dataset: { profile: p.id }, on: { click: () => choose(p.id) },
    }, [
      el('i', { class: ['qo-profile-icon', p.icon], 'aria-hidden': 'true' }),
      el('span', { class: 'qo-profile-title', text: t(p.titleKey, p.title) }),
      el('span', { class: 'qo-profile-subtitle', text: t(`onboarding.profile_${key}_subtitle`, p.subtitle) }),
      el('ul', { class: 'qo-profile-bullets' }, p.bullets.map((b, i) => el('li', { text: t(`onboarding.profile_${key}_bullet${i + 1}`, b) }))),
    ]);
  }

  // Opens the chooser unless it was answered (forceReplay: anyway). Gives
  // whether it is showing.
  function start({ forceReplay = false } = {}) {
    if (record.isProfileOnboarded() && !forceReplay) return false;
    close();
    doc.getElementById(CHOOSER_ID)?.remove();
    const cards = USER_PROFILES.map(card);
    const dialog = el('div', {
      class: 'qo-chooser', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'qo-chooser-heading',
    }, [
      el('div', { class: 'qo-chooser-kicker', text: t('onboarding.chooser_kicker', 'First launch setup') }),
      el('h2', { id: 'qo-chooser-heading', class: 'qo-chooser-heading', text: t('onboarding.chooser_heading', 'Choose the Quenkdesk cockpit you want') }),
      el('p', {
        class: 'qo-chooser-text',
        text: t('onboarding.chooser_text', 'Quenkdesk can stay minimal for mobile or web work, or expose every agent tool. Your choice sets Live Preview defaults and moves less relevant buttons behind More.'),
      }),
      el('div', { class: 'qo-profile-cards' }, cards),
      el('p', { class: 'qo-chooser-note', text: t('onboarding.chooser_note', 'You can change this from the profile button in the toolbar.') }),
      el('div', { class: 'qo-chooser-actions' }, [
        el('button', {
          type: 'button', class: 'qo-chooser-replay', text: t('onboarding.chooser_replay', 'Replay icon tour'),
          on: {
            click: () => {
              choose(storedOrAll());
              win.setTimeout(() => startTour({ forceReplay: true }), TOUR_DELAY_MS);
            },
          },
        }),
        el('button', { type: 'button', class: 'qo-chooser-skip', text: t('onboarding.chooser_skip', 'Skip and show all'), on: { click: () => choose('all') } }),
      ]),
    ]);
    const backdrop = el('div', { id: CHOOSER_ID, class: 'qo-chooser-backdrop' }, [dialog]);
    backdrop.addEventListener('click', (e) => { if (e.target === backdrop) choose(storedOrAll()); });
    const onKey = (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      choose(storedOrAll());
    };
    const stored = record.getUserProfile();
    const first = cards.find((c) => c.dataset.profile === stored) || cards[0];
    // A modal dialog: the focus stays inside it (a terminal that starts
    // behind it would otherwise take the keys).
    const returnTo = { node: doc.activeElement && doc.activeElement !== doc.body ? doc.activeElement : null };
    const onFocus = (e) => {
      if (backdrop.contains(e.target)) return;
      returnTo.node = e.target;
      first.focus();
    };
    open = { backdrop, onKey, onFocus, returnTo };
    doc.addEventListener('keydown', onKey, true);
    doc.addEventListener('focusin', onFocus, true);
    doc.body.append(backdrop);
    first.focus();
    return true;
  }

  return { start, close, isShowing: () => !!open };
}
