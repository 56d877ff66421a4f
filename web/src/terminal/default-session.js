// The page's one-session flow until the tabs module takes over: the
// transport's connection lifecycle attaches the saved or first session, or
// asks for one "Shell" tab; this module makes the terminal follow those
// messages (new tab, attached, exit). Every handler stands down as soon as
// the page's session host is installed in place of the built-in one: the
// tabs module owns these messages from then on.
import { onServerMessage, getSessionHost } from '../transport/index.js';

export const STARTING_NOTICE = '\x1b[2m⏳ starting shell — waiting for your zsh init (oh-my-zsh/nvm can take a few seconds)…\x1b[0m';

// deps: { out, activeTabId, fitBurst, sendResize(force) }
export function installDefaultSessionFlow({ out, activeTabId, sendResize, fitBurst }) {
  const builtIn = () => {
    const h = getSessionHost();
    return Boolean(h && h.builtIn);
  };
  const chain = (type, fn) => onServerMessage(type, (msg) => { if (builtIn()) fn(msg); });

  const fitAndSend = () => setTimeout(() => { fitBurst(); sendResize(true); }, 50);

  chain('tab-created', (msg) => {
    const id = msg.sessionId;
    if (!id || msg.hidden || id !== activeTabId()) return;
    out.clearOutputBuffers();
    const token = out.hideUntilPainted(2200);
    out.writeToTerminal('\x1bc');
    out.suppressTerminalReports(4000);
    out.followOutput(2200);
    out.revealTerminal(token, { ms: 1600 });
    if (!msg.external) {
      out.markWaiting(id);
      setTimeout(() => {
        if (out.waiting.has(id) && activeTabId() === id) {
          out.noticeShown.add(id);
          out.writeToTerminal(`\r\n${STARTING_NOTICE}\r\n`);
        }
      }, 900);
    }
    out.scheduleBlankCheck(id, 1800);
    fitAndSend();
  });

  chain('attached', (msg) => {
    const id = msg.sessionId;
    if (!id || id !== activeTabId()) return;
    out.followOutput(2600);
    out.reattachActiveSession({ sessionId: id, reattach: false, cancelRestore: false });
    fitAndSend();
    out.scheduleBlankCheck(id, 1200);
  });

  chain('exit', (msg) => {
    if (msg.sessionId && msg.sessionId === activeTabId()) out.writeToTerminal('\r\n[Process exited]\r\n');
  });
}
