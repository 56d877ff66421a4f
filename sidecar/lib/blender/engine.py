# The 3D engine's side inside Blender (run as `blender -b [scene] --python
# engine.py -- --out DIR`). It serves a small HTTP API on 127.0.0.1 for the
# sidecar only (every request carries the token the sidecar put in the
# environment), prints "QUENK_ENGINE_READY <port>" once listening, and runs
# every tool on Blender's main thread. Tools take plain JSON values; nothing
# received is ever run as Python.
import http.server
import json
import math
import os
import sys

import bpy

TOKEN = os.environ.pop('QUENK_ENGINE_TOKEN', '')
ARGS = sys.argv[sys.argv.index('--') + 1:] if '--' in sys.argv else []
OUT = ARGS[ARGS.index('--out') + 1] if '--out' in ARGS else os.getcwd()
STATE = {'rev': 1, 'stop': False}

PRIMITIVES = {
    'cube': bpy.ops.mesh.primitive_cube_add,
    'sphere': bpy.ops.mesh.primitive_uv_sphere_add,
    'cone': bpy.ops.mesh.primitive_cone_add,
    'cylinder': bpy.ops.mesh.primitive_cylinder_add,
    'torus': bpy.ops.mesh.primitive_torus_add,
    'plane': bpy.ops.mesh.primitive_plane_add,
    'monkey': bpy.ops.mesh.primitive_monkey_add,
}


class ToolError(Exception):
    pass


def scene_objects():
    return [{'name': o.name, 'type': o.type, 'location': [round(v, 4) for v in o.location]}
            for o in bpy.context.scene.objects]


def status():
    return {
        'file': bpy.data.filepath or None,
        'objects': len(bpy.context.scene.objects),
        'names': [o.name for o in bpy.context.scene.objects],
        'modelRev': STATE['rev'],
        'version': bpy.app.version_string,
    }


def vector(value, default):
    if value is None:
        return default
    if not isinstance(value, list) or len(value) != 3:
        raise ToolError('location must be three numbers')
    out = []
    for v in value:
        if isinstance(v, bool) or not isinstance(v, (int, float)) or not math.isfinite(v):
            raise ToolError('location must be three numbers')
        out.append(float(v))
    return tuple(out)


def find(name):
    if not isinstance(name, str) or name not in bpy.data.objects:
        raise ToolError('no such object')
    return bpy.data.objects[name]


def render_to(name, engine, width, height, samples=16):
    scene = bpy.context.scene
    if scene.camera is None:
        raise ToolError('the scene has no camera')
    scene.render.engine = engine
    if engine == 'CYCLES':
        scene.cycles.device = 'CPU'
        scene.cycles.samples = samples
        scene.cycles.use_denoising = False  # Debian's build has no denoiser
    scene.render.resolution_x = width
    scene.render.resolution_y = height
    scene.render.resolution_percentage = 100
    scene.render.image_settings.file_format = 'PNG'
    target = os.path.join(OUT, name + '.png')
    scene.render.filepath = target
    bpy.ops.render.render(write_still=True)
    return {'image': name, 'width': width, 'height': height}


def tool(name, args):
    if name == 'snapshot':
        return render_to('snapshot', 'BLENDER_WORKBENCH', 640, 360)
    if name == 'render':
        # Headless, without a GPU: stills go through Cycles on the CPU
        # (EEVEE needs an OpenGL context); workbench on request.
        engine = 'BLENDER_WORKBENCH' if args.get('engine') == 'workbench' else 'CYCLES'
        return render_to('render', engine, 960, 540)
    if name == 'get_scene':
        return {'objects': scene_objects()}
    if name == 'add_object':
        kind = args.get('kind', 'cube')
        if kind not in PRIMITIVES:
            raise ToolError('unknown kind')
        PRIMITIVES[kind](location=vector(args.get('location'), (0.0, 0.0, 0.0)))
        obj = bpy.context.active_object
        if isinstance(args.get('name'), str) and args['name'].strip():
            obj.name = args['name'].strip()[:63]
        STATE['rev'] += 1
        return {'name': obj.name}
    if name == 'move_object':
        obj = find(args.get('name'))
        obj.location = vector(args.get('location'), tuple(obj.location))
        STATE['rev'] += 1
        return {'name': obj.name}
    if name == 'delete_object':
        obj = find(args.get('name'))
        bpy.data.objects.remove(obj, do_unlink=True)
        STATE['rev'] += 1
        return {}
    if name == 'save_scene':
        target = os.path.join(OUT, 'scene.blend')
        bpy.ops.wm.save_as_mainfile(filepath=target, copy=True)
        return {'path': target}
    raise ToolError('unknown tool')


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, code, value):
        body = json.dumps(value).encode('utf-8')
        self.send_response(code)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def allowed(self):
        if not TOKEN or self.headers.get('X-Engine-Token') != TOKEN:
            self.reply(403, {'ok': False, 'error': 'forbidden'})
            return False
        return True

    def do_GET(self):
        if not self.allowed():
            return
        if self.path == '/status':
            self.reply(200, dict(ok=True, **status()))
        else:
            self.reply(404, {'ok': False, 'error': 'not found'})

    def do_POST(self):
        if not self.allowed():
            return
        length = min(int(self.headers.get('Content-Length') or 0), 65536)
        try:
            args = json.loads(self.rfile.read(length) or b'{}')
            if not isinstance(args, dict):
                raise ValueError
        except ValueError:
            self.reply(400, {'ok': False, 'error': 'bad body'})
            return
        if self.path == '/quit':
            STATE['stop'] = True
            self.reply(200, {'ok': True})
            return
        if not self.path.startswith('/tool/'):
            self.reply(404, {'ok': False, 'error': 'not found'})
            return
        try:
            out = tool(self.path[len('/tool/'):], args)
            self.reply(200, dict(ok=True, modelRev=STATE['rev'], **out))
        except ToolError as err:
            self.reply(400, {'ok': False, 'error': str(err)})
        except Exception as err:  # a failed Blender operation
            self.reply(500, {'ok': False, 'error': '%s: %s' % (type(err).__name__, err)})


def main():
    server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
    server.timeout = 2  # so a sidecar gone without a word is noticed
    parent = os.getppid()
    print('QUENK_ENGINE_READY %d' % server.server_address[1], flush=True)
    while not STATE['stop'] and os.getppid() == parent:
        server.handle_request()
    server.server_close()


main()
