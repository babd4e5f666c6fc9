// The development server of the page (make serve-web): the static files of build/web on
// 127.0.0.1 only, with the two headers that make the page cross-origin isolated, so that the
// program gets its worker threads. --plain leaves the headers out (the page then runs on one
// thread, as on a static host that sets none); --port 0 takes a free port. The address is
// printed on the first line of standard output.
// Usage: node serve.js [--dir build/web] [--port 8080] [--plain]
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.json': 'application/json',
};

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const root = path.resolve(option('--dir', path.join(__dirname, '../../../build/web')));
const port = Number(option('--port', '8080'));
const isolated = !process.argv.includes('--plain');

if (!fs.existsSync(path.join(root, 'index.html'))) {
  console.error('serve.js: ' + root + ' holds no page: run make web first');
  process.exit(1);
}

const server = http.createServer((req, res) => {
  const send = (status, body, headers = {}) => {
    res.writeHead(status, Object.assign({ 'Cache-Control': 'no-cache' }, headers));
    res.end(body);
  };
  if (req.method !== 'GET' && req.method !== 'HEAD') return send(405, 'method not allowed\n', { Allow: 'GET, HEAD' });
  let name;
  try {
    name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
  } catch (e) {
    return send(400, 'bad request\n');
  }
  if (name.endsWith('/')) name += 'index.html';
  const file = path.resolve(root, '.' + name);
  // Only files below the root: no way out through "..", links or odd names.
  if (file !== root && !file.startsWith(root + path.sep)) return send(404, 'not found\n');
  fs.stat(file, (error, st) => {
    if (error || !st.isFile()) return send(404, 'not found\n');
    const headers = {
      'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
      'Content-Length': st.size,
    };
    if (isolated) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
      headers['Cross-Origin-Resource-Policy'] = 'same-origin';
    }
    res.writeHead(200, Object.assign({ 'Cache-Control': 'no-cache' }, headers));
    if (req.method === 'HEAD') return res.end();
    fs.createReadStream(file).pipe(res);
  });
});

server.listen(port, '127.0.0.1', () => {
  const address = 'http://127.0.0.1:' + server.address().port + '/';
  console.log(address);
  console.error('Serving ' + root + ' at ' + address + (isolated ? ' (cross-origin isolated: worker threads)' : ' (no isolation headers: one thread)') + '; Ctrl-C stops');
});
