// The page's start-up order. main.js calls boot() once, synchronously (no
// top-level await: the transport's socket handlers must never run before the
// terminal exists). Each step is a named function in its own module so a
// feature hooks in with a one-line call inside its step.
import { installPower } from './power.js';
import { attachNativeUpdateCheck, attachReleaseCheck } from './updates.js';
import { initTransport } from './transport.js';
import { wirePanels, startMemoryUI } from './panels.js';
import { loadLocale } from './i18n.js';
import { startApp } from './app.js';
import { startAgentsBusy } from './agents.js';
import { installGlobals } from './globals.js';
import { installErrorReport, startWindow } from './window.js';
import { startUsageTracking } from './usage.js';
import { startPluginHost } from './plugins.js';
import { startOnboardingAndKeys } from './onboarding.js';
import { startAnalyticsStep } from './analytics.js';
import { startVoiceStep } from './voice.js';
import { startForgeFeature } from './forge.js';
import { publishGlobals } from '../core/globals.js';

// In this order. Names are stable: they show up in __quenkBoot.done and in
// "[boot] <name>:" error lines.
export const BOOT_STEPS = [
  ['globals', installGlobals],
  ['error-report', installErrorReport],
  ['power', installPower],
  ['native-update-check', attachNativeUpdateCheck],
  ['transport', initTransport],
  ['window', startWindow],
  ['panels', wirePanels],
  ['plugins', startPluginHost],
  ['locale', loadLocale],
  ['app', startApp],
  ['release-check', attachReleaseCheck],
  ['agents-busy', startAgentsBusy],
];

// Steps that wait for DOMContentLoaded (the module runs before it fires).
export const DOM_READY_STEPS = [
  ['usage-tracking', startUsageTracking],
  ['memory-ui', startMemoryUI],
  ['onboarding', startOnboardingAndKeys],
  ['analytics', startAnalyticsStep],
  ['voice', startVoiceStep],
  ['forge', startForgeFeature],
];

function runStep(name, fn, state) {
  try {
    fn();
    state.done.push(name);
  } catch (err) {
    state.failed.push(name);
    console.error(`[boot] ${name}:`, err);
  }
}

export function boot() {
  const state = { done: [], failed: [], ready: false };
  publishGlobals({ __quenkBoot: state });
  for (const [name, fn] of BOOT_STEPS) runStep(name, fn, state);
  const onReady = () => {
    for (const [name, fn] of DOM_READY_STEPS) runStep(name, fn, state);
    state.ready = true;
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady, { once: true });
  else onReady();
  return state;
}
