'use strict';
// Ends the sidecar when the application that started it is gone.

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    return err.code === 'EPERM';
  }
}

function watchParent(pid, onGone, intervalMs = 1000) {
  if (!Number.isInteger(pid) || pid <= 0) return () => {};
  const timer = setInterval(() => {
    if (!alive(pid)) {
      console.log(`parent process ${pid} is gone; sidecar exits`);
      clearInterval(timer);
      onGone();
    }
  }, intervalMs);
  timer.unref();
  return () => clearInterval(timer);
}

module.exports = { watchParent, alive };
