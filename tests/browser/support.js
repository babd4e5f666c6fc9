// What the page's chromium tests share: their command line, waiting on a condition, the
// development server on a free port of 127.0.0.1, chromium started with a profile of the test's
// own, and the one-line outcome and status CTest reads.
'use strict';
const path = require('path');
const { spawn } = require('child_process');

const ROOT = path.resolve(__dirname, '../..');
const CHROMIUM = process.env.MAVRELON_CHROMIUM || '/usr/bin/chromium';

// The path given after `name` on the command line, or null.
function arg(name) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? path.resolve(process.argv[at + 1]) : null;
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// The first truthy value of `test` (which may be async) within `ms`, else an error naming `what`.
async function until(test, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out after ' + ms + ' ms: ' + (typeof what === 'function' ? await what() : what));
    await sleep(50);
  }
}

function requirePuppeteer() {
  try {
    return require(path.join(ROOT, 'node_modules/puppeteer-core'));
  } catch (e) {
    throw new Error('puppeteer-core is not installed (scripts/install-deps.sh installs it): ' + e.message);
  }
}

// The development server serving `webDir` (with the isolation headers unless `plain`): the
// process and the address it prints once it listens.
async function startServer(webDir, plain) {
  const server = spawn(process.execPath, [path.join(ROOT, 'src/frontends/browser/serve.js'), '--dir', webDir, '--port', '0']
    .concat(plain ? ['--plain'] : []), { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const url = await new Promise((resolve, reject) => {
      let text = '';
      server.stdout.on('data', (d) => {
        text += d;
        if (text.includes('\n')) resolve(text.split('\n')[0].trim());
      });
      server.on('exit', (code) => reject(new Error('the development server ended with status ' + code)));
      setTimeout(() => reject(new Error('the development server did not start')), 10000);
    });
    return { server, url };
  } catch (e) {
    server.kill();
    throw e;
  }
}

// Headless chromium with its profile in `profileDir`; a browser that cannot start is an error
// with the reason. Chromium refuses to start as root with its sandbox on.
async function launchChromium(puppeteer, profileDir, extraArgs = []) {
  try {
    return await puppeteer.launch({
      executablePath: CHROMIUM,
      headless: true,
      userDataDir: profileDir,
      args: (process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []).concat(extraArgs),
    });
  } catch (e) {
    throw new Error('chromium (' + CHROMIUM + ') could not start: ' + e.message);
  }
}

// Runs the test's `main` and ends the process with its outcome.
function runTest(main) {
  main().then(
    () => {
      console.log('1 passed, 0 failed');
      process.exit(0);
    },
    (e) => {
      console.error('FAILED: ' + (e && e.stack ? e.stack : e));
      process.exit(1);
    });
}

module.exports = { ROOT, arg, sleep, until, requirePuppeteer, startServer, launchChromium, runTest };
