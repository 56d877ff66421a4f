'use strict';
// The 3D engine's tools for the agents (on the sidecar's tool server):
// look at the scene, add, move and delete objects, take a snapshot or a
// render. Every change made here counts as an agent's, so the page's 3D
// panel follows it (and opens by itself unless the user closed it).
const { z } = require('zod');
const { KINDS } = require('./tools');

const NAME = z.string().min(1).max(63).describe('the object\'s name, as blender_scene lists it');
const VECTOR = z.array(z.number().finite()).length(3).describe('x, y, z in metres');

const answer = (out) => (out && out.ok
  ? { content: [{ type: 'text', text: JSON.stringify(out) }] }
  : { isError: true, content: [{ type: 'text', text: String((out && out.error) || 'failed') }] });

function registerBlenderTools(server, { blender }) {
  const call = (name) => async (args) => answer(await blender.tool(name, args || {}, 'agent'));
  server.registerTool('blender_scene', {
    description: 'List the objects of the 3D scene (starts the Blender engine when it is not running).',
    inputSchema: {},
  }, call('get_scene'));
  server.registerTool('blender_add_object', {
    description: 'Add a primitive object to the 3D scene.',
    inputSchema: { kind: z.enum(KINDS).optional(), name: NAME.optional(), location: VECTOR.optional() },
  }, call('add_object'));
  server.registerTool('blender_move_object', {
    description: 'Move an object of the 3D scene to a location.',
    inputSchema: { name: NAME, location: VECTOR },
  }, call('move_object'));
  server.registerTool('blender_delete_object', {
    description: 'Delete an object of the 3D scene.',
    inputSchema: { name: NAME },
  }, call('delete_object'));
  server.registerTool('blender_snapshot', {
    description: 'Take a quick preview picture of the scene; the user sees it in the 3D panel.',
    inputSchema: {},
  }, call('snapshot'));
  server.registerTool('blender_render', {
    description: 'Render a still of the scene; the user sees it in the 3D panel.',
    inputSchema: { engine: z.enum(['eevee', 'cycles', 'workbench']).optional() },
  }, call('render'));
}

module.exports = { registerBlenderTools };
