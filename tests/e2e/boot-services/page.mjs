// The page's start-up with one service of the "app" step left out (the
// query's `drop`): the steps run as boot() runs them, and what each did is
// kept on window.__bootServices for the test.
import { BOOT_STEPS } from '../../../web/src/boot/index.js';
import { startApp, appServices } from '../../../web/src/boot/app.js';
import { getSessionHost } from '../../../web/src/transport/index.js';
import { SESSION_HOST_PROVIDERS } from '../../../web/src/transport/host.js';

const drop = new URLSearchParams(window.location.search).get('drop');
const services = appServices();
const result = { names: Object.keys(services), done: [], failed: [], errors: {} };
if (drop) delete services[drop];
for (const [name, fn] of BOOT_STEPS) {
  try {
    if (name === 'app') startApp(services);
    else fn();
    result.done.push(name);
  } catch (err) {
    result.failed.push(name);
    result.errors[name] = String((err && err.message) || err);
  }
}
// The session host the step installed: whether it is the built-in one, and
// which of the providers' members it lacks.
const host = getSessionHost() || {};
result.host = {
  builtIn: Boolean(host.builtIn),
  lacking: Object.values(SESSION_HOST_PROVIDERS).flat().filter((m) => typeof host[m] !== 'function'),
  frozen: Object.isFrozen(host),
};
window.__bootServices = result;
