#!/usr/bin/env python3
"""A scripted HTTPS server for tests of the usage and token requests.

    fake_https_server.py --dir DIR [--certs CDIR] [--bind 127.0.0.1] [--port 0] [--name HOST ...]

On start it makes a CA and a server certificate for 127.0.0.1, localhost and
every --name in CDIR (DIR when not given; kept when already there, so a test
run may share them; ca.pem is the CA a client must trust), listens, and
prints "PORT <n>" on one line. Then, for each request:

  * the script is read from DIR/script.json (so a test may change it at any
    time): {"routes": {"GET /path": [step, ...], "POST /other": [...]}};
    the steps of a route are used in order and the last one repeats;
  * the request is appended to DIR/requests.jsonl as one JSON line
    {"n", "method", "path", "headers": [[name, value], ...], "body"} before
    any answer is given, so a test that got its answer sees it logged;
  * the step is played: {"status": 200, "body": "text" or any JSON value,
    "headers": {...}, "delay_ms": wait before the status line,
    "stall_after": bytes of the body sent before a pause of "stall_ms"
    (then the connection closes with the body short), "reset": true closes
    the connection at once without an answer, "body_size": n sends n bytes
    of the pattern bytes(i % 251) instead of "body", "no_length": true sends
    no Content-Length (the body ends when the connection closes)}.

A route without a script answers 404. SIGTERM ends the server.
"""
import argparse
import json
import os
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
COUNTERS = {}
SEQ = [0]


def make_certs(d, names):
    ca_key, ca_pem = os.path.join(d, 'ca.key'), os.path.join(d, 'ca.pem')
    key, csr, pem = (os.path.join(d, n) for n in ('server.key', 'server.csr', 'server.pem'))
    if os.path.exists(pem):
        return pem, key
    ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes']
    run = lambda *a: subprocess.run(['openssl', *a], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run('req', '-x509', *ec, '-days', '2', '-subj', '/CN=Quenk test CA', '-keyout', ca_key, '-out', ca_pem,
        '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
    run('req', '-new', *ec, '-subj', '/CN=localhost', '-keyout', key, '-out', csr)
    ext = os.path.join(d, 'server.ext')
    alt = ','.join(['IP:127.0.0.1', 'DNS:localhost'] + ['DNS:' + n for n in names])
    with open(ext, 'w') as f:
        f.write('basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=' + alt + '\n')
    run('x509', '-req', '-in', csr, '-CA', ca_pem, '-CAkey', ca_key, '-CAcreateserial', '-days', '2',
        '-out', pem, '-extfile', ext)
    return pem, key


def pattern_bytes(n):
    """n bytes of 0, 1, ..., 250, 0, 1, ... (a body a test can rebuild)."""
    return bytes(i % 251 for i in range(n))


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'fake'
    sys_version = ''

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        key = self.command + ' ' + self.path.split('?')[0]
        with LOCK:
            SEQ[0] += 1
            entry = {'n': SEQ[0], 'method': self.command, 'path': self.path,
                     'headers': [[k, v] for k, v in self.headers.items()],
                     'body': body.decode('utf-8', 'replace')}
            with open(os.path.join(self.server.dir, 'requests.jsonl'), 'a') as f:
                f.write(json.dumps(entry) + '\n')
                f.flush()
            try:
                with open(os.path.join(self.server.dir, 'script.json')) as f:
                    routes = json.load(f).get('routes', {})
            except (OSError, ValueError):
                routes = {}
            steps = routes.get(key) or []
            i = COUNTERS.get(key, 0)
            COUNTERS[key] = i + 1
            step = steps[min(i, len(steps) - 1)] if steps else {'status': 404, 'body': 'no script for ' + key}
        self.play(step)

    def play(self, step):
        if step.get('delay_ms'):
            time.sleep(step['delay_ms'] / 1000)
        if step.get('reset'):
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            self.close_connection = True
            self.connection.close()
            return
        body = step.get('body', '')
        if not isinstance(body, str):
            body = json.dumps(body)
        data = body.encode('utf-8')
        if 'body_size' in step:
            data = pattern_bytes(step['body_size'])
        self.send_response(step.get('status', 200))
        for k, v in (step.get('headers') or {}).items():
            self.send_header(k, v)
        if not step.get('no_length'):
            self.send_header('Content-Length', str(len(data)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.close_connection = True
        if 'stall_after' in step:
            self.wfile.write(data[:step['stall_after']])
            self.wfile.flush()
            time.sleep(step.get('stall_ms', 0) / 1000)
            return
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--dir', required=True)
    ap.add_argument('--certs')
    ap.add_argument('--bind', default='127.0.0.1')
    ap.add_argument('--port', type=int, default=0)
    ap.add_argument('--name', action='append', default=[])
    a = ap.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    certs = a.certs or a.dir
    os.makedirs(certs, exist_ok=True)
    pem, key = make_certs(certs, a.name)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(pem, key)
    server = ThreadingHTTPServer((a.bind, a.port), Handler)
    server.daemon_threads = True
    server.dir = a.dir
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print('PORT %d' % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
