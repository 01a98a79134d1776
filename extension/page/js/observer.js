// SPDX-License-Identifier: LGPL-2.1-or-later
// The document observer, defined once in each context of our world that
// watches a document for the inputs and frames it adds. A main-frame
// document with neither a frame nor a candidate control is watched with no
// program of ours (observeDocumentLightly() in PageForms.cpp), so this one
// is made only once a document has either, and is kept small; the helpers
// (helpers.js) only once a document shows a candidate control. It reads
// the page only through the world's own prototypes.
var __pwmDocumentWatch = (function () {
  // The root of a node, asked through our world's prototype (taken on
  // first use: the program is also defined where there is no DOM).
  var getRootNode = null;
  function rootOf(node) {
    if (getRootNode === null) getRootNode = Node.prototype.getRootNode;
    return getRootNode.call(node);
  }
  // What a watched document or root is watched for: added and removed
  // nodes, and the attributes that decide which controls are candidates
  // and which form they belong to. Every batch of changes is counted
  // (__pwmChanges), so that a search can tell that nothing changed since
  // the last one (helpers.js, described()).
  var watchOptions = { childList: true, subtree: true, attributes: true,
    attributeFilter: ["type", "name", "id", "autocomplete", "form"] };
  function changed(doc) { doc.__pwmChanges = (doc.__pwmChanges | 0) + 1; }
  // How deep frames are looked into; the engine itself allows few more.
  var maxFrameDepth = 16;
  var api;
  return api = {
    // Remembers the open shadow roots that hold the given controls (and
    // the roots around those), and watches them for added inputs as the
    // document is watched. True when a root was new.
    noteRoots: function (doc, elements) {
      var added = false;
      // The engine tells of whole forms, and a form looks any property up
      // among the names of its controls first, which costs far more than
      // the check itself on a page of many forms: the root is asked through
      // the prototype, and the document's own controls are passed over.
      for (var i = 0; i < elements.length; i++) {
        var r = elements[i] ? rootOf(elements[i]) : null;
        if (r === doc) continue;
        for (; r && r.host; r = rootOf(r.host)) {
          if (!doc.__pwmRoots) doc.__pwmRoots = [];
          if (doc.__pwmRoots.indexOf(r) >= 0) continue;
          doc.__pwmRoots.push(r);
          added = true;
          changed(doc);
          var view = doc.defaultView;
          if (doc.__pwmOnMutations && view) {
            r.__pwmMutations = new view.MutationObserver(doc.__pwmOnMutations);
            r.__pwmMutations.observe(r, watchOptions);
          }
        }
      }
      return added;
    },
    // Calls notify(doc) when the page adds controls or frames to doc, and
    // notify(frameDoc) when a same-origin frame in it, or in one of its
    // frames, loads. Installed once per document; the observer lives as
    // long as the document. True when it was installed now.
    observe: function (doc, notify) {
      if (doc.__pwmObserved === 1) return false;
      doc.__pwmObserved = 1;
      var view = doc.defaultView;
      if (!view) return true;
      var self = api;
      function hook(frame) {
        if (frame.__pwmHooked === 1) return;
        frame.__pwmHooked = 1;
        frame.addEventListener("load", function () {
          var inner = null;
          try { inner = frame.contentDocument; } catch (e) { inner = null; }
          if (!inner) return;
          self.observe(inner, notify);
          notify(inner);
          // A frame's load comes after those of its own frames, which no
          // one watched for: they are told of now, each once.
          var nested = self.loadedFrames(inner);
          for (var n = 0; n < nested.length; n++)
            if (self.observe(nested[n], notify)) notify(nested[n]);
        });
      }
      doc.__pwmOnMutations = function (records) {
        changed(doc);
        var relevant = false;
        for (var r = 0; r < records.length; r++) {
          var added = records[r].addedNodes;
          for (var n = 0; n < added.length; n++) {
            var node = added[n];
            if (node.nodeType !== 1) continue;
            var name = node.localName;
            if (name === "iframe" || name === "frame") hook(node);
            else if (node.querySelectorAll) {
              var frames = node.querySelectorAll("iframe, frame");
              for (var f = 0; f < frames.length; f++) hook(frames[f]);
            }
            if (name === "input" || name === "textarea" || (node.querySelector && node.querySelector("input, textarea")))
              relevant = true;
          }
        }
        if (relevant) notify(doc);
      };
      doc.__pwmMutations = new view.MutationObserver(doc.__pwmOnMutations);
      doc.__pwmMutations.observe(doc, watchOptions);
      // Inputs outside any form in a web component's open shadow root are
      // told of by no one: the first focus into one makes its root known.
      doc.addEventListener("focusin", function (e) {
        var path = e.composedPath ? e.composedPath() : [];
        var inner = path.length ? path[0] : null;
        if (inner && inner !== e.target && inner.localName === "input"
            && self.noteRoots(doc, [inner]))
          notify(doc);
      }, true);
      // Roots known before the document was observed are watched too.
      if (doc.__pwmRoots) {
        for (var q = 0; q < doc.__pwmRoots.length; q++) {
          var known = doc.__pwmRoots[q];
          if (known.__pwmMutations) continue;
          known.__pwmMutations = new view.MutationObserver(doc.__pwmOnMutations);
          known.__pwmMutations.observe(known, watchOptions);
        }
      }
      // The frame elements, found in the document: going through each
      // frame's window would make our world in every frame, loaded or not.
      // Frames in shadow roots are not found so; then every frame is
      // reached through its window. A window without frames has no frame
      // element to find, and a large document is not walked for none.
      var present = view.frames.length > 0 ? doc.querySelectorAll("iframe, frame") : [];
      for (var i = 0; i < present.length; i++) hook(present[i]);
      if (view.frames.length <= present.length) return true;
      for (var k = 0; k < view.frames.length; k++) {
        var element = null;
        try { element = view.frames[k].frameElement; } catch (e) { element = null; }
        if (element) hook(element);
      }
      return true;
    },
    // The documents of the same-origin frames of doc that have loaded, and
    // those of their own frames, each before its frames. A frame of another
    // origin is not looked into, nor are the frames inside it.
    loadedFrames: function (doc) {
      var out = [];
      (function walk(d, depth) {
        var view = d.defaultView;
        if (!view || depth > maxFrameDepth) return;
        for (var i = 0; i < view.frames.length; i++) {
          var inner = null;
          try { inner = view.frames[i].document; } catch (e) { inner = null; }
          if (!inner || inner.readyState === "loading") continue;
          out.push(inner);
          walk(inner, depth + 1);
        }
      })(doc, 1);
      return out;
    },
    // The same, each of them observed as doc is, by this program.
    observeLoadedFrames: function (doc, notify) {
      var list = api.loadedFrames(doc);
      for (var i = 0; i < list.length; i++) api.observe(list[i], notify);
      return list;
    },
    isTop: function (doc) {
      var view = doc.defaultView;
      return !!view && view.top === view;
    },
    address: function (doc) { return String(doc.URL); }
  };
})();
