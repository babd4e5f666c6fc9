// The page in headless chromium, driven as a person would: served by the development server
// with the isolation headers (--isolated: the build with worker threads) or without them
// (--plain: the one-thread build, as on a static host). A plot request is typed into the canvas;
// the saved picture must equal mavrelon-render's bytes and the canvas, as a screenshot, must
// show its pixels in their colours; a print job is made; the downloads (.PIC, PNG, .PRN, printed
// page) must equal the native tools' files; after a reload the picture is still in the
// browser's storage and menu 3 shows it again; the main window's frame is read back from the
// canvas in double lines; an upload is stored (a wrong size refused) and
// loads; Esc abandons a long picture (also on one thread), Alt+Z cancels a request, Alt+Enter
// switches to fullscreen and back; quitting shows "Good Bye..." and the page starts again. The
// browser's own use of keys is kept from the canvas, and the canvas has the focus on load. Each run has a folder of its
// own; a browser that cannot start fails the test with the reason.
// Usage: node page_test.js --isolated|--plain --web DIR --render MAVRELON_RENDER --pic MAVRELON_PIC
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { ROOT, arg, until, requirePuppeteer, startServer, launchChromium, runTest } = require('./support');

const isolated = process.argv.includes('--isolated');
const webDir = arg('--web');
const renderBin = arg('--render');
const picBin = arg('--pic');

const EGA = [[0, 0, 0], [0, 0, 0xaa], [0, 0xaa, 0], [0, 0xaa, 0xaa], [0xaa, 0, 0], [0xaa, 0, 0xaa], [0xaa, 0x55, 0],
  [0xaa, 0xaa, 0xaa], [0x55, 0x55, 0x55], [0x55, 0x55, 0xff], [0x55, 0xff, 0x55], [0x55, 0xff, 0xff],
  [0xff, 0x55, 0x55], [0xff, 0x55, 0xff], [0xff, 0xff, 0x55], [0xff, 0xff, 0xff]];
// Mode 4 as the program shows a loaded picture: palette 1 over background 0.
const CGA_PALETTE_1 = [EGA[0], EGA[3], EGA[5], EGA[7]];

// A Julia set of degree 4 in the 640 x 350 mode, answered in the dialogs as typed, and the same
// settings for mavrelon-render.
const PLOT_KEYS = ['1', 'WEB.PIC', '4', 'Y', '-1.6', '1.6', '-1.2', '1.2', 'Y', '0.3', '0.5', 'Y', '100', '40', 'Y', '5', 'Y'];
const PLOT_ARGS = ['--kind', 'julia', '--degree', '4', '--x=-1.6:1.6', '--y=-1.2:1.2', '--c=0.3:0.5', '--m', '100',
  '--k', '40', '--mode', '16'];
// A picture that takes many seconds (every pixel inside the set, K = 9999, degree 50): Esc
// abandons it, and nothing is saved.
const LONG_KEYS = ['2', 'LONG.PIC', '50', 'Y', '-0.05', '0.05', '-0.05', '0.05', 'Y', '100', '9999', 'Y', '5', 'Y'];
// A Mandelbrot set in mode 4, made natively and uploaded.
const UPLOAD_ARGS = ['--kind', 'mandelbrot', '--degree', '2', '--x=-2.1:0.9', '--y=-1.2:1.2', '--m', '100', '--k', '30',
  '--mode', '4'];

// A PNG of 8-bit RGB or RGBA (what the browser's screenshots are), as RGBA pixels.
function decodePng(buf) {
  const pako = require(path.join(ROOT, 'node_modules/pako'));
  let at = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at);
    const name = buf.toString('latin1', at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + len);
    if (name === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.strictEqual(data[8], 8, 'screenshot bit depth');
      type = data[9];
      assert.ok(type === 2 || type === 6, 'screenshot colour type ' + type);
    }
    if (name === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  const bpp = type === 6 ? 4 : 3;
  const raw = pako.inflate(Buffer.concat(idat));
  const stride = width * bpp;
  const out = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? line[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + p) & 0xff;
    }
    for (let x = 0; x < width; x++) {
      line.copy(out, (y * width + x) * 4, x * bpp, x * bpp + 3);
      out[(y * width + x) * 4 + 3] = 255;
    }
    prev = line;
  }
  return { width, height, pixels: out };
}

async function main() {
  for (const [what, file] of [['--web', webDir && path.join(webDir, 'index.html')], ['--render', renderBin], ['--pic', picBin]]) {
    if (!file || !fs.existsSync(file)) throw new Error(what + ': ' + file + ' is missing (make web builds the page)');
  }
  const puppeteer = requirePuppeteer();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mavrelon-web-page-' + (isolated ? 'isolated-' : 'plain-')));
  const downloads = path.join(dir, 'downloads');
  fs.mkdirSync(downloads);
  let server = null, browser = null;
  try {
    // The natives to compare with.
    const nativePic = path.join(dir, 'NATIVE.PIC');
    execFileSync(renderBin, PLOT_ARGS.concat(['--out', nativePic]));
    const uploadPic = path.join(dir, 'UP.PIC');
    execFileSync(renderBin, UPLOAD_ARGS.concat(['--out', uploadPic]));
    const badPic = path.join(dir, 'BAD.PIC');
    fs.writeFileSync(badPic, Buffer.alloc(1000));

    // The development server on a free port of 127.0.0.1.
    let url;
    ({ server, url } = await startServer(webDir, !isolated));

    browser = await launchChromium(puppeteer, path.join(dir, 'profile'), ['--force-color-profile=srgb']);
    const cdp = await browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.setViewport({ width: 1120, height: 620 });

    const open = async () => {
      await page.goto(url, { waitUntil: 'load' });
      await page.waitForFunction('self.mavrelonPage && self.mavrelonPage.frames() > 0', { timeout: 30000 });
    };
    const type = async (answers) => {
      for (const a of answers) {
        await page.keyboard.type(a);
        await page.keyboard.press('Enter');
      }
    };
    const stored = (name) => page.evaluate((n) => {
      try {
        return mavrelonPage.module.FS.stat('/pictures/' + n).size;
      } catch (e) {
        return -1;
      }
    }, name);
    const storedBytes = async (name) => Buffer.from(await page.evaluate((n) => {
      const b = mavrelonPage.module.FS.readFile('/pictures/' + n);
      let s = '';
      for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode.apply(null, b.subarray(i, i + 8192));
      return btoa(s);
    }, name), 'base64');
    // The canvas as a screenshot, and whether it shows the picture of `file` (pixels column by
    // column, 32 + colour) in `palette`: the centre of every picture pixel's block of dots.
    const screenMismatches = async (file, columns, rows, palette) => {
      const box = await page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height, lines: document.getElementById('screen').height };
      });
      const shot = decodePng(Buffer.from(await page.screenshot({ clip: { x: box.x, y: box.y, width: box.width, height: box.height } })));
      let wrong = 0;
      for (let px = 0; px < columns; px++) {
        for (let py = 0; py < rows; py++) {
          const want = palette[(file[38 + px * rows + py] - 32) % palette.length];
          const sx = Math.floor(((px + 0.5) / columns) * shot.width);
          const sy = Math.floor(((py + 0.5) / rows) * shot.height);
          const at = (sy * shot.width + sx) * 4;
          if (shot.pixels[at] !== want[0] || shot.pixels[at + 1] !== want[1] || shot.pixels[at + 2] !== want[2]) wrong++;
        }
      }
      return wrong;
    };
    const downloaded = async (button, name) => {
      const file = path.join(downloads, name);
      if (fs.existsSync(file)) fs.unlinkSync(file);
      await page.click(button);
      await until(() => fs.existsSync(file) && !fs.existsSync(file + '.crdownload') && fs.statSync(file).size > 0, 10000,
        'no download ' + name);
      return fs.readFileSync(file);
    };
    const farewellShown = () => page.evaluate(() => !document.getElementById('farewell').hidden);

    // The first visit: the build the headers allow, the focus on the canvas, the start screen.
    await open();
    const info = await page.evaluate(() => ({ variant: mavrelonPage.variant, focus: document.activeElement.id }));
    assert.strictEqual(info.variant, isolated ? 'mavrelon-mt' : 'mavrelon-st', 'the build chosen');
    assert.strictEqual(info.focus, 'screen', 'the canvas has the focus on load');

    // The browser's own use of keys is prevented while the canvas has the focus.
    const prevented = await page.evaluate(() => {
      const seen = {};
      const note = (e) => (seen[e.key + (e.altKey ? '+alt' : '') + (e.ctrlKey ? '+ctrl' : '')] = e.defaultPrevented);
      window.addEventListener('keydown', note);
      self.mavrelonKeysSeen = seen;
      return true;
    });
    assert.ok(prevented);
    for (const k of ['F1', 'F3', 'F5', 'F10', 'Tab', 'Backspace', 'ArrowDown', 'PageDown', 'End']) await page.keyboard.press(k);
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyF');
    await page.keyboard.up('Alt');
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyS');
    await page.keyboard.up('Control');
    const seen = await page.evaluate(() => self.mavrelonKeysSeen);
    for (const [k, v] of Object.entries(seen)) {
      if (['Alt', 'Control'].includes(k.split('+')[0])) continue;
      assert.strictEqual(v, true, 'the browser kept its use of ' + k);
    }
    assert.ok(Object.keys(seen).length >= 11, 'keys seen: ' + JSON.stringify(seen));
    // Those keys went to the program as well (an invalid menu choice): back to a clean start.
    await page.keyboard.press('Escape');
    await open();

    // The main window's double frame, read back from the canvas dot for dot: each corner and
    // edge cell (8 x 14 dots) leaves its cell with two strokes where its lines go on, none
    // elsewhere, as the PC face draws the double lines.
    const frameFaults = () => page.evaluate(() => {
      const c = document.getElementById('screen');
      if (c.width !== 640 || c.height !== 350) return ['the canvas is ' + c.width + ' x ' + c.height];
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const lit = (x, y) => d[(y * c.width + x) * 4] > 0x80; // the yellow frame, not the blue behind it
      const runs = (n, at) => {
        let k = 0;
        for (let i = 0; i < n; i++) if (at(i) && (i === 0 || !at(i - 1))) k++;
        return k;
      };
      // [row, col, up, down, left, right]
      const cells = [[0, 0, 0, 2, 0, 2], [0, 79, 0, 2, 2, 0], [24, 0, 2, 0, 0, 2], [24, 79, 2, 0, 2, 0]];
      for (let r = 1; r <= 7; r++) cells.push([r, 0, 2, 2, 0, 0], [r, 79, 2, 2, 0, 0]);
      for (let col = 1; col <= 10; col++) cells.push([0, col, 0, 0, 2, 2], [24, col, 0, 0, 2, 2]);
      const faults = [];
      for (const [row, col, ...want] of cells) {
        const x0 = col * 8, y0 = row * 14;
        const got = [runs(8, (x) => lit(x0 + x, y0)), runs(8, (x) => lit(x0 + x, y0 + 13)),
          runs(14, (y) => lit(x0, y0 + y)), runs(14, (y) => lit(x0 + 7, y0 + y))];
        if (got.join() !== want.join()) faults.push('cell ' + row + ',' + col + ': ' + got.join() + ' not ' + want.join());
      }
      return faults;
    });
    await until(async () => (await frameFaults()).length === 0, 10000,
      async () => 'the main window\'s frame is not drawn in double lines: ' + (await frameFaults()).join('; '));

    // A plot request typed into the canvas, answered to the end.
    await type(PLOT_KEYS);
    const expected = fs.readFileSync(nativePic);
    await until(async () => (await stored('WEB.PIC')) === expected.length, 60000, 'the picture was not saved');
    assert.ok((await storedBytes('WEB.PIC')).equals(expected), 'the saved picture differs from mavrelon-render\'s');
    await until(async () => (await screenMismatches(expected, 640, 350, EGA)) === 0, 10000,
      async () => 'the canvas differs from the picture in ' + (await screenMismatches(expected, 640, 350, EGA)) + ' pixels');

    // Viewing: the help window and a print job.
    await page.keyboard.type('?');
    await until(async () => (await screenMismatches(expected, 640, 350, EGA)) > 0, 10000,
      'the help window does not show over the picture');
    await page.keyboard.type('x');
    await until(async () => (await screenMismatches(expected, 640, 350, EGA)) === 0, 10000, 'the help window stays');
    await page.keyboard.type('D');
    await until(async () => (await stored('PRINT001.PRN')) > 0 && (await page.evaluate(() => mavrelonPage.prints().length)) === 1,
      20000, 'no print job');
    await page.keyboard.press('Escape');

    // The downloads equal what the native tools make of the same files.
    await page.evaluate(() => mavrelonPage.storageIdle());
    await page.select('#pictures', 'WEB.PIC');
    assert.ok((await downloaded('#get-pic', 'WEB.PIC')).equals(expected), 'the downloaded .PIC');
    const nativePng = path.join(dir, 'NATIVE.PNG');
    execFileSync(picBin, ['png', nativePic, nativePng]);
    assert.ok((await downloaded('#get-png', 'WEB.PNG')).equals(fs.readFileSync(nativePng)), 'the downloaded PNG differs from mavrelon-pic png');
    const prn = await storedBytes('PRINT001.PRN');
    assert.ok((await downloaded('#get-prn', 'PRINT001.PRN')).equals(prn), 'the downloaded print job');
    const prnFile = path.join(dir, 'PRINT001.PRN');
    fs.writeFileSync(prnFile, prn);
    const nativePage = path.join(dir, 'PAGE.PNG');
    execFileSync(picBin, ['print', prnFile, nativePage]);
    assert.ok((await downloaded('#get-page', 'PRINT001.PNG')).equals(fs.readFileSync(nativePage)),
      'the downloaded page differs from mavrelon-pic print');

    // Uploads: a file of no picture's size is refused; a picture is stored.
    const input = await page.$('#upload');
    await input.uploadFile(badPic);
    await until(() => page.evaluate(() => /Improper filesize/.test(document.getElementById('upload-result').textContent)), 10000,
      'the wrong size was not refused');
    assert.strictEqual(await stored('BAD.PIC'), -1, 'a refused upload was stored');
    await input.uploadFile(uploadPic);
    await until(async () => (await stored('UP.PIC')) === 64038, 10000, 'the upload was not stored');
    await page.evaluate(() => mavrelonPage.storageIdle());

    // After a reload the files are still there, and menu 3 shows the picture again.
    await open();
    const after = await page.evaluate(() => [mavrelonPage.pictures(), mavrelonPage.prints()]);
    assert.deepStrictEqual(after, [['UP.PIC', 'WEB.PIC'], ['PRINT001.PRN']], 'the stored files after a reload');
    await type(['3', 'Y', 'WEB.PIC']);
    await until(async () => (await screenMismatches(expected, 640, 350, EGA)) === 0, 20000,
      async () => 'the loaded picture differs in ' + (await screenMismatches(expected, 640, 350, EGA)) + ' pixels');
    await page.keyboard.press('Escape');
    const up = fs.readFileSync(uploadPic);
    await type(['3', 'N', 'UP.PIC']);
    await until(async () => (await screenMismatches(up, 320, 200, CGA_PALETTE_1)) === 0, 20000,
      async () => 'the uploaded picture differs in ' + (await screenMismatches(up, 320, 200, CGA_PALETTE_1)) + ' pixels');
    await page.keyboard.press('Escape');

    // Fullscreen on Alt+Enter, and back.
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await until(() => page.evaluate(() => document.fullscreenElement && document.fullscreenElement.id), 5000, 'no fullscreen');
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await until(() => page.evaluate(() => document.fullscreenElement === null), 5000, 'fullscreen stays');

    // Esc abandons a long picture at once, also when the page has one thread only.
    // The picture (a box inside the set, all colour 0) has started once the whole canvas is
    // black: the text screen of the dialogs is not.
    await type(LONG_KEYS);
    await until(() => page.evaluate(() => {
      const c = document.getElementById('screen');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < d.length; i += 4 * 7) if (d[i] || d[i + 1] || d[i + 2]) return false;
      return true;
    }), 20000, 'the long picture did not start');
    await page.keyboard.press('Escape');
    await type(['Q']);
    await until(farewellShown, 10000, 'Esc did not end the long picture');
    assert.strictEqual(await stored('LONG.PIC'), -1, 'the abandoned picture was saved');
    await page.click('#again');
    await until(async () => !(await farewellShown()), 10000, 'no new start');

    // Alt+Z, as the browser reports it, discards the name field: the plot request is cancelled
    // and the menu takes the Q (else Q would be the picture's name).
    await type(['1']);
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyZ');
    await page.keyboard.up('Alt');
    await type(['Q']);
    await until(farewellShown, 10000, 'Alt+Z did not cancel the request');
    await page.click('#again');
    await until(async () => !(await farewellShown()), 10000, 'no new start');

    // Quitting: the last words and a new start.
    await type(['Q']);
    await until(farewellShown, 10000, 'no farewell');
    const words = await page.evaluate(() => document.getElementById('last-words').textContent);
    assert.ok(/Good Bye\.\.\./.test(words), 'last words: ' + JSON.stringify(words));
    const framesBefore = await page.evaluate(() => mavrelonPage.frames());
    await page.click('#again');
    await until(async () => !(await farewellShown()) && (await page.evaluate(() => mavrelonPage.frames())) > framesBefore, 10000,
      'no new start');
    await type(['Q']);
    await until(farewellShown, 10000, 'the new start did not take keys');

    assert.deepStrictEqual(errors, [], 'errors on the page');
    console.log((isolated ? 'isolated (worker threads)' : 'plain (one thread)') + ': plot, screen, print, downloads, ' +
      'uploads, reload and load, fullscreen, farewell and new start as expected');
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (server) server.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

runTest(main);
