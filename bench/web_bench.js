// The engine on the page beside the native engine: the pictures of mavrelon-bench-engine (640 x
// 350, K = 200) at degrees 2 and 50, timed inside headless chromium on one thread and on all
// the page's workers (the build with worker threads, on a cross-origin isolated page; also with
// the workers asleep before each picture, as after a user's typing), and on the one-thread
// build (a page without the headers); the native figures from
// mavrelon-bench-engine --profile on the same machine; and the sizes of what the page loads,
// plain and gzipped; and the time from a typed Enter to the picture on the canvas beside the
// native window's. Run by make bench, after make web.
// Usage: node bench/web_bench.js [--web build/web] [--native build/bin/mavrelon-bench-engine] [--latency]
// (--latency: only the Enter to the picture)
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const { startServer, launchChromium, requirePuppeteer } = require('../tests/browser/support.js');

const ROOT = path.resolve(__dirname, '..');
const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return path.resolve(at >= 0 ? process.argv[at + 1] : fallback);
};
const webDir = option('--web', path.join(ROOT, 'build/web'));
const nativeBench = option('--native', path.join(ROOT, 'build/bin/mavrelon-bench-engine'));

async function pageBench(puppeteer, plain) {
  const { server, url } = await startServer(webDir, plain);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'mavrelon-web-bench-'));
  let browser;
  try {
    browser = await launchChromium(puppeteer, profile);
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

// The pictures above typed into the page's program as a user types them; from the Enter that
// starts each plot (its keydown) to the last frame put on the canvas before the program waits
// with the picture (no frame for QUIET_MS); the median of `repeats`, and the first of each
// picture after the page loaded.
const QUIET_MS = 400;
const LATENCY_PICTURES = [['mandelbrot', 2, -2.1, 0.9, -1.2, 1.2], ['mandelbrot', 50, -1.5, 1.5, -1.2, 1.2],
  ['julia', 2, -1.6, 1.6, -1.2, 1.2, -0.75, 0.11], ['julia', 50, -1.6, 1.6, -1.2, 1.2, 0.3, 0.5]];
async function pageLatency(puppeteer, plain, repeats) {
  const { server, url } = await startServer(webDir, plain);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'mavrelon-web-latency-'));
  let browser;
  try {
    browser = await launchChromium(puppeteer, profile);
    const page = await browser.newPage();
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction('self.mavrelonPage && self.mavrelonPage.frames() > 0', { timeout: 30000 });
    await page.focus('#screen');
    await page.evaluate(() => {
      self.latency = { enter: 0, puts: [] };
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        put.apply(this, args);
        self.latency.puts.push(performance.now());
      };
      window.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') self.latency.enter = performance.now();
      }, true);
    });
    // The text screen's cursor blinks, drawing frames: there the dialogs are given a fixed time.
    const pause = (ms) => new Promise((r) => setTimeout(r, ms));
    // In the graphics mode nothing is drawn once the picture waits for a key.
    const settle = async () => {
      for (let last = -1; ;) {
        await new Promise((r) => setTimeout(r, QUIET_MS));
        const n = await page.evaluate(() => self.latency.puts.length);
        if (n === last) return;
        last = n;
      }
    };
    const type = async (answers) => {
      for (const a of answers) {
        await page.keyboard.type(a);
        await page.keyboard.press('Enter');
      }
    };
    const ms = LATENCY_PICTURES.map(() => []);
    let n = 0;
    for (let r = 0; r < repeats; r++) {
      for (const [i, [kind, degree, x0, x1, y0, y1, p, q]] of LATENCY_PICTURES.entries()) {
        const name = 'LAT' + String(n++).padStart(3, '0') + '.PIC';
        await type([kind === 'julia' ? '1' : '2', name, String(degree), 'Y', String(x0), String(x1), String(y0), String(y1), 'Y']);
        if (kind === 'julia') await type([String(p), String(q), 'Y']);
        await type(['100', '200', 'Y', '5']);  // M, K, the set-up's choice 5: mode 16
        await page.keyboard.type('Y');
        await pause(1000);
        await page.evaluate(() => { self.latency.puts = []; });
        await page.keyboard.press('Enter');
        await settle();
        const stored = await page.evaluate((f) => {
          try {
            return mavrelonPage.module.FS.stat('/pictures/' + f).size;
          } catch (e) {
            return -1;
          }
        }, name);
        if (stored !== 38 + 640 * 350) throw new Error('the page saved no picture ' + name);
        const { enter, puts } = await page.evaluate(() => self.latency);
        if (puts.length === 0) throw new Error('no frame after the Enter of ' + name);
        ms[i].push(puts[puts.length - 1] - enter);
        await page.keyboard.press('Enter');  // back to the menu
        await pause(1000);
      }
    }
    return ms.map((v) => ({ first: v[0], median: [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] }));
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
  const puppeteer = requirePuppeteer();
  if (!process.argv.includes('--latency')) await engineTables(puppeteer);
  await latencyTable(puppeteer);
})().catch((e) => {
  console.error('web_bench: ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});

async function engineTables(puppeteer) {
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
}

async function latencyTable(puppeteer) {
  const latencyBench = path.join(path.dirname(nativeBench), 'mavrelon-bench-latency');
  if (!fs.existsSync(latencyBench)) throw new Error(latencyBench + ' is missing: make bench builds it');
  {
    const native = execFileSync(latencyBench, ['--only', 'window', '--repeats', '3']).toString();
    const row = (name) => (native.split('\n').find((l) => l.startsWith('| ' + name)) || '').split('|').slice(2, 6).map(Number);
    const plot = row('plot alone');
    const effect = row('the last dialog')[0];
    const window = row('window');
    const mtMs = await pageLatency(puppeteer, false, 3);
    const stMs = await pageLatency(puppeteer, true, 3);
    console.log('\nFrom the typed Enter that starts a plot to the whole picture on the canvas (the last frame put');
    console.log('there before the program waits), median of 3, beside the native window (mavrelon-bench-latency):');
    console.log('every front end first spends ' + effect + ' ms on the closing effect of the last dialog. "First": the');
    console.log('first plot of that picture after the page loaded (the pictures plotted in the order of the table).\n');
    console.log('| kind | degree | plot alone | native window | page | x native | page, first | x native | ' +
      'page, one-thread build | x native | one-thread build, first |');
    console.log('|---|---|---|---|---|---|---|---|---|---|---|');
    const f = (ms) => ms.toFixed(1) + ' ms';
    for (const [i, [kind, degree]] of LATENCY_PICTURES.entries()) {
      const mt = mtMs[i], st = stMs[i], w = window[i];
      console.log('| ' + kind + ' | ' + degree + ' | ' + f(plot[i]) + ' | ' + f(w) + ' | ' + f(mt.median) + ' | ' +
        (mt.median / w).toFixed(2) + ' | ' + f(mt.first) + ' | ' + (mt.first / w).toFixed(2) + ' | ' + f(st.median) +
        ' | ' + (st.median / w).toFixed(2) + ' | ' + f(st.first) + ' |');
    }
  }
}
