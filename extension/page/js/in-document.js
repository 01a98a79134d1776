// SPDX-License-Identifier: LGPL-2.1-or-later
// Whether every one of a batch of elements that the engine tells of is in
// the document itself, none in a shadow root (or missing). Kept apart from
// the document observer (observer.js), which only a document whose batch
// holds such elements needs: on a page of thousands of forms this loop is
// all that the batch costs. Asked through our world's prototype, since a
// document's own "contains" can be one of its named elements.
var __pwmInDocument = (function () {
  var contains = null;
  return function (doc, list) {
    if (contains === null) contains = Node.prototype.contains;
    for (var i = 0; i < list.length; i++)
      if (!list[i] || !contains.call(doc, list[i])) return false;
    return true;
  };
})();
