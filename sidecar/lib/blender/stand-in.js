'use strict';
// The stand-in engine: answers as the Blender engine does when Blender is
// not installed (and in tests). It holds a default scene (a cube, a light,
// a camera), changes it through the same tools and draws flat pictures of
// it, so the panel and agents work end to end without Blender.
const path = require('node:path');
const { writeNewFile } = require('../atomic-file');
const { encodePng } = require('./png');

function createStandInEngine({ outDir }) {
  let objects = [];
  let rev = 1;
  let running = false;

  const reset = () => {
    objects = [
      { name: 'Cube', type: 'MESH', location: [0, 0, 0] },
      { name: 'Light', type: 'LIGHT', location: [4.0762, 1.0055, 5.9039] },
      { name: 'Camera', type: 'CAMERA', location: [7.3589, -6.9258, 4.9583] },
    ];
    rev = 1;
  };

  // One grey square per mesh on a dark ground.
  async function picture(name, width, height) {
    const meshes = objects.filter((o) => o.type === 'MESH');
    const png = encodePng(width, height, (x, y) => {
      const hit = meshes.some((o, i) => {
        const cx = width / 2 + (o.location[0] * 20) + i * 6;
        const cy = height / 2 - (o.location[1] * 20);
        return Math.abs(x - cx) < height / 6 && Math.abs(y - cy) < height / 6;
      });
      return hit ? [170, 170, 185] : [40, 40, 48];
    });
    await writeNewFile(outDir, `${name}.png`, png);
    return { image: name, width, height };
  }

  const find = (name) => {
    const o = objects.find((x) => x.name === name);
    if (!o) throw new Error('no such object');
    return o;
  };

  const tools = {
    snapshot: () => picture('snapshot', 320, 180),
    render: () => picture('render', 480, 270),
    get_scene: () => ({ objects: objects.map((o) => ({ ...o })) }),
    add_object: (a) => {
      const base = a.name || a.kind.charAt(0).toUpperCase() + a.kind.slice(1);
      let name = base;
      for (let i = 1; objects.some((o) => o.name === name); i += 1) name = `${base}.${String(i).padStart(3, '0')}`;
      objects.push({ name, type: 'MESH', location: a.location || [0, 0, 0] });
      rev += 1;
      return { name };
    },
    move_object: (a) => { find(a.name).location = a.location; rev += 1; return { name: a.name }; },
    delete_object: (a) => { find(a.name); objects = objects.filter((o) => o.name !== a.name); rev += 1; return {}; },
    save_scene: () => { throw new Error('Blender is not installed'); },
    open_in_blender: () => { throw new Error('Blender is not installed'); },
  };

  return {
    kind: 'stand-in',
    async start() { reset(); running = true; },
    async stop() { running = false; },
    isRunning: () => running,
    async status() {
      return { ok: true, file: null, objects: objects.length, names: objects.map((o) => o.name), modelRev: rev };
    },
    async tool(name, args) {
      if (!running) throw new Error('the engine is not running');
      const out = await tools[name](args);
      return { ok: true, modelRev: rev, ...out };
    },
    imageFile: (name) => path.join(outDir, `${name}.png`),
    onExit() {},
  };
}

module.exports = { createStandInEngine };
