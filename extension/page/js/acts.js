// SPDX-License-Identifier: LGPL-2.1-or-later
// The watch of the person's own acts in a document: trusted presses of keys
// and pointers, which tell a submission or a focus that the person made
// from one a page's script made. Defined in each context of our world that
// watches a document for them, before anything else of ours, and kept this
// small because every new sub-frame document of the "names" mode gets it:
// the helpers (helpers.js) are made only where a document shows a candidate
// control, and use this one.
var __pwmUserActs = (function () {
  // How long after a press of Enter a submission still counts as the
  // person's.
  var ENTER_MS = 1000;
  return {
    // Watches the document's window, once per document.
    watch: function (doc) {
      if (doc.__pwmActs === 1) return;
      doc.__pwmActs = 1;
      var view = doc.defaultView;
      if (!view) return;
      var acted = function (ev) {
        if (!ev.isTrusted) return;
        if (ev.type === "keydown" && ev.key === "Enter") doc.__pwmEnterAt = Date.now();
        if (doc.__pwmActing === 1) return;
        doc.__pwmActing = 1;
        view.setTimeout(function () { doc.__pwmActing = 0; }, 0);
      };
      var kinds = ["pointerdown", "mousedown", "touchstart", "keydown"];
      for (var i = 0; i < kinds.length; i++) view.addEventListener(kinds[i], acted, true);
    },
    // Whether the task now running is that of a trusted press.
    actingNow: function (doc) { return doc.__pwmActing === 1; },
    // Whether the person pressed Enter in the document just now.
    enterJustNow: function (doc) {
      return typeof doc.__pwmEnterAt === "number" && Date.now() - doc.__pwmEnterAt <= ENTER_MS;
    },
    // Whether the document is watched at all.
    watched: function (doc) { return doc.__pwmActs === 1; }
  };
})();
