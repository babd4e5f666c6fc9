// The program's calls into the page that need the build's own machinery (linked with
// --js-library). One thread only: the program gives control back to the page while it waits.
mergeInto(LibraryManager.library, {
  // Waits `ms` milliseconds (-1: until woken; 0: only lets the page run its pending events and
  // paint) or until Module.mavrelonWaker is called (a key, a restart). The call stack is
  // unwound meanwhile and rewound after.
  mavrelon_js_wait: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      var done = false;
      var timer = null;
      function finish() {
        if (done) return;
        done = true;
        if (timer !== null) clearTimeout(timer);
        Module.mavrelonWaker = null;
        wakeUp();
      }
      // Woken from inside a call into the program (a key): the program's stack is rewound only
      // once that call has returned.
      Module.mavrelonWaker = function () {
        Promise.resolve().then(finish);
      };
      if (ms === 0) {
        // A task of its own, without the delay of a timer.
        if (typeof setImmediate === 'function') {
          setImmediate(finish);
        } else {
          var channel = new MessageChannel();
          channel.port1.onmessage = function () {
            channel.port1.close();
            finish();
          };
          channel.port2.postMessage(0);
        }
      } else if (ms > 0) {
        timer = setTimeout(finish, ms);
      }
    });
  },
});
