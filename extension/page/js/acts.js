// SPDX-License-Identifier: LGPL-2.1-or-later
// What the watch of the person's own acts in a document has noted: trusted
// presses of keys and pointers, which tell a submission or a focus that
// the person made from one a page's script made. The watch itself is set
// through the engine's calls (watchUserActs() in PageForms.cpp), so that a
// document that needs only the watch (every new sub-frame document of the
// "names" mode) gets no program of ours; it marks the document as acting
// for the task of each press (__pwmActing) and notes when Enter was
// pressed (__pwmEnterAt, milliseconds as Date.now() counts them). Defined
// before the helpers (helpers.js), which read it.
var __pwmUserActs = (function () {
  // How long after a press of Enter a submission still counts as the
  // person's.
  var ENTER_MS = 1000;
  return {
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
