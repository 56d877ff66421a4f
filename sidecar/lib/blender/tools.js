'use strict';
// The 3D engine's tools, as the panel and agents call them: each name with
// the check of its arguments. Arguments are plain JSON values handed to the
// engine as data; whatever else a caller sends is dropped here.

const KINDS = ['cube', 'sphere', 'cone', 'cylinder', 'torus', 'plane', 'monkey'];
const IMAGES = ['snapshot', 'render'];

const isVector = (v) => Array.isArray(v) && v.length === 3 && v.every((x) => typeof x === 'number' && Number.isFinite(x));
const isName = (v) => typeof v === 'string' && v.length > 0 && v.length <= 63 && !/[\0-\x1f]/.test(v);

// name -> (args) => the arguments to pass on, or throws a message.
const TOOLS = {
  snapshot: () => ({}),
  render: (a) => {
    const engine = a.engine === undefined ? 'eevee' : a.engine;
    if (!['eevee', 'cycles', 'workbench'].includes(engine)) throw new Error('engine must be eevee, cycles or workbench');
    return { engine };
  },
  open_in_blender: () => ({}),
  get_scene: () => ({}),
  add_object: (a) => {
    const kind = a.kind === undefined ? 'cube' : a.kind;
    if (!KINDS.includes(kind)) throw new Error(`kind must be one of ${KINDS.join(', ')}`);
    if (a.location !== undefined && !isVector(a.location)) throw new Error('location must be three numbers');
    if (a.name !== undefined && !isName(a.name)) throw new Error('name must be a short text');
    return { kind, ...(a.location ? { location: a.location } : {}), ...(a.name ? { name: a.name } : {}) };
  },
  move_object: (a) => {
    if (!isName(a.name)) throw new Error('name must be a short text');
    if (!isVector(a.location)) throw new Error('location must be three numbers');
    return { name: a.name, location: a.location };
  },
  delete_object: (a) => {
    if (!isName(a.name)) throw new Error('name must be a short text');
    return { name: a.name };
  },
};

// Tools that change the scene (the others only look at it).
const CHANGES = new Set(['add_object', 'move_object', 'delete_object']);

// { name, args } checked, or { error }.
function checkTool(name, args) {
  if (!Object.prototype.hasOwnProperty.call(TOOLS, name)) return { error: `unknown tool: ${name}` };
  try {
    return { name, args: TOOLS[name](args && typeof args === 'object' && !Array.isArray(args) ? args : {}) };
  } catch (err) {
    return { error: err.message };
  }
}

module.exports = { TOOLS, CHANGES, KINDS, IMAGES, checkTool };
