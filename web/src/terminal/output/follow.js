// Following the newest output: the terminal stays at the bottom while the
// user has not scrolled up (or while a pin set by followOutput holds), and
// the user's scrolling (wheel, touch, scroll bar, paging keys) decides.
// Also the coalesced view refresh.
//
// deps: { term, env, safe }
export function createFollowing({ term, env, safe }) {
  const follow = {
    following: true,
    pinnedUntil: 0,
    gen: 0,
  };

  function atBottom() {
    const b = term.buffer.active;
    return b.viewportY >= b.baseY - 2;
  }

  // Where the user's own scrolling left the view: following only when it
  // shows the newest line. A step of a line or two up holds the view still
  // while output runs, as in other terminals.
  function atEnd() {
    const b = term.buffer.active;
    return b.viewportY >= b.baseY;
  }

  // Going to the bottom: the terminal's own scroll now (cheap: it moves its
  // buffer and lets the renderer follow), and the viewport element pinned to
  // its full height once per frame, however many writes asked for it in
  // between; reading the viewport's height is the only layout it forces.
  let frameAsked = false;
  function frameStep() {
    frameAsked = false;
    if (!follow.following) return;
    safe(() => term.scrollToBottom());
    const vp = env.viewportEl();
    if (vp && vp.scrollTop + vp.clientHeight < vp.scrollHeight) vp.scrollTop = vp.scrollHeight;
  }

  function goBottom() {
    follow.following = true;
    follow.gen += 1;
    safe(() => term.scrollToBottom());
    if (!frameAsked) {
      frameAsked = true;
      env.requestFrame(frameStep);
    }
  }

  function setFollowing(on) {
    if (on) { follow.following = true; return true; }
    if (follow.pinnedUntil > env.now()) return false;
    if (follow.following) { follow.following = false; follow.gen += 1; }
    return true;
  }

  function followOutput(ms = 1800) {
    if (!follow.following) return;
    follow.pinnedUntil = env.now() + ms;
    goBottom();
  }

  let refreshFrame = false;
  let refreshTimer = null;
  function refreshAll() { safe(() => term.refresh(0, term.rows - 1)); }
  function requestViewRefresh() {
    if (!refreshFrame) {
      refreshFrame = true;
      env.requestFrame(() => { refreshFrame = false; refreshAll(); });
    }
    if (refreshTimer !== null) env.clearTimer(refreshTimer);
    refreshTimer = env.setTimer(() => { refreshTimer = null; refreshAll(); }, 90);
  }

  function reevaluateSoon() {
    follow.pinnedUntil = 0;
    env.setTimer(() => setFollowing(atEnd()), 40);
  }

  // User scrolling: wheel, touch, the scroll bar, paging keys. A press on
  // the scroll bar ends a pin: the drag that follows decides.
  function onScrollBarPress() { follow.pinnedUntil = 0; }
  function onWheel(ev) {
    if (ev.deltaY < 0) { follow.pinnedUntil = 0; setFollowing(false); }
    reevaluateSoon();
  }
  function onScroll() {
    requestViewRefresh();
    if (follow.pinnedUntil > env.now()) follow.following = true;
    else setFollowing(atEnd());
  }
  function onKey(ev) {
    if (ev.type !== 'keydown') return true;
    if (ev.key === 'PageUp' || ev.key === 'Home') { follow.pinnedUntil = 0; setFollowing(false); }
    else if (ev.key === 'PageDown' || ev.key === 'End') reevaluateSoon();
    return true;
  }

  return {
    follow, atBottom, goBottom, setFollowing, followOutput, refreshAll, requestViewRefresh, reevaluateSoon,
    onWheel, onScroll, onKey, onScrollBarPress,
  };
}
