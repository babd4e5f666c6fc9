// The page's program under node, without a browser: both builds (one thread, worker threads)
// are loaded as the page loads them, a whole plot request is typed ahead, and the picture file
// they save must equal, byte for byte, the one mavrelon-render writes for the same settings (as
// must a picture of degree 50 and one of degree 2 after it); the frames handed to the page must
// show the picture in its colours, already when the program asks the page to store the file;
// quitting ends with the program's last words and status 0. A
// folder of its own per run; fails with the reason when node cannot load a build.
// Usage: node --no-experimental-fetch node_test.js WEB_DIR MAVRELON_RENDER
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const [webDir, renderBin] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!webDir || !renderBin) {
  console.error('usage: node_test.js WEB_DIR MAVRELON_RENDER');
  process.exit(2);
}

// The plot request (Mandelbrot, degree 3, mode 5 = EGA 640 x 350) and its native twin.
const REQUEST = ['2', 'NODE.PIC', '3', 'Y', '-1.5', '1.5', '-1.2', '1.2', 'Y', '100', '60', 'Y', '5', 'Y'];
const RENDER_ARGS = ['--kind', 'mandelbrot', '--degree', '3', '--x=-1.5:1.5', '--y=-1.2:1.2', '--m', '100',
  '--k', '60', '--mode', '16'];

// More pictures after it, each equal to mavrelon-render's: the highest degree and the lowest,
// whose kernels differ most from the one above, and an odd high degree whose last term is added
// to the imaginary sum (the page's kernels above degree 10 interleave fewer vectors than native
// SSE2's).
const MORE = [
  { name: 'HIGH.PIC', keys: ['1', 'HIGH.PIC', '50', 'Y', '-1.5', '1.5', '-1.2', '1.2', 'Y', '0.3', '0.5', 'Y', '100', '60', 'Y', '5', 'Y'],
    args: ['--kind', 'julia', '--degree', '50', '--x=-1.5:1.5', '--y=-1.2:1.2', '--c=0.3:0.5', '--m', '100', '--k', '60',
      '--mode', '16'] },
  { name: 'ODD.PIC', keys: ['2', 'ODD.PIC', '49', 'Y', '-1.5', '1.5', '-1.2', '1.2', 'Y', '100', '60', 'Y', '5', 'Y'],
    args: ['--kind', 'mandelbrot', '--degree', '49', '--x=-1.5:1.5', '--y=-1.2:1.2', '--m', '100', '--k', '60',
      '--mode', '16'] },
  { name: 'LOW.PIC', keys: ['2', 'LOW.PIC', '2', 'Y', '-2.1', '0.9', '-1.2', '1.2', 'Y', '100', '200', 'Y', '5', 'Y'],
    args: ['--kind', 'mandelbrot', '--degree', '2', '--x=-2.1:0.9', '--y=-1.2:1.2', '--m', '100', '--k', '200',
      '--mode', '16'] },
];

const EGA = [[0, 0, 0], [0, 0, 0xaa], [0, 0xaa, 0], [0, 0xaa, 0xaa], [0xaa, 0, 0], [0xaa, 0, 0xaa], [0xaa, 0x55, 0],
  [0xaa, 0xaa, 0xaa], [0x55, 0x55, 0x55], [0x55, 0x55, 0xff], [0x55, 0xff, 0x55], [0x55, 0xff, 0xff],
  [0xff, 0x55, 0x55], [0xff, 0x55, 0xff], [0xff, 0xff, 0x55], [0xff, 0xff, 0xff]];

function deadline(ms, what) {
  return new Promise((_, reject) => setTimeout(() => reject(new Error('timed out after ' + ms + ' ms: ' + what)), ms).unref());
}

async function until(test, ms, what) {
  const end = Date.now() + ms;
  while (!test()) {
    if (Date.now() > end) throw new Error('timed out after ' + ms + ' ms: ' + (typeof what === 'function' ? what() : what));
    await new Promise((r) => setTimeout(r, 10));
  }
}

async function runVariant(variant, factoryName, expected, more) {
  const script = path.join(webDir, variant + '.js');
  if (!fs.existsSync(script)) throw new Error(script + ' is missing: run make web');
  const seen = { frames: 0, lastFrame: null, lastWords: null, status: null, frameAtStore: null };
  const M = {
    locateFile: (p) => path.join(webDir, p),
    print: () => {},
    printErr: (t) => process.stderr.write('[' + variant + '] ' + t + '\n'),
    mavrelonFrame(ptr, w, h) {
      seen.frames++;
      seen.lastFrame = Buffer.from(M.HEAPU8.subarray(ptr, ptr + w * h * 4));
      seen.height = h;
    },
    // The first request to store a change is the first picture's save: the frame by then.
    mavrelonStorageChanged() {
      if (!seen.frameAtStore) seen.frameAtStore = { frame: seen.lastFrame, height: seen.height };
    },
    mavrelonStop(text) { seen.lastWords = text; },
    mavrelonExit(status) { seen.status = status; },
  };
  const factory = require(script);
  await Promise.race([factory(M), deadline(20000, variant + ' did not start')]);
  await until(() => seen.frames > 0, 20000, variant + ': no first frame');

  const type = (text) => {
    for (const ch of text) M._page_key(ch.charCodeAt(0));
    M._page_key(13);
  };
  for (const answer of REQUEST) type(answer);
  const stored = '/pictures/NODE.PIC';
  const size = () => { try { return M.FS.stat(stored).size; } catch (e) { return -1; } };
  await until(() => size() === expected.length, 60000, variant + ': the picture file was not saved');
  const saved = Buffer.from(M.FS.readFile(stored));
  assert.ok(saved.equals(expected), variant + ': the saved picture differs from mavrelon-render\'s');

  // The frame the page is given shows the picture, every pixel in its colour (the file holds
  // the pixels column by column, as 32 + colour). The last frames may still be on their way.
  const wrongPixels = (f = seen.lastFrame, height = seen.height) => {
    if (!f || height !== 350) return -1;
    let wrong = 0;
    for (let x = 0; x < 640; x++) {
      for (let y = 0; y < 350; y++) {
        const want = EGA[(saved[38 + x * 350 + y] - 32) & 15];
        const at = (y * 640 + x) * 4;
        if (f[at] !== want[0] || f[at + 1] !== want[1] || f[at + 2] !== want[2]) wrong++;
      }
    }
    return wrong;
  };
  await until(() => wrongPixels() === 0, 10000,
    () => variant + ': the frame differs from the picture file in ' + wrongPixels() + ' pixels');
  // The picture is on the page before it is saved: frames that are still on their way (worker
  // threads) reach the page before the program's next call to it.
  await until(() => seen.frameAtStore, 10000, variant + ': the page was not asked to store the picture');
  const atStore = wrongPixels(seen.frameAtStore.frame, seen.frameAtStore.height);
  assert.strictEqual(atStore, 0, variant + ': when the page was asked to store the picture, its frame differed in ' +
    atStore + ' pixels');

  M._page_key(27); // the end of viewing
  for (const picture of MORE) {
    for (const answer of picture.keys) type(answer);
    const file = '/pictures/' + picture.name;
    const bytes = () => { try { return M.FS.stat(file).size; } catch (e) { return -1; } };
    await until(() => bytes() === more[picture.name].length, 60000, variant + ': ' + picture.name + ' was not saved');
    assert.ok(Buffer.from(M.FS.readFile(file)).equals(more[picture.name]), variant + ': ' + picture.name +
      ' differs from mavrelon-render\'s');
    M._page_key(27);
  }
  type('Q');
  await until(() => seen.status !== null, 20000, variant + ': the program did not end after Q');
  assert.strictEqual(seen.status, 0, variant + ': exit status');
  assert.ok(/Good Bye\.\.\./.test(seen.lastWords || ''), variant + ': last words ' + JSON.stringify(seen.lastWords));
  console.log(variant + ': pictures equal to mavrelon-render\'s (' + saved.length + ' bytes and ' + MORE.length + ' more), frame equal, ' +
    seen.frames + ' frames, ended with "' + seen.lastWords.trim() + '"');
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mavrelon-web-node-'));
  try {
    const native = path.join(dir, 'NATIVE.PIC');
    execFileSync(renderBin, RENDER_ARGS.concat(['--out', native]));
    const expected = fs.readFileSync(native);
    const more = {};
    for (const picture of MORE) {
      const file = path.join(dir, picture.name);
      execFileSync(renderBin, picture.args.concat(['--out', file]));
      more[picture.name] = fs.readFileSync(file);
    }
    await runVariant('mavrelon-st', 'MavrelonSt', expected, more);
    await runVariant('mavrelon-mt', 'MavrelonMt', expected, more);
    console.log('2 passed, 0 failed');
    process.exit(0);
  } catch (e) {
    console.error('FAILED: ' + (e && e.stack ? e.stack : e));
    process.exit(1);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
})();
