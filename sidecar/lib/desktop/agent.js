'use strict';
// The command that puts an agent on a box in a new tab: the agent's
// program with one single-quoted prompt naming the box. The box's name, id
// and OS come from the service; control characters are taken out (a line
// break typed into a shell would end the command) and single quotes are
// escaped for the shell.

const VENDORS = Object.freeze({ claude: 'Claude', codex: 'Codex' });
const OS_NAMES = { windows: 'Windows', ubuntu: 'Ubuntu', mac: 'macOS', linux: 'Linux' };

const clean = (text, max = 120) => String(text ?? '').replace(/[\u0000-\u001f\u007f-\u009f]+/g, ' ').trim().slice(0, max);
const shellQuote = (text) => `'${text.replace(/'/g, "'\\''")}'`;

// { title, vendor, agentTitle, cmd } or null for an unknown vendor.
function agentTab(vendor, box) {
  if (!Object.prototype.hasOwnProperty.call(VENDORS, vendor)) return null;
  const name = clean(box.name) || clean(box.id);
  const os = OS_NAMES[box.os] || clean(box.os, 40);
  const prompt = `You are working on my QuenkBox box "${name}" (resource ${clean(box.id)}, ${os}). Use your QuenkBox tools: box_resources, then box_open_resource for this box, then box_screenshot, and tell me what you see. If access is not approved yet, request it and tell me to approve it in QuenkBox. Then wait for my instructions.`;
  return { title: name, vendor, agentTitle: `${vendor} · ${name}`, cmd: `${vendor} ${shellQuote(prompt)}` };
}

module.exports = { agentTab, VENDORS };
