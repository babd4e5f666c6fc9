// Runs before the program (linked with --pre-js): the folder of pictures and print jobs, the
// program's current directory, filled from the browser's storage (storage.js) before the program
// starts. Where the browser has no storage (a test under node) the folder lives in memory only.
Module['preRun'] = [].concat(Module['preRun'] || [], [
  function () {
    FS.mkdir('/pictures');
    if (typeof indexedDB === 'undefined' || typeof MavrelonStorage === 'undefined') return;
    addRunDependency('mavrelon-storage');
    MavrelonStorage.load(FS, '/pictures').then(
      function () {
        removeRunDependency('mavrelon-storage');
      },
      function (error) {
        if (Module['mavrelonStorageError']) Module['mavrelonStorageError'](error);
        removeRunDependency('mavrelon-storage');
      });
  },
]);
