// Runs before the program (linked with --pre-js): the folder of pictures and print jobs, the
// program's current directory, filled from the browser's storage before the program starts.
// Where the browser has no storage (a test under node) the folder lives in memory only.
Module['preRun'] = [].concat(Module['preRun'] || [], [
  function () {
    FS.mkdir('/pictures');
    if (typeof indexedDB === 'undefined') return;
    FS.mount(IDBFS, {}, '/pictures');
    addRunDependency('mavrelon-storage');
    FS.syncfs(true, function (error) {
      if (error && Module['mavrelonStorageError']) Module['mavrelonStorageError'](error);
      removeRunDependency('mavrelon-storage');
    });
  },
]);
