// The page's folder of pictures and print jobs in the browser's storage (IndexedDB, laid out as
// the file system's IDBFS laid it out for earlier versions of the page, whose pictures are read
// as before). The folder itself is a plain in-memory one: IDBFS would copy the whole folder at
// every fsync, removing what it does not hold. Every tab of the site shares the one store, so a
// change writes or removes only the files this tab changed since they last agreed with the
// store, never the folder as this tab sees it; the other tabs are told, and read what changed
// into their folders, as they do whenever the page gets the focus back. A write the browser
// refuses (its storage full) is reported with its reason and tried again with the next change,
// or when the page gets the focus; it is one transaction, so it stores all its files or none
// and leaves the stored ones as they were.
(function () {
  'use strict';

  // As IDBFS: the database is named after the folder, one store of entries keyed by path
  // ({ timestamp: Date, mode, contents }), with an index of the times.
  const DB_VERSION = 21;
  const DB_STORE = 'FILE_DATA';

  function openDb(dir) {
    return new Promise((resolve, reject) => {
      const request = indexedDB.open(dir, DB_VERSION);
      request.onupgradeneeded = () => {
        const opened = request.result;
        const store = opened.objectStoreNames.contains(DB_STORE)
          ? request.transaction.objectStore(DB_STORE)
          : opened.createObjectStore(DB_STORE);
        if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp', { unique: false });
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }

  // The name of a stored path that is a file of the folder itself, or null.
  function nameIn(dir, path) {
    path = String(path);
    return path.startsWith(dir + '/') && path.indexOf('/', dir.length + 1) < 0 ? path.slice(dir.length + 1) : null;
  }

  // Fills the (empty) folder from the store before the program starts; resolves once done.
  function load(FS, dir) {
    return openDb(dir).then((opened) => new Promise((resolve, reject) => {
      const tx = opened.transaction([DB_STORE], 'readonly');
      tx.objectStore(DB_STORE).openCursor().onsuccess = (event) => {
        const cursor = event.target.result;
        if (!cursor) return;
        const name = nameIn(dir, cursor.key);
        const entry = cursor.value;
        if (name && entry && entry.contents && entry.timestamp) {
          FS.writeFile(dir + '/' + name, entry.contents);
          FS.utime(dir + '/' + name, entry.timestamp.getTime(), entry.timestamp.getTime());
        }
        cursor.continue();
      };
      tx.oncomplete = () => {
        opened.close();
        resolve();
      };
      tx.onabort = () => {
        opened.close();
        reject(tx.error);
      };
    }));
  }
  // What the program and the upload write before renaming a complete file over its place: not
  // worth storing, the rename follows.
  const PARTIAL = /\.NEW[0-9]+$|^UPLOAD\.\$\$\$$/i;

  // options: FS (the program's file system), dir (the folder), report(state, text) with state
  // 'saving', 'saved', 'failed' or 'read-failed', changed() after files came from another tab.
  function create(options) {
    const { FS, dir, report, changed } = options;
    // What this tab and the store last agreed on: name -> the file's time of change (ms).
    const agreed = new Map();
    let db = null;
    let queue = Promise.resolve();
    let failedBefore = false;
    const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('mavrelon-storage:' + dir) : null;

    // The regular files of the folder: name -> { time, mode }.
    function folder() {
      const files = new Map();
      for (const name of FS.readdir(dir)) {
        if (name === '.' || name === '..') continue;
        const stat = FS.stat(dir + '/' + name);
        if (FS.isFile(stat.mode)) files.set(name, { time: stat.mtime.getTime(), mode: stat.mode });
      }
      return files;
    }

    function open() {
      if (db) return Promise.resolve(db);
      return openDb(dir).then((opened) => {
        db = opened;
        // Another tab of a newer page wants to change the layout: let it.
        db.onversionchange = () => {
          db.close();
          db = null;
        };
        return db;
      });
    }

    function reason(error) {
      if (!error) return 'no reason given';
      if (error.name === 'QuotaExceededError') return 'the browser\'s storage for this site is full';
      return error.message ? error.name + ': ' + error.message : String(error.name || error);
    }

    // Runs `task` after every task before it, whatever became of them.
    function queued(task) {
      const run = queue.then(task);
      queue = run.catch(() => {});
      return run;
    }

    // Stores what changed in this tab since it last agreed with the store.
    function write() {
      const files = folder();
      const put = [];
      const removed = [];
      for (const [name, file] of files) {
        if (!PARTIAL.test(name) && agreed.get(name) !== file.time) put.push(name);
      }
      for (const name of agreed.keys()) if (!files.has(name)) removed.push(name);
      if (put.length === 0 && removed.length === 0) {
        if (failedBefore) report('saved', '');
        failedBefore = false;
        return Promise.resolve(true);
      }
      report('saving', '');
      return open().then((opened) => new Promise((resolve) => {
        const times = new Map();
        let tx;
        try {
          tx = opened.transaction([DB_STORE], 'readwrite');
          const store = tx.objectStore(DB_STORE);
          for (const name of put) {
            const file = files.get(name);
            times.set(name, file.time);
            store.put({ timestamp: new Date(file.time), mode: file.mode, contents: FS.readFile(dir + '/' + name) },
              dir + '/' + name);
          }
          for (const name of removed) store.delete(dir + '/' + name);
        } catch (e) {
          // A request the transaction refused: nothing of it is stored.
          if (tx) {
            tx.onabort = null;
            try {
              tx.abort();
            } catch (ignored) {
              // Aborted already.
            }
          }
          fail(put.length ? put : removed, e);
          resolve(false);
          return;
        }
        tx.oncomplete = () => {
          for (const name of put) agreed.set(name, times.get(name));
          for (const name of removed) agreed.delete(name);
          failedBefore = false;
          report('saved', '');
          if (channel) channel.postMessage({ names: put.concat(removed) });
          resolve(true);
        };
        // A refused write ends in an abort (storage full), a failed request first errors.
        tx.onabort = () => {
          fail(put.length ? put : removed, tx.error);
          resolve(false);
        };
      }), (error) => {
        fail(put.length ? put : removed, error);
        return false;
      });
    }

    function fail(names, error) {
      failedBefore = true;
      report('failed', names.join(', ') + (names.length === 1 ? ' is' : ' are') + ' not kept in the browser\'s storage (' +
        reason(error) + '): ' + (names.length === 1 ? 'it stays' : 'they stay') +
        ' on this page until it closes, and ' + (names.length === 1 ? 'is' : 'are') +
        ' stored with the next change once there is room. The pictures stored before are as they were.');
    }

    // Reads into the folder what other tabs stored or removed since this tab last agreed with the
    // store; files this tab changed meanwhile stay as they are here (its next write stores them).
    function read() {
      return open().then((opened) => new Promise((resolve) => {
        const tx = opened.transaction([DB_STORE], 'readonly');
        const store = tx.objectStore(DB_STORE);
        const stored = new Map();
        let came = false;
        store.index('timestamp').openKeyCursor().onsuccess = (event) => {
          const cursor = event.target.result;
          if (cursor) {
            const name = nameIn(dir, cursor.primaryKey);
            if (name) stored.set(name, cursor.key.getTime());
            cursor.continue();
            return;
          }
          const files = folder();
          for (const [name, time] of stored) {
            const here = files.get(name);
            const unchanged = here ? agreed.get(name) === here.time : !agreed.has(name);
            if (!unchanged || agreed.get(name) === time) continue;
            store.get(dir + '/' + name).onsuccess = (e) => {
              const entry = e.target.result;
              const now = folder().get(name);
              if (!entry || !entry.contents || (now ? agreed.get(name) !== now.time : agreed.has(name))) return;
              FS.writeFile(dir + '/' + name, entry.contents);
              FS.utime(dir + '/' + name, time, time);
              agreed.set(name, time);
              came = true;
            };
          }
          for (const [name, time] of agreed) {
            if (stored.has(name)) continue;
            const here = files.get(name);
            if (here && here.time === time) {
              FS.unlink(dir + '/' + name);
              came = true;
            }
            if (!here || here.time === time) agreed.delete(name);
          }
        };
        tx.oncomplete = () => {
          if (came) changed();
          resolve();
        };
        tx.onabort = () => {
          report('read-failed', reason(tx.error));
          resolve();
        };
      }), (error) => report('read-failed', reason(error)));
    }

    // What the folder held as read from the store before the program started, and what other
    // tabs stored since, before this tab heard from them.
    for (const [name, file] of folder()) agreed.set(name, file.time);
    queued(read);

    if (channel) channel.onmessage = () => queued(read);
    const again = () => {
      queued(read);
      if (failedBefore) queued(write);
    };
    window.addEventListener('focus', again);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') again();
    });

    return {
      // After a change of the folder: stores it (in turn with the reads and writes before);
      // resolves to whether the store took it.
      changed: () => queued(write),
      // Reads in what other tabs stored.
      refresh: () => queued(read),
      // Resolves once every read and write asked for so far is done.
      idle: () => queued(() => {}),
    };
  }

  self.MavrelonStorage = { load, create };
})();
