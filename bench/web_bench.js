// The engine on the page beside the native engine: the pictures of mavrelon-bench-engine (640 x
// 350, K = 200) at degrees 2 and 50, timed inside headless chromium on one thread and on all
// the page's workers (the build with worker threads, on a cross-origin isolated page; also with
// the workers asleep before each picture, as after a user's typing), and on the one-thread
// build (a page without the headers); the native figures from
// mavrelon-bench-engine --profile on the same machine; and the sizes of what the page loads,
// plain and gzipped. Run by make bench, after make web.
// Usage: node bench/web_bench.js [--web build/web] [--native build/bin/mavrelon-bench-engine]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { spawn, execFileSync } = require('child_process');

const ROOT = path.resolve(__dirname, '..');
const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return path.resolve(at >= 0 ? process.argv[at + 1] : fallback);
};
const webDir = option('--web', path.join(ROOT, 'build/web'));
const nativeBench = option('--native', path.join(ROOT, 'build/bin/mavrelon-bench-engine'));
const CHROMIUM = process.env.MAVRELON_CHROMIUM || '/usr/bin/chromium';

function serve(plain) {
  const server = spawn(process.execPath, [path.join(ROOT, 'src/frontends/browser/serve.js'), '--dir', webDir, '--port', '0']
    .concat(plain ? ['--plain'] : []), { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve({ server, url: text.split('\n')[0].trim() });
    });
    server.on('exit', (code) => reject(new Error('the development server ended with status ' + code)));
  });
}

async function pageBench(puppeteer, plain) {
  const { server, url } = await serve(plain);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'mavrelon-web-bench-'));
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: CHROMIUM,
      headless: true,
      userDataDir: profile,
      args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
    });
    const page = await browser.newPage();
    await page.goto(url + '?bench', { waitUntil: 'load' });
    await page.waitForFunction('self.mavrelonPage', { timeout: 30000 });
    const result = await page.evaluate(() => mavrelonPage.benchDone);
    result.variant = await page.evaluate(() => mavrelonPage.variant);
    return result;
  } finally {
    if (browser) await browser.close();
    server.kill();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

function nativeBest(kind, degree, threads) {
  const out = execFileSync(nativeBench, ['--only', kind + ':' + degree, '--profile', String(threads)]).toString();
  const m = /best ([0-9.]+) ms/.exec(out);
  if (!m) throw new Error('mavrelon-bench-engine said: ' + out);
  return Number(m[1]);
}

function sizes() {
  const rows = [];
  for (const name of fs.readdirSync(webDir).sort()) {
    if (!/\.(js|wasm|html|css)$/.test(name)) continue;
    const data = fs.readFileSync(path.join(webDir, name));
    rows.push([name, data.length, zlib.gzipSync(data, { level: 9 }).length]);
  }
  return rows;
}

(async () => {
  if (!fs.existsSync(path.join(webDir, 'index.html'))) throw new Error(webDir + ' holds no page: run make web');
  if (!fs.existsSync(nativeBench)) throw new Error(nativeBench + ' is missing: make bench builds it');
  const puppeteer = require(path.join(ROOT, 'node_modules/puppeteer-core'));
  const mt = await pageBench(puppeteer, false);
  const st = await pageBench(puppeteer, true);
  if (mt.variant !== 'mavrelon-mt' || st.variant !== 'mavrelon-st') throw new Error('the pages ran ' + mt.variant + ' and ' + st.variant);
  const all = mt.threads_all;
  const cores = os.cpus().length;

  console.log('The engine in the browser (headless chromium, WebAssembly SIMD from the SSE2 kernels, two doubles');
  console.log('per vector) beside the native engine (its best kernels) on this machine; 640 x 350, K = 200, M = 100;');
  console.log('each figure the best of runs. Page: ' + all + ' workers; native: ' + cores + ' cores.\n');
  console.log('| kind | degree | native, 1 thread | page, 1 thread | page, one-thread build | x native | native, ' + cores +
    ' threads | page, ' + all + ' workers | x native | page, ' + all + ' workers woken | x native |');
  console.log('|---|---|---|---|---|---|---|---|---|---|---|');
  const find = (r, kind, degree, threads, paused) =>
    r.results.find((x) => x.kind === kind && x.degree === degree && x.threads === threads && x.paused === paused);
  for (const [kind, degree] of [['mandelbrot', 2], ['mandelbrot', 50], ['julia', 2], ['julia', 50]]) {
    const n1 = nativeBest(kind, degree, 1);
    const nall = nativeBest(kind, degree, 0);
    const p1 = find(mt, kind, degree, 1, false).best_ms;
    const pall = find(mt, kind, degree, all, false).best_ms;
    const pwoken = find(mt, kind, degree, all, true).best_ms;
    const s1 = find(st, kind, degree, 1, false).best_ms;
    const f = (ms) => (ms < 10 ? ms.toFixed(2) : ms.toFixed(1)) + ' ms';
    console.log('| ' + kind + ' | ' + degree + ' | ' + f(n1) + ' | ' + f(p1) + ' | ' + f(s1) + ' | ' + (p1 / n1).toFixed(2) +
      ' | ' + f(nall) + ' | ' + f(pall) + ' | ' + (pall / nall).toFixed(2) + ' | ' + f(pwoken) + ' | ' +
      (pwoken / nall).toFixed(2) + ' |');
  }
  console.log('\nWhat the page loads (the build with worker threads or the one without, not both):\n');
  console.log('| file | bytes | gzipped |');
  console.log('|---|---|---|');
  for (const [name, plain, gz] of sizes()) console.log('| ' + name + ' | ' + plain + ' | ' + gz + ' |');
})().catch((e) => {
  console.error('web_bench: ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
