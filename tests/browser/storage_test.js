// The browser's storage of the page in headless chromium, served by the development server with
// the isolation headers (--isolated: the build with worker threads) or without (--plain).
// Two tabs of one profile save pictures and upload pictures in turn: nothing either stored is
// lost, each tab shows what the other stored, and a third tab opened after lists every file with
// its bytes. Then the site's storage is full (each write aborted as the browser aborts one past
// the quota): the page says the picture is not kept and why (no status stuck on "Saving"), keeps
// working (a picture is plotted and saved on it meanwhile), and once there is room the next
// change stores what was not kept; the pictures stored before stay as they were. A stored
// picture is replaced by an upload of the same name only when the confirmation is accepted;
// names that are not DOS's (é, 日本) or are its devices (CON, LPT1) are refused, one of eight
// characters is stored. Each run has a folder of its own; a browser that cannot start fails the
// test with the reason.
// Usage: node storage_test.js --isolated|--plain --web DIR --render MAVRELON_RENDER
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { arg, until, requirePuppeteer, startServer, launchChromium, runTest } = require('./support');

const isolated = process.argv.includes('--isolated');
const webDir = arg('--web');
const renderBin = arg('--render');

// A Mandelbrot set of degree 2 in the 320 x 200 four-colour mode (menu choice 1), saved as
// `name`, as typed into the dialogs; K differs so that each picture has bytes of its own.
const plotKeys = (name, k) => ['2', name, '2', 'Y', '-2.1', '0.9', '-1.2', '1.2', 'Y', '100', String(k), 'Y', '1', 'Y'];
const renderArgs = (k) => ['--kind', 'mandelbrot', '--degree', '2', '--x=-2.1:0.9', '--y=-1.2:1.2', '--m', '100', '--k',
  String(k), '--mode', '4'];

async function main() {
  for (const [what, file] of [['--web', webDir && path.join(webDir, 'index.html')], ['--render', renderBin]]) {
    if (!file || !fs.existsSync(file)) throw new Error(what + ': ' + file + ' is missing (make web builds the page)');
  }
  const puppeteer = requirePuppeteer();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mavrelon-web-storage-' + (isolated ? 'isolated-' : 'plain-')));
  let server = null, browser = null;
  try {
    // The pictures the tabs save (made natively to compare with) and those they upload.
    const native = {};
    const make = (name, k) => {
      const file = path.join(dir, 'native', name);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      execFileSync(renderBin, renderArgs(k).concat(['--out', file]));
      native[name] = fs.readFileSync(file);
      return file;
    };
    const saved = { 'A1.PIC': 20, 'A2.PIC': 21, 'FULL2.PIC': 22 };
    for (const [name, k] of Object.entries(saved)) make(name, k);
    const uploads = { 'B1.PIC': make('B1.PIC', 30), 'B2.PIC': make('B2.PIC', 31), 'FULL1.PIC': make('FULL1.PIC', 32),
      'ROOMMADE.PIC': make('ROOMMADE.PIC', 33) };
    // Names an upload may not have, with a picture's bytes.
    const refused = {};
    for (const name of ['\u00e9.PIC', '\u65e5\u672c.PIC', 'CON.PIC', 'lpt1.pic']) {
      refused[name] = path.join(dir, 'refused', name);
      fs.mkdirSync(path.dirname(refused[name]), { recursive: true });
      fs.copyFileSync(uploads['B1.PIC'], refused[name]);
    }
    const replacement = path.join(dir, 'again', 'B1.PIC');
    fs.mkdirSync(path.dirname(replacement));
    execFileSync(renderBin, renderArgs(40).concat(['--out', replacement]));

    let url;
    ({ server, url } = await startServer(webDir, !isolated));
    browser = await launchChromium(puppeteer, path.join(dir, 'profile'));
    const errors = [];
    const tab = async () => {
      const page = await browser.newPage();
      page.on('pageerror', (e) => errors.push(e.message));
      // A write while the site's storage is full (the mark in localStorage) is aborted with a
      // QuotaExceededError, as the browser does once the quota is used up.
      await page.evaluateOnNewDocument(() => {
        const put = IDBObjectStore.prototype.put;
        IDBObjectStore.prototype.put = function (...args) {
          const request = put.apply(this, args);
          if (localStorage.getItem('test-storage-full') === '1') {
            const tx = this.transaction;
            request.addEventListener('success', () => {
              Object.defineProperty(tx, 'error', { value: new DOMException('The quota has been exceeded.', 'QuotaExceededError') });
              tx.abort();
            });
          }
          return request;
        };
      });
      await page.goto(url, { waitUntil: 'load' });
      await page.waitForFunction('self.mavrelonPage && self.mavrelonPage.frames() > 0', { timeout: 30000 });
      return page;
    };
    const pictures = (page) => page.evaluate(() => mavrelonPage.pictures());
    const storageLine = (page) => page.evaluate(() => document.getElementById('storage').textContent);
    const bytesOf = async (page, name) => Buffer.from(await page.evaluate((n) => {
      const b = mavrelonPage.module.FS.readFile('/pictures/' + n);
      let s = '';
      for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode.apply(null, b.subarray(i, i + 8192));
      return btoa(s);
    }, name), 'base64');
    const has = async (page, name) => (await pictures(page)).includes(name);
    // A picture plotted in `page` and saved as `name`, then back to the menu.
    const plot = async (page, name) => {
      await page.bringToFront();
      await page.focus('#screen');
      for (const a of plotKeys(name, saved[name])) {
        await page.keyboard.type(a);
        await page.keyboard.press('Enter');
      }
      await until(() => has(page, name), 30000, name + ' was not saved');
      await page.keyboard.press('Escape');
    };
    const upload = async (page, file) => {
      await page.bringToFront();
      await (await page.$('#upload')).uploadFile(file);
    };
    const idle = (page) => page.evaluate(() => mavrelonPage.storageIdle());
    const setFull = (page, full) => page.evaluate((f) => localStorage.setItem('test-storage-full', f ? '1' : '0'), full);

    // Two tabs of one profile, in turn: a save in A, an upload in B, a save in A, an upload in B.
    const a = await tab();
    const b = await tab();
    await plot(a, 'A1.PIC');
    await idle(a);
    await upload(b, uploads['B1.PIC']);
    await until(() => has(b, 'B1.PIC'), 10000, 'B1.PIC was not uploaded');
    await idle(b);
    await plot(a, 'A2.PIC');
    await idle(a);
    await upload(b, uploads['B2.PIC']);
    await until(() => has(b, 'B2.PIC'), 10000, 'B2.PIC was not uploaded');
    await idle(b);
    const all = ['A1.PIC', 'A2.PIC', 'B1.PIC', 'B2.PIC'];
    // Each tab shows what the other stored.
    for (const page of [a, b]) {
      await until(async () => JSON.stringify(await pictures(page)) === JSON.stringify(all), 10000,
        async () => 'a tab lists ' + JSON.stringify(await pictures(page)));
    }
    assert.strictEqual(await storageLine(a), 'Saved in this browser\'s storage.');
    assert.strictEqual(await storageLine(b), 'Saved in this browser\'s storage.');
    // A third tab, opened now, lists every file, with the bytes saved or uploaded.
    const c = await tab();
    assert.deepStrictEqual(await pictures(c), all, 'the third tab\'s files');
    for (const name of all) assert.ok((await bytesOf(c, name)).equals(native[name]), name + ' in the third tab');

    // Names that are not DOS's, or are its devices, are refused and nothing is stored.
    for (const [name, file] of Object.entries(refused)) {
      await upload(c, file);
      await until(() => c.evaluate((n) => document.getElementById('upload-result').textContent.includes(n), name), 10000,
        name + ' was not refused');
      const said = await c.evaluate(() => document.getElementById('upload-result').textContent);
      assert.ok(/not a picture file name/.test(said) && (/CON|LPT1/i.test(name) ? /DOS device/ : /ASCII/).test(said), said);
    }
    assert.deepStrictEqual(await pictures(c), all, 'a refused name was stored');

    // Replacing a stored picture by an upload asks first: declined, the picture stays.
    let asked = null;
    const answer = (accept) => (dialog) => {
      asked = dialog.message();
      (accept ? dialog.accept() : dialog.dismiss()).catch(() => {});
    };
    let handler = answer(false);
    c.on('dialog', handler);
    await upload(c, replacement);
    await until(() => c.evaluate(() => /is not stored/.test(document.getElementById('upload-result').textContent)), 10000,
      'the replacement was not declined');
    assert.ok(/B1\.PIC is stored already/.test(asked), 'the question: ' + asked);
    assert.ok((await bytesOf(c, 'B1.PIC')).equals(native['B1.PIC']), 'a declined replacement changed B1.PIC');
    c.off('dialog', handler);
    asked = null;
    handler = answer(true);
    c.on('dialog', handler);
    await upload(c, replacement);
    await until(async () => (await bytesOf(c, 'B1.PIC')).equals(fs.readFileSync(replacement)), 10000,
      'the accepted replacement was not stored');
    assert.ok(asked, 'no question before replacing');
    await idle(c);
    c.off('dialog', handler);
    native['B1.PIC'] = fs.readFileSync(replacement);
    // The other tabs have the replaced picture too.
    await until(async () => (await bytesOf(a, 'B1.PIC')).equals(native['B1.PIC']), 10000, 'tab A kept the old B1.PIC');

    // The storage full: every write of the site's tabs ends as the browser ends one that the
    // quota does not allow, its transaction aborted with a QuotaExceededError (the wrapper of
    // each tab, below). Chromium's own quota override does not hold back the writes of a site
    // that stores data already.
    await setFull(c, true);
    await upload(c, uploads['FULL1.PIC']);
    await until(async () => /FULL1\.PIC is not kept in the browser's storage \(.*full\)/.test(await storageLine(c)), 20000,
      async () => 'the storage line says: ' + (await storageLine(c)));
    assert.ok(await has(c, 'FULL1.PIC'), 'the refused picture is gone from the page');
    // The page keeps working: a picture plotted and saved on it is not kept either, and said so.
    await plot(c, 'FULL2.PIC');
    await until(async () => /FULL1\.PIC, FULL2\.PIC are not kept/.test(await storageLine(c)), 20000,
      async () => 'the storage line says: ' + (await storageLine(c)));
    assert.ok(!/Saving/.test(await storageLine(c)), 'the status stays on saving');
    // Nothing was stored meanwhile: a new tab has the files of before, as they were.
    const d = await tab();
    assert.deepStrictEqual(await pictures(d), all, 'the files while the storage is full');
    for (const name of all) assert.ok((await bytesOf(d, name)).equals(native[name]), name + ' while the storage is full');
    await d.close();

    // Room again: the next change stores itself and what was not kept before.
    await setFull(c, false);
    await upload(c, uploads['ROOMMADE.PIC']);
    await until(async () => (await storageLine(c)) === 'Saved in this browser\'s storage.', 20000,
      async () => 'the storage line says: ' + (await storageLine(c)));
    await until(() => c.evaluate(() => /ROOMMADE\.PIC is stored as ROOMMADE\.PIC/.test(document.getElementById('upload-result').textContent)),
      10000, 'the upload does not say it is stored');
    const everything = ['A1.PIC', 'A2.PIC', 'B1.PIC', 'B2.PIC', 'FULL1.PIC', 'FULL2.PIC', 'ROOMMADE.PIC'];
    const e = await tab();
    assert.deepStrictEqual(await pictures(e), everything, 'the files after the storage had room again');
    for (const name of everything) assert.ok((await bytesOf(e, name)).equals(native[name]), name + ' after the storage had room again');

    assert.deepStrictEqual(errors, [], 'errors on the pages');
    console.log((isolated ? 'isolated (worker threads)' : 'plain (one thread)') + ': two tabs saving and uploading in ' +
      'turn lose nothing and see each other\'s files, a full storage is reported and recovered from, a replacement asks');
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (server) server.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

runTest(main);
