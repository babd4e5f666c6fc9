// The development server of the page (make serve-web): the static files of build/web on
// 127.0.0.1 only, with the two headers that make the page cross-origin isolated, so that the
// program gets its worker threads. --plain leaves the headers out (the page then runs on one
// thread, as on a static host that sets none); --port 0 takes a free port. The address is
// printed on the first line of standard output.
//
// Every request gets an answer and the server goes on: 400 for a path that cannot be a file's
// (a NUL byte, a bad escape), 403 for another Host than 127.0.0.1 or localhost with the port (a
// page of another site reaching the folder through a name of its own, DNS rebinding) and for a
// file the server may not read, 404 for anything that is not a regular file whose real path,
// links followed, lies inside the folder, 405 for methods other than GET and HEAD, 500 when a
// file cannot be read. Every answer has a Content-Type and X-Content-Type-Options: nosniff.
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

function fail(message, status) {
  console.error('serve.js: ' + message);
  process.exit(status);
}

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at < 0) return fallback;
  if (at + 1 >= process.argv.length) fail(name + ' needs a value', 2);
  return process.argv[at + 1];
}

const portText = option('--port', '8080');
if (!/^[0-9]{1,5}$/.test(portText) || Number(portText) > 65535)
  fail('--port must be a whole number from 0 to 65535 (0: any free port), not "' + portText + '"', 2);
const wantedPort = Number(portText);
const isolated = !process.argv.includes('--plain');
const given = path.resolve(option('--dir', path.join(__dirname, '../../../build/web')));

if (!fs.existsSync(path.join(given, 'index.html'))) fail(given + ' holds no page: run make web first', 1);
// The folder's own real path: what every file's real path must lie inside.
const root = fs.realpathSync(given);

// The headers of every answer.
function headers(type, extra) {
  const h = { 'Content-Type': type, 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-cache' };
  if (isolated) {
    h['Cross-Origin-Opener-Policy'] = 'same-origin';
    h['Cross-Origin-Embedder-Policy'] = 'require-corp';
    h['Cross-Origin-Resource-Policy'] = 'same-origin';
  }
  return Object.assign(h, extra);
}

const REASONS = { 400: 'bad request', 403: 'forbidden', 404: 'not found', 405: 'method not allowed',
  500: 'the file could not be read' };

function refuse(res, status, extra) {
  if (res.headersSent) return res.destroy();
  const body = REASONS[status] + '\n';
  res.writeHead(status, headers('text/plain; charset=utf-8', Object.assign({ 'Content-Length': Buffer.byteLength(body) }, extra)));
  res.end(body);
}

// The Host header names this server: 127.0.0.1 or localhost, with the port it listens on.
function knownHost(host, port) {
  if (typeof host !== 'string') return false;
  const h = host.toLowerCase();
  return h === '127.0.0.1:' + port || h === 'localhost:' + port || (port === 80 && (h === '127.0.0.1' || h === 'localhost'));
}

// The file a request path names, or a status to refuse it with.
function fileOf(url) {
  let name;
  try {
    name = decodeURIComponent(new URL(url, 'http://127.0.0.1').pathname);
  } catch (e) {
    return { status: 400 };
  }
  if (name.includes('\0')) return { status: 400 };
  if (name.endsWith('/')) name += 'index.html';
  const file = path.resolve(root, '.' + name);
  if (file !== root && !file.startsWith(root + path.sep)) return { status: 404 };
  return { file };
}

function inside(real) {
  return real.startsWith(root + path.sep);
}

function serve(req, res, port) {
  if (!knownHost(req.headers.host, port)) return refuse(res, 403);
  if (req.method !== 'GET' && req.method !== 'HEAD') return refuse(res, 405, { Allow: 'GET, HEAD' });
  const { file, status } = fileOf(req.url);
  if (status) return refuse(res, status);
  fs.realpath(file, (error, real) => {
    if (error) return refuse(res, error.code === 'EACCES' ? 403 : 404);
    if (!inside(real)) return refuse(res, 404);
    // Opened first and then looked at, so that what is sent is what was checked; non-blocking,
    // so that a pipe in the folder cannot hold the server.
    fs.open(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK, (error, fd) => {
      if (error) return refuse(res, error.code === 'EACCES' || error.code === 'EPERM' ? 403 : 404);
      fs.fstat(fd, (error, st) => {
        if (error || !st.isFile()) {
          fs.close(fd, () => {});
          return refuse(res, error ? 500 : 404);
        }
        const type = TYPES[path.extname(real).toLowerCase()] || 'application/octet-stream';
        if (req.method === 'HEAD') {
          fs.close(fd, () => {});
          res.writeHead(200, headers(type, { 'Content-Length': st.size }));
          return res.end();
        }
        // The status goes out with the first bytes, so that a file that cannot be read still gets
        // its 500; a file that changes size while it is sent ends the connection instead.
        const stream = fs.createReadStream(null, { fd, autoClose: true });
        const start = () => {
          if (!res.headersSent) res.writeHead(200, headers(type, { 'Content-Length': st.size }));
        };
        stream.on('data', (chunk) => {
          try {
            start();
            if (!res.write(chunk)) stream.pause();
          } catch (e) {
            stream.destroy();
            res.destroy();
          }
        });
        stream.on('end', () => {
          try {
            start();
            res.end();
          } catch (e) {
            res.destroy();
          }
        });
        stream.on('error', () => refuse(res, 500));
        res.on('drain', () => stream.resume());
        res.on('close', () => stream.destroy());
      });
    });
  });
}

const server = http.createServer((req, res) => {
  try {
    serve(req, res, server.address().port);
  } catch (e) {
    refuse(res, 500);
  }
});
// A malformed request is answered by node itself (400) and its socket closed; it must not end the
// server either.
server.on('clientError', (error, socket) => {
  if (socket.writable && !socket.destroyed) socket.end('HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\nContent-Length: 12\r\n\r\nbad request\n');
  else socket.destroy();
});
server.on('error', (error) => {
  if (error.code === 'EADDRINUSE') fail('port ' + wantedPort + ' on 127.0.0.1 is in use: give another with --port (make serve-web PORT=N), or 0 for any free one', 1);
  if (error.code === 'EACCES') fail('port ' + wantedPort + ' needs more rights than this user has: give one above 1023 with --port', 1);
  fail('cannot listen on 127.0.0.1:' + wantedPort + ': ' + error.message, 1);
});

server.listen(wantedPort, '127.0.0.1', () => {
  const address = 'http://127.0.0.1:' + server.address().port + '/';
  console.log(address);
  console.error('Serving ' + root + ' at ' + address + (isolated ? ' (cross-origin isolated: worker threads)' : ' (no isolation headers: one thread)') + '; Ctrl-C stops');
});
