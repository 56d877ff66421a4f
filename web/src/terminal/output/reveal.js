// Hide until painted, then reveal: the terminal is hidden while a screen is
// replaced and shown again once the writes are done (a safety timer shows it
// whatever happens), then refitted over two frames.
//
// deps: { env, safe, following, queue }
export function createReveal({ env, safe, following, queue }) {
  const { follow, goBottom, followOutput, refreshAll } = following;
  let revealToken = 0;
  let safetyTimer = null;
  let refitting = false;

  function setShown(shown) {
    const v = shown ? '' : 'hidden';
    const c = env.containerEl();
    if (c) c.style.visibility = v;
    const vp = env.viewportEl();
    if (vp) vp.style.visibility = v;
  }

  function hideUntilPainted(ms = 1800) {
    revealToken += 1;
    const token = revealToken;
    setShown(false);
    followOutput(ms);
    if (safetyTimer !== null) env.clearTimer(safetyTimer);
    safetyTimer = env.setTimer(() => {
      safetyTimer = null;
      queue.awaitTerminalWrites().then(() => {
        setShown(true);
        refreshAll();
        goBottom();
      });
    }, 2500);
    return token;
  }

  function refit() {
    if (refitting) return;
    refitting = true;
    const once = () => { safe(env.fit); refreshAll(); if (follow.following) goBottom(); };
    env.requestFrame(() => {
      once();
      env.requestFrame(() => {
        once();
        env.setTimer(() => { once(); refitting = false; }, 220);
      });
    });
  }

  function revealTerminal(token, opts = {}) {
    const ms = opts.ms ?? 1800;
    const refresh = opts.refresh !== false;
    const run = () => {
      if (token !== revealToken) return;
      followOutput(ms);
      if (refresh) refreshAll();
      if (follow.following) goBottom();
      setShown(true);
      if (safetyTimer !== null) { env.clearTimer(safetyTimer); safetyTimer = null; }
      refit();
      safe(env.focusIfFree);
    };
    env.requestFrame(run);
    env.setTimer(run, 120);
  }

  function newRevealToken() { revealToken += 1; return revealToken; }

  return { hideUntilPainted, revealTerminal, newRevealToken, revealTokenNow: () => revealToken };
}
