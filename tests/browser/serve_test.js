// The development server under attack: over a small folder of its own (a page, a script, a
// .wasm, a file it may not read, a pipe, links out of the folder and within it) it gets hostile
// requests, each of which must be answered with its status, a Content-Type, nosniff and the
// isolation headers, and then normal requests, which must still be served. A port in use and a
// bad --port are named in one line. Fails with the reason when the server cannot start.
// Usage: node serve_test.js SERVE_JS
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawn, spawnSync, execFileSync } = require('child_process');

const givenJs = process.argv[2] && path.resolve(process.argv[2]);
if (!givenJs || !fs.existsSync(givenJs)) {
  console.error('usage: serve_test.js SERVE_JS');
  process.exit(2);
}

// As root every file is readable: the server then runs as nobody, so that a file of mode 000
// is one it may not read. Nobody may not reach the checkout (a clone in a folder of mode 700):
// it then runs a copy of the server in a folder of the test's own that anyone may read.
const asRoot = process.getuid() === 0;
const runAs = asRoot ? { uid: 65534, gid: 65534 } : {};
const serveJs = asRoot ? copyForAnyone(givenJs) : givenJs;

function copyForAnyone(file) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mavrelon-serve-js-'));
  fs.chmodSync(dir, 0o755);
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const copy = path.join(dir, path.basename(file));
  fs.copyFileSync(file, copy);
  fs.chmodSync(copy, 0o644);
  return copy;
}

function makeFolder() {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'mavrelon-serve-test-'));
  fs.chmodSync(base, 0o755);
  const web = path.join(base, 'web');
  fs.mkdirSync(path.join(web, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(web, 'index.html'), '<!doctype html><title>page</title>\n');
  fs.writeFileSync(path.join(web, 'page.js'), 'console.log(1);\n');
  fs.writeFileSync(path.join(web, 'prog.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
  fs.writeFileSync(path.join(web, 'sub', 'index.html'), 'sub page\n');
  fs.writeFileSync(path.join(web, 'secret.txt'), 'not for you\n');
  fs.chmodSync(path.join(web, 'secret.txt'), 0o000);
  execFileSync('mkfifo', [path.join(web, 'pipe')]);
  fs.writeFileSync(path.join(base, 'outside.txt'), 'outside the folder\n');
  fs.mkdirSync(path.join(base, 'private'));
  fs.writeFileSync(path.join(base, 'private', 'key.txt'), 'a key\n');
  fs.symlinkSync(path.join(base, 'outside.txt'), path.join(web, 'out.txt'));
  fs.symlinkSync(path.join(base, 'private'), path.join(web, 'private'));
  fs.symlinkSync('/etc/passwd', path.join(web, 'passwd'));
  fs.symlinkSync('page.js', path.join(web, 'alias.js'));  // a link inside the folder is served
  return { base, web };
}

function startServer(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [serveJs, ...args], Object.assign({ stdio: ['ignore', 'pipe', 'pipe'] }, runAs));
    let out = '', err = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^http:\/\/127\.0\.0\.1:(\d+)\/$/m);
      if (m) resolve({ child, port: Number(m[1]), stderr: () => err });
    });
    child.stderr.on('data', (d) => (err += d));
    child.on('exit', (code) => reject(new Error('the server ended with status ' + code + ' before it served: ' + err)));
    setTimeout(() => reject(new Error('the server did not start within 10 s: ' + err)), 10000).unref();
  });
}

// One request, as raw as asked: the path is sent as given (no normalising by the client).
function request(port, { method = 'GET', path: p = '/', host, headers = {} }) {
  return new Promise((resolve, reject) => {
    const h = Object.assign({ Host: host === undefined ? '127.0.0.1:' + port : host }, headers);
    const req = http.request({ host: '127.0.0.1', port, method, path: p, headers: h, setHost: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.setTimeout(10000, () => req.destroy(new Error('no answer within 10 s to ' + method + ' ' + p)));
    req.end();
  });
}

// A request the client library would refuse to send: written to the socket byte for byte.
function rawRequest(port, text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.end(text));
    let data = '';
    socket.on('data', (d) => (data += d));
    socket.on('end', () => resolve(data));
    socket.on('close', () => resolve(data));
    socket.on('error', reject);
    socket.setTimeout(10000, () => socket.destroy(new Error('no answer within 10 s')));
  });
}

function checkHeaders(what, res, isolated) {
  assert.ok(res.headers['content-type'], what + ': no Content-Type');
  assert.strictEqual(res.headers['x-content-type-options'], 'nosniff', what + ': no nosniff');
  if (isolated) {
    assert.strictEqual(res.headers['cross-origin-opener-policy'], 'same-origin', what + ': no COOP');
    assert.strictEqual(res.headers['cross-origin-embedder-policy'], 'require-corp', what + ': no COEP');
  } else {
    assert.strictEqual(res.headers['cross-origin-opener-policy'], undefined, what + ': COOP with --plain');
  }
}

async function hostile(port, web) {
  const other = 'mavrelon-rebound.example:' + port;
  const cases = [
    ['a NUL byte', { path: '/%00' }, 400],
    ['a NUL byte before an extension', { path: '/index.html%00.png' }, 400],
    ['a bad escape', { path: '/%E0%A4%A' }, 400],
    ['dot-dot out of the folder', { path: '/../../../etc/passwd' }, 404],
    ['escaped dot-dot', { path: '/%2e%2e/%2e%2e/etc/passwd' }, 404],
    ['a link to a file outside', { path: '/out.txt' }, 404],
    ['a link to a folder outside', { path: '/private/key.txt' }, 404],
    ['a link to /etc/passwd', { path: '/passwd' }, 404],
    ['a file it may not read', { path: '/secret.txt' }, 403],
    ['a pipe', { path: '/pipe' }, 404],
    ['a folder without its slash', { path: '/sub' }, 404],
    ['a file that is not there', { path: '/nothing.js' }, 404],
    ['a path through a file', { path: '/index.html/x' }, 404],
    ['POST', { method: 'POST', path: '/' }, 405],
    ['DELETE', { method: 'DELETE', path: '/index.html' }, 405],
    ['another Host (DNS rebinding)', { path: '/', host: other }, 403],
    ['the right name on another port', { path: '/', host: '127.0.0.1:1' }, 403],
    ['no Host', { path: '/', host: '' }, 403],
  ];
  for (const [what, req, status] of cases) {
    let res;
    try {
      res = await request(port, req);
    } catch (e) {
      throw new Error(what + ' (' + (req.method || 'GET') + ' ' + req.path + '): no answer: ' + e.message);
    }
    assert.strictEqual(res.status, status, what + ': status ' + res.status + ' (' + res.body + ')');
    checkHeaders(what, res, true);
    if (req.method === 'POST') assert.strictEqual(res.headers.allow, 'GET, HEAD', what + ': no Allow');
    assert.ok(!res.body.toString().includes('outside the folder') && !res.body.toString().includes('root:'),
      what + ': the answer shows what lies outside the folder');
  }
  // Malformed HTTP is answered too, and ends nothing.
  const raw = await rawRequest(port, 'GET /\0 HTTP/1.1\r\nHost: 127.0.0.1:' + port + '\r\n\r\n');
  assert.match(raw, /^HTTP\/1\.1 400/, 'a raw NUL in the request line: ' + raw);
  assert.match(raw, /content-type: text\/plain/i, 'a raw NUL in the request line: no Content-Type: ' + raw);
  assert.match(raw, /x-content-type-options: nosniff/i, 'a raw NUL in the request line: no nosniff: ' + raw);
  // A file taken away and one put in its place while the server runs (a rebuild).
  fs.rmSync(path.join(web, 'page.js'));
  assert.strictEqual((await request(port, { path: '/page.js' })).status, 404, 'a file taken away');
  fs.writeFileSync(path.join(web, 'page.js'), 'console.log(2);\n');
}

async function normal(port, isolated) {
  const cases = [
    ['/', 'text/html; charset=utf-8', '<!doctype html><title>page</title>\n'],
    ['/index.html', 'text/html; charset=utf-8', '<!doctype html><title>page</title>\n'],
    ['/page.js', 'text/javascript; charset=utf-8', 'console.log(2);\n'],
    ['/alias.js', 'text/javascript; charset=utf-8', 'console.log(2);\n'],
    ['/sub/', 'text/html; charset=utf-8', 'sub page\n'],
    ['/prog.wasm', 'application/wasm', Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]).toString()],
  ];
  for (const [p, type, body] of cases) {
    for (const host of ['127.0.0.1:' + port, 'localhost:' + port, 'LOCALHOST:' + port]) {
      const res = await request(port, { path: p, host });
      assert.strictEqual(res.status, 200, p + ' for ' + host + ': status ' + res.status);
      assert.strictEqual(res.headers['content-type'], type, p);
      assert.strictEqual(res.body.toString(), body, p);
      assert.strictEqual(Number(res.headers['content-length']), Buffer.byteLength(body), p);
      checkHeaders(p, res, isolated);
    }
  }
  const head = await request(port, { method: 'HEAD', path: '/' });
  assert.strictEqual(head.status, 200);
  assert.strictEqual(head.body.length, 0, 'HEAD sends no body');
  assert.strictEqual(Number(head.headers['content-length']), 35);
}

// Starting it wrongly: one line naming the problem, no stack trace, and the status.
function badStarts(web, port) {
  const cases = [
    [['--port', 'abc'], 2, /--port must be a whole number from 0 to 65535/],
    [['--port', '70000'], 2, /--port must be a whole number from 0 to 65535/],
    [['--port', '-1'], 2, /--port must be a whole number/],
    [['--port', ''], 2, /--port must be a whole number/],
    [['--port'], 2, /--port needs a value/],
    [['--port', String(port)], 1, new RegExp('port ' + port + ' on 127\\.0\\.0\\.1 is in use')],
    [['--dir', path.join(web, 'sub', 'none')], 1, /holds no page: run make web first/],
  ];
  for (const [args, status, says] of cases) {
    const args2 = args[0] === '--dir' ? args : ['--dir', web, ...args];
    const run = spawnSync(process.execPath, [serveJs, ...args2], Object.assign({ encoding: 'utf8', timeout: 10000 }, runAs));
    const what = 'serve.js ' + args.join(' ');
    assert.strictEqual(run.status, status, what + ': status ' + run.status + ': ' + run.stderr);
    assert.match(run.stderr, says, what + ': ' + run.stderr);
    assert.strictEqual(run.stderr.split('\n').length, 2, what + ': not one line: ' + run.stderr);
  }
}

async function main() {
  const { base, web } = makeFolder();
  const servers = [];
  try {
    const isolated = await startServer(['--dir', web, '--port', '0']);
    servers.push(isolated.child);
    await hostile(isolated.port, web);
    assert.strictEqual(isolated.child.exitCode, null, 'the server ended: ' + isolated.stderr());
    await normal(isolated.port, true);
    badStarts(web, isolated.port);
    assert.strictEqual(isolated.child.exitCode, null, 'the server ended: ' + isolated.stderr());

    const plain = await startServer(['--dir', web, '--port', '0', '--plain']);
    servers.push(plain.child);
    await normal(plain.port, false);
    const refused = await request(plain.port, { path: '/%00' });
    assert.strictEqual(refused.status, 400);
    checkHeaders('--plain /%00', refused, false);
    console.log('serve_test: all requests answered; the server stayed up');
  } finally {
    for (const child of servers) child.kill();
    fs.chmodSync(path.join(web, 'secret.txt'), 0o600);
    fs.rmSync(base, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error('serve_test: ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
