// The page around the program: loads the build the page can run (worker threads where it is
// cross-origin isolated, one thread elsewhere), draws its frames on the canvas in the 4:3
// shape of the monitor, sends it the keys typed while the canvas has focus (and keeps the
// browser's own use of them away), keeps its files in the browser's storage, and offers the
// downloads, the upload, fullscreen and a new start after the program ended.
(function () {
  'use strict';

  const DIR = '/pictures';
  const MOD_SHIFT = 1, MOD_CTRL = 2, MOD_ALT = 4, MOD_META = 8, MOD_ALTGR = 16; // as browser.h

  const threads = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
  const variant = threads ? 'mavrelon-mt' : 'mavrelon-st';
  const factoryName = threads ? 'MavrelonMt' : 'MavrelonSt';
  const benchmark = new URLSearchParams(location.search).has('bench');

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const screenBox = $('screen-box');
  const context = canvas.getContext('2d', { alpha: false });
  let image = context.createImageData(canvas.width, canvas.height);

  let frames = 0;
  let readyResolve;
  const ready = new Promise((resolve) => (readyResolve = resolve));
  let benchResolve;
  const benchDone = new Promise((resolve) => (benchResolve = resolve));

  function say(id, text) {
    $(id).textContent = text;
  }

  // ---------------------------------------------------------------------------------------------
  // The canvas: the largest 4:3 box that fits, nearest-neighbour scaling done by the browser.
  // ---------------------------------------------------------------------------------------------
  function fit() {
    const box = screenBox.getBoundingClientRect();
    const width = Math.max(160, Math.floor(Math.min(box.width, (box.height * 4) / 3)));
    canvas.style.width = width + 'px';
    canvas.style.height = Math.floor((width * 3) / 4) + 'px';
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', () => {
    fit();
    canvas.focus();
  });
  fit();

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (screenBox.requestFullscreen) screenBox.requestFullscreen().catch(() => {});
  }
  $('fullscreen').addEventListener('click', toggleFullscreen);

  // ---------------------------------------------------------------------------------------------
  // The bell: a short beep.
  // ---------------------------------------------------------------------------------------------
  let audio = null;
  function bell() {
    try {
      audio = audio || new AudioContext();
      const tone = audio.createOscillator();
      const gain = audio.createGain();
      tone.frequency.value = 880;
      gain.gain.value = 0.08;
      tone.connect(gain).connect(audio.destination);
      tone.start();
      tone.stop(audio.currentTime + 0.12);
    } catch (e) {
      // No sound on this page: the bell stays silent.
    }
  }

  // ---------------------------------------------------------------------------------------------
  // The program.
  // ---------------------------------------------------------------------------------------------
  const M = {
    locateFile: (file) => file,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    mavrelonBench: benchmark,
    // The frame (350 lines, or 400 in the 200-line modes) of which the box x, y, w, h changed.
    mavrelonFrame(ptr, width, height, x, y, w, h) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        image = context.createImageData(width, height);
        [x, y, w, h] = [0, 0, width, height];
      }
      const heap = M.HEAPU8;
      for (let row = y; row < y + h; row++) {
        const at = (row * width + x) * 4;
        image.data.set(heap.subarray(ptr + at, ptr + at + w * 4), at);
      }
      context.putImageData(image, 0, 0, x, y, w, h);
      if (frames++ === 0) {
        say('status', threads
          ? 'Worker threads: ' + navigator.hardwareConcurrency + ' (the page is cross-origin isolated).'
          : 'One thread (the page is not cross-origin isolated, so no worker threads).');
        readyResolve();
      }
    },
    mavrelonBell: bell,
    mavrelonStop(lastWords) {
      say('last-words', lastWords.trim() || 'The program has ended.');
    },
    mavrelonExit(status) {
      if (status !== 0) $('last-words').textContent += '\n\n(exit status ' + status + ')';
      $('farewell').hidden = false;
      $('again').focus();
    },
    mavrelonStorageChanged: storageChanged,
    mavrelonStorageError(error) {
      say('storage', 'The browser\'s storage could not be read (' + error + '): files live only until the page closes.');
    },
    mavrelonBenchResult(json) {
      benchResolve(JSON.parse(json));
    },
    onAbort(what) {
      say('last-words', 'The program stopped: ' + what);
      $('again').dataset.reload = '1';
      $('farewell').hidden = false;
    },
  };

  $('again').addEventListener('click', () => {
    if ($('again').dataset.reload) {
      location.reload();
      return;
    }
    $('farewell').hidden = true;
    M._page_restart();
    canvas.focus();
  });

  // Calls an export of the program with text arguments (the export's name without its '_').
  // Not through ccall: in the one-thread build ccall hands back a promise while the program
  // waits, and these calls run to their end at once.
  function call(name, ...args) {
    const held = [];
    const values = args.map((a) => {
      if (typeof a !== 'string') return a;
      const size = M.lengthBytesUTF8(a) + 1;
      const at = M._malloc(size);
      M.stringToUTF8(a, at, size);
      held.push(at);
      return at;
    });
    try {
      return M['_' + name](...values);
    } finally {
      held.forEach((at) => M._free(at));
    }
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = () => reject(new Error('cannot load ' + src));
      document.body.appendChild(s);
    });
  }

  loadScript(variant + '.js')
    .then(() => self[factoryName](M))
    .then(() => {
      pageStorage();
      listStored();
      if (typeof indexedDB === 'undefined') say('storage', 'This browser gives the page no storage: files live only until the page closes.');
    })
    .catch((e) => {
      say('status', 'The program could not start: ' + e);
    });

  // ---------------------------------------------------------------------------------------------
  // Keys: while the canvas has focus every key goes to the program and the browser's own use
  // of it is prevented (the system key and what the browser never gives a page excepted).
  // Alt+Enter is the fullscreen key.
  // ---------------------------------------------------------------------------------------------
  canvas.addEventListener('keydown', (e) => {
    if (e.isComposing) return;
    if (e.altKey && !e.ctrlKey && e.key === 'Enter') {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    if (e.metaKey) return;
    e.preventDefault();
    if (!M._page_key_event) return;
    const mods = (e.shiftKey ? MOD_SHIFT : 0) | (e.ctrlKey ? MOD_CTRL : 0) | (e.altKey ? MOD_ALT : 0) |
      (e.metaKey ? MOD_META : 0) | (e.getModifierState && e.getModifierState('AltGraph') ? MOD_ALTGR : 0);
    call('page_key_event', e.key, e.code, mods);
  });
  canvas.addEventListener('keyup', (e) => {
    if (!e.metaKey) e.preventDefault();
  });
  canvas.addEventListener('mousedown', () => canvas.focus());
  window.addEventListener('load', () => canvas.focus());
  canvas.focus();

  // ---------------------------------------------------------------------------------------------
  // Storage: after every change of the folder the files it changed go to the browser's storage
  // (storage.js), which this site's other tabs share; what they store shows here too.
  // ---------------------------------------------------------------------------------------------
  let storage = null;

  function pageStorage() {
    if (!storage && M.FS && typeof indexedDB !== 'undefined' && self.MavrelonStorage) {
      storage = MavrelonStorage.create({
        FS: M.FS,
        dir: DIR,
        report(state, text) {
          if (state === 'saving') say('storage', 'Saving to the browser\'s storage\u2026');
          else if (state === 'saved') say('storage', 'Saved in this browser\'s storage.');
          else if (state === 'failed') say('storage', text);
          else say('storage', 'The browser\'s storage could not be read (' + text + ').');
        },
        changed: listStored,
      });
    }
    return storage;
  }

  // Resolves to whether the browser's storage took the change (false where there is none).
  function storageChanged() {
    listStored();
    return pageStorage() ? pageStorage().changed() : Promise.resolve(false);
  }

  function storageIdle() {
    return pageStorage() ? pageStorage().idle() : Promise.resolve();
  }

  function storedNames(pattern) {
    if (!M.FS) return [];
    return M.FS.readdir(DIR)
      .filter((n) => pattern.test(n))
      .filter((n) => M.FS.isFile(M.FS.stat(DIR + '/' + n).mode))
      .sort();
  }

  function fill(select, names) {
    const was = select.value;
    select.replaceChildren(...names.map((n) => {
      const o = document.createElement('option');
      o.value = n;
      o.textContent = n + '  (' + M.FS.stat(DIR + '/' + n).size + ' bytes)';
      return o;
    }));
    if (names.includes(was)) select.value = was;
    else if (names.length) select.value = names[names.length - 1];
  }

  function listStored() {
    fill($('pictures'), storedNames(/\.pic$/i));
    fill($('prints'), storedNames(/\.prn$/i));
  }

  // ---------------------------------------------------------------------------------------------
  // Downloads and the upload.
  // ---------------------------------------------------------------------------------------------
  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // The image the program's own code makes of a stored file (page_picture_image or
  // page_print_image), as png.js takes it.
  function programImage(fn, name) {
    if (call(fn, DIR + '/' + name) !== 0) throw new Error(M.UTF8ToString(M._page_text()));
    const width = M._page_image_width();
    const height = M._page_image_height();
    const pixels = M.HEAPU8.slice(M._page_image_pixels(), M._page_image_pixels() + width * height);
    const at = M._page_image_palette();
    const palette = [];
    for (let i = 0; i < M._page_image_colours(); i++) palette.push([M.HEAPU8[at + 3 * i], M.HEAPU8[at + 3 * i + 1], M.HEAPU8[at + 3 * i + 2]]);
    return { width, height, pixels, palette, ppmX: M._page_image_ppm_x(), ppmY: M._page_image_ppm_y() };
  }

  function pngName(name) {
    return name.replace(/\.[^.]*$/, '') + '.PNG';
  }

  function withSelected(select, action) {
    const name = $(select).value;
    if (!name || !M.FS) return;
    try {
      action(name);
      say('upload-result', '');
    } catch (e) {
      say('upload-result', name + ': ' + e.message);
    }
    canvas.focus();
  }

  $('get-pic').addEventListener('click', () =>
    withSelected('pictures', (name) => download(M.FS.readFile(DIR + '/' + name), name, 'application/octet-stream')));
  $('get-png').addEventListener('click', () =>
    withSelected('pictures', (name) =>
      download(MavrelonPng.encodeIndexedPng(programImage('page_picture_image', name), pako), pngName(name), 'image/png')));
  $('get-prn').addEventListener('click', () =>
    withSelected('prints', (name) => download(M.FS.readFile(DIR + '/' + name), name, 'application/octet-stream')));
  $('get-page').addEventListener('click', () =>
    withSelected('prints', (name) =>
      download(MavrelonPng.encodeIndexedPng(programImage('page_print_image', name), pako), pngName(name), 'image/png')));

  $('upload').addEventListener('change', async () => {
    const input = $('upload');
    const file = input.files && input.files[0];
    input.value = '';
    if (!file || !M.FS) return;
    // The name and size first, as the program checks a picture before it reads it.
    const stored = M.UTF8ToString(call('page_upload_name', file.name, file.size));
    if (!stored) {
      say('upload-result', M.UTF8ToString(M._page_text()));
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (bytes.length !== file.size) {
      say('upload-result', file.name + ' could not be read in full.');
      return;
    }
    // A stored picture of the name is replaced only when the user says so.
    if (storedNames(/\.pic$/i).includes(stored) &&
        !confirm('A picture ' + stored + ' is stored already. Replace it with ' + file.name + '?')) {
      say('upload-result', file.name + ' is not stored: ' + stored + ' stays as it was.');
      return;
    }
    // Written beside its place and renamed over it once complete, as the program saves.
    const partial = DIR + '/UPLOAD.$$$';
    M.FS.writeFile(partial, bytes);
    M.FS.rename(partial, DIR + '/' + stored);
    canvas.focus();
    say('upload-result', file.name + ' is ' + stored + ' on this page: menu 3 loads it.');
    if (await storageChanged()) say('upload-result', file.name + ' is stored as ' + stored + ': menu 3 loads it.');
  });

  // What tests and the benchmark look at.
  self.mavrelonPage = {
    variant,
    threads,
    ready,
    benchDone,
    module: M,
    frames: () => frames,
    storageIdle,
    pictures: () => storedNames(/\.pic$/i),
    prints: () => storedNames(/\.prn$/i),
  };
})();
