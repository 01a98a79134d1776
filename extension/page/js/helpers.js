// SPDX-License-Identifier: LGPL-2.1-or-later
// The helpers, defined once in each context of our world whose document
// shows a candidate control (the document observer, observer.js, watches
// the others). They read the page only through the world's own
// prototypes; nothing in them comes from the page or holds a value we
// write.
var __pwmHelpers = (function () {
  // No regular expression is used on the way to a description: the first
  // use of one in a web process costs far more than the search of a login
  // page, and the plain string calls below give the same results.
  var nextSep = "\u001e", fieldSep = "\u001f";
  function clean(s) {
    if (typeof s !== "string") return "";
    if (s.indexOf("\u0000") < 0 && s.indexOf(nextSep) < 0 && s.indexOf(fieldSep) < 0) return s;
    var z = s.indexOf("\u0000");
    if (z >= 0) s = s.slice(0, z);
    if (s.indexOf(nextSep) >= 0 || s.indexOf(fieldSep) >= 0)
      s = s.split(nextSep).join("\ufffd").split(fieldSep).join("\ufffd");
    return s;
  }
  var calls = 0;
  // One options object for every check: a fresh one per call costs more
  // than the check itself on a page of many controls.
  var visibilityOptions = { visibilityProperty: true };
  var TYPED = { text: 1, email: 1, tel: 1, url: 1, search: 1, password: 1 };
  // Whether the element is rendered, from its style alone: no box
  // (display:none, a hidden or closed ancestor), or visibility:hidden.
  // Reading style does not lay the page out, which would cost far more
  // than the search on a large page that is still loading.
  function styled(el) {
    // The content of a closed <details> has no box, like display:none.
    if (typeof el.checkVisibility === "function")
      return el.checkVisibility(visibilityOptions);
    var closed = el.closest("details:not([open])");
    if (closed && !el.closest("summary")) return false;
    var view = el.ownerDocument.defaultView;
    var style = view && view.getComputedStyle(el);
    return !!style && style.display !== "none" && style.visibility === "visible";
  }
  // The same with the layout: the element also has a size. An element
  // without boxes has an empty bounding box, so the box alone tells.
  function rendered(el) {
    if (!styled(el)) return false;
    var box = el.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  }
  // Whether a person can plainly see the control: it is rendered, is not
  // faded out along its ancestors, has a box of a few pixels each way that
  // no clip or small box with hidden overflow takes away, lies within the
  // page's scrollable area, and, when in the viewport, is the element on
  // top at its centre. Laid out and styled for each ancestor: called only
  // for the controls of a login form about to be filled.
  var MIN_SIDE = 4, MIN_OPACITY = 0.1;
  // Reads the computed values of the element's style, by CSS name. The
  // engine's typed map of them costs a fraction of what a style
  // declaration costs: the first getComputedStyle() from our world in each
  // new document takes about a millisecond.
  function computedStyleOf(el, view) {
    if (typeof el.computedStyleMap === "function") {
      var map = el.computedStyleMap();
      return function (name) {
        var value = map.get(name);
        return value === null || value === undefined ? "" : String(value);
      };
    }
    var style = view.getComputedStyle(el);
    if (!style) return null;
    return function (name) { return String(style.getPropertyValue(name)); };
  }
  function clipRect(style) {
    var clip = String(style("clip") || "auto");
    if (clip.indexOf("rect(") !== 0) return null;
    var parts = clip.slice(5, -1).split(/[\s,]+/);
    if (parts.length !== 4 || parts.indexOf("auto") >= 0) return null;
    var v = parts.map(function (p) { return parseFloat(p); });
    return { width: v[1] - v[3], height: v[2] - v[0] };
  }
  function clippedAway(style) {
    var path = String(style("clip-path") || "none");
    if (path === "none") return false;
    if (/^inset\(\s*(50|[5-9]\d|100)%/.test(path)) return true;
    if (/^(circle|ellipse)\(\s*0(px|%)?[\s)]/.test(path)) return true;
    return false;
  }
  // What the walk reads of one element's own style: its opacity, whether
  // it clips itself away, and (read only for ancestors) whether it hides
  // its overflow in a box too small to show a control.
  function reading(n, view) {
    var style = computedStyleOf(n, view);
    if (!style) return null;
    var away = clippedAway(style);
    if (!away) {
      var position = style("position");
      if (position === "absolute" || position === "fixed") {
        var clip = clipRect(style);
        away = !!clip && (clip.width < MIN_SIDE || clip.height < MIN_SIDE);
      }
    }
    return { opacity: Number(style("opacity")), away: away, style: style, boxed: undefined };
  }
  function boxedAway(look, n) {
    if (look.boxed === undefined) {
      var style = look.style;
      look.boxed = false;
      if (style("overflow-x") !== "visible" || style("overflow-y") !== "visible") {
        var outer = n.getBoundingClientRect();
        look.boxed = outer.width < MIN_SIDE || outer.height < MIN_SIDE;
      }
    }
    return look.boxed;
  }
  // `seen` keeps the readings of one check of several controls, so that
  // the ancestors they share (and the page's extent) are read once; `box` is the element's
  // bounding box when the caller has found it rendered already, else null.
  function plainlyVisible(el, seen, box) {
    if (!box) {
      if (!styled(el)) return false;
      box = el.getBoundingClientRect();
    }
    var doc = el.ownerDocument, view = doc.defaultView;
    if (!view) return false;
    // Too small to see, or without a size at all (not rendered).
    if (box.width < MIN_SIDE || box.height < MIN_SIDE) return false;
    var opacity = 1;
    for (var n = el; n && n.nodeType === 1;) {
      var at = seen.nodes.indexOf(n), look;
      if (at >= 0) {
        look = seen.looks[at];
      } else {
        look = reading(n, view);
        seen.nodes.push(n);
        seen.looks.push(look);
      }
      if (!look) return false;
      opacity *= look.opacity;
      if (!(opacity >= MIN_OPACITY) || look.away) return false;
      if (n !== el && boxedAway(look, n)) return false;
      var up = n.parentElement;
      if (!up) {
        var root = n.getRootNode ? n.getRootNode() : null;
        up = root && root.host ? root.host : null;
      }
      n = up;
    }
    var page = seen.page;
    if (!page || page.doc !== doc) {
      var top = doc.documentElement;
      page = seen.page = { doc: doc, sx: view.scrollX, sy: view.scrollY,
        width: Math.max(top.scrollWidth, top.clientWidth),
        height: Math.max(top.scrollHeight, top.clientHeight),
        innerWidth: view.innerWidth, innerHeight: view.innerHeight };
    }
    var sx = page.sx, sy = page.sy;
    if (box.right + sx <= 0 || box.bottom + sy <= 0 || box.left + sx >= page.width
      || box.top + sy >= page.height)
      return false;
    var cx = box.left + box.width / 2, cy = box.top + box.height / 2;
    if (cx >= 0 && cy >= 0 && cx < page.innerWidth && cy < page.innerHeight) {
      var tree = el.getRootNode && el.getRootNode().elementFromPoint ? el.getRootNode() : doc;
      var hit = tree.elementFromPoint(cx, cy);
      if (!hit) return false;
      if (hit !== el && !el.contains(hit)) {
        // A label over its own control (a floating label) hides nothing.
        var over = hit.closest ? hit.closest("label") : null;
        if (!over || over.control !== el) return false;
      }
    }
    return true;
  }
  // What the person does in the document, by trusted events only; noted
  // for the documents of login forms. A focus that a key or pointer press
  // makes comes in the same task as the press; a page's focus() is a
  // trusted focus too, but comes without one, or in a later task.
  // The watch of the person's acts is set through the engine's calls
  // (watchUserActs() in PageForms.cpp), so that a document that needs only
  // the watch (every new sub-frame document of the "names" mode) gets no
  // program of ours; it marks the document as acting for the task of each
  // press (__pwmActing), notes when Enter was pressed (__pwmEnterAt,
  // milliseconds as Date.now() counts them) and that the document is
  // watched (__pwmActs). Read here.
  // How long after a press of Enter a submission still counts as the
  // person's.
  var ENTER_MS = 1000;
  function actingNow(doc) { return doc.__pwmActing === 1; }
  function enterJustNow(doc) {
    return typeof doc.__pwmEnterAt === "number" && Date.now() - doc.__pwmEnterAt <= ENTER_MS;
  }
  function watchedForActs(doc) { return doc.__pwmActs === 1; }
  function label(el, tag) {
    var text = tag === "input" ? el.value : (tag === "textarea" || tag === "select" ? "" : el.textContent);
    return clean(String(text).trim().slice(0, 40));
  }
  var kinds = { input: 1, textarea: 1, button: 1, select: 1 };
  var actsAsSubmit = "input[type=image], a[href^='javascript:' i], a[role=button], "
    + "div[role=button], span[role=button]";
  // A password input keeps its role when the page shows the password (its
  // type becomes "text") if it says it takes a password; any other control
  // whose type has changed since it was found is not written.
  var passwordToken = /(^|\s)(current|new)-password(\s|$)/i;
  function passwordRole(el) {
    if (el.localName !== "input") return false;
    var type = el.type;
    if (type === "password") return true;
    if (type !== "text") return false;
    // Without "password" in any letter case the token can't be there.
    var ac = String(el.getAttribute("autocomplete") || "");
    return ac.toLowerCase().indexOf("password") >= 0 && passwordToken.test(ac);
  }
  // What names a control for the person (its labels, aria-label,
  // aria-labelledby text, placeholder), in lower case and cut short; read
  // in the extended mode for the inputs and selects of the groups only.
  // The labels that point at controls by id are gathered once per search
  // (`scan`), not looked for once per control.
  var CAPTIONED = { text: 1, email: 1, tel: 1, password: 1, checkbox: 1, radio: 1, date: 1,
    number: 1 };
  // Whether the UTF-16 unit is white space as JavaScript's \s and trim()
  // take it (WhiteSpace and LineTerminator).
  function isSpace(c) {
    return c === 32 || (c >= 9 && c <= 13) || c === 0xa0 || c === 0x1680
      || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f
      || c === 0x205f || c === 0x3000 || c === 0xfeff;
  }
  // s cut at each run of white space, as s.split(/\s+/) cuts it: with an
  // empty first or last part where s starts or ends with white space.
  function words(s) {
    var out = [], start = 0, i = 0;
    while (i < s.length) {
      if (!isSpace(s.charCodeAt(i))) { i++; continue; }
      out.push(s.slice(start, i));
      while (i < s.length && isSpace(s.charCodeAt(i))) i++;
      start = i;
    }
    out.push(s.slice(start));
    return out;
  }
  // The text with each run of white space made one space, and none at
  // either end: s.replace(/\s+/g, " ").trim().
  function collapsed(s) {
    if (s === "") return s;
    var parts = words(s), out = [];
    for (var i = 0; i < parts.length; i++) if (parts[i] !== "") out.push(parts[i]);
    return out.join(" ");
  }
  function captionPart(t) {
    return collapsed(String(t || "").slice(0, 200));
  }
  function caption(el, tag, type, scan) {
    if (!(tag === "select" || (tag === "input" && CAPTIONED[type] === 1))) return "";
    var doc = el.ownerDocument, root = el.getRootNode ? el.getRootNode() : doc;
    var parts = [];
    if (el.id && root === doc) {
      if (scan.labels === null) {
        scan.labels = Object.create(null);
        var found = doc.querySelectorAll("label[for]");
        for (var i = 0; i < found.length; i++) {
          var target = found[i].htmlFor;
          if (target && !(target in scan.labels)) scan.labels[target] = found[i].textContent;
        }
      }
      if (el.id in scan.labels) parts.push(captionPart(scan.labels[el.id]));
    }
    var around = el.parentElement ? el.parentElement.closest("label") : null;
    if (around && !around.htmlFor) parts.push(captionPart(around.textContent));
    parts.push(captionPart(el.getAttribute("aria-label")));
    var by = words(String(el.getAttribute("aria-labelledby") || "")).slice(0, 3);
    for (var b = 0; b < by.length; b++) {
      var named = by[b] && root.getElementById ? root.getElementById(by[b]) : null;
      if (named) parts.push(captionPart(named.textContent));
    }
    parts.push(captionPart(el.getAttribute("placeholder")));
    var text = parts.filter(function (p) { return p.length > 0; }).join(" ");
    return clean(text.slice(0, 80).toLowerCase());
  }
  // What a form's own id, name and action say of it ("forgot-password",
  // "/account/register"), in lower case and cut short; read in the
  // extended mode, once per group.
  function formHint(owner) {
    if (!owner || owner.localName !== "form") return "";
    var text = String(owner.getAttribute("id") || "") + " " + String(owner.getAttribute("name") || "")
      + " " + String(owner.getAttribute("action") || "");
    return clean(text.slice(0, 160).toLowerCase());
  }
  function record(el, g, extended, scan, hint) {
    var tag = String(el.localName);
    var type = tag === "input" ? el.type : (tag === "textarea" ? "textarea" : String(el.type || ""));
    if (extended && tag === "input" && (type === "password" || type === "text") && passwordRole(el))
      type = "password";
    // A link or an element that acts as a button (a page-wide form's
    // "Log in" that posts back by script) is described as a "link".
    if (kinds[tag] !== 1) type = "link";
    var typed = (tag === "input" && TYPED[type] === 1) || tag === "textarea";
    var button = tag === "button" || type === "submit" || type === "button" || type === "image"
      || type === "link";
    var vis = extended && (typed || button) ? styled(el) : true;
    return g + fieldSep + tag + fieldSep + clean(type) + fieldSep + clean(el.name) + fieldSep
      + clean(el.id) + fieldSep + clean(el.getAttribute("autocomplete") || "") + fieldSep
      + (button ? label(el, tag) : "") + fieldSep
      + (extended && !button ? caption(el, tag, type, scan) : "") + fieldSep
      + (vis ? "1" : "0") + fieldSep
      + (el.disabled ? "1" : "0") + fieldSep + (el.readOnly ? "1" : "0") + fieldSep
      + (el.__pwmSeen === 1 ? "1" : "0") + fieldSep + hint;
  }
  // Open shadow roots (web components' login forms). Only the roots that
  // hold form controls the engine has told of are known (noteRoots), and
  // only their subtrees are walked, never the whole page.
  function enclosingForm(e) {
    for (var n = e; n; n = n.parentNode || n.host || null)
      if (n.localName === "form") return n;
    return null;
  }
  // The controls below node, in tree order, through the open roots in it.
  function shadowControls(node, out) {
    for (var c = node.firstElementChild; c; c = c.nextElementSibling) {
      if (kinds[c.localName] === 1) out.push(c);
      if (c.shadowRoot) shadowControls(c.shadowRoot, out);
      shadowControls(c, out);
    }
    return out;
  }
  // Groups of the known roots' controls (by the form around them, across
  // the roots, or by root), each holding a password or e-mail input or one
  // that says it takes a user name.
  function shadowGroups(doc, groups) {
    var roots = doc.__pwmRoots, seen = [];
    for (var r = 0; r < roots.length; r++) {
      var root = roots[r];
      if (!root.host || !root.host.isConnected) continue;
      // A root inside another known root is walked with it.
      var outer = false;
      for (var h = root.host.getRootNode(); h && h.host; h = h.host.getRootNode())
        if (roots.indexOf(h) >= 0) outer = true;
      if (outer) continue;
      var controls = shadowControls(root, []);
      var byOwner = [];
      for (var i = 0; i < controls.length; i++) {
        var el = controls[i];
        if (seen.indexOf(el) >= 0) continue;
        seen.push(el);
        var owner = el.form || enclosingForm(el) || root, entry = null;
        for (var k = 0; k < byOwner.length && !entry; k++)
          if (byOwner[k].owner === owner) entry = byOwner[k];
        if (!entry) { entry = { owner: owner, list: [], wanted: false }; byOwner.push(entry); }
        entry.list.push(el);
        var type = el.type, ac = String(el.getAttribute("autocomplete") || "");
        if (el.localName === "input"
            && (type === "password" || type === "email" || ac.toLowerCase().indexOf("username") >= 0))
          entry.wanted = true;
      }
      for (var b = 0; b < byOwner.length; b++)
        if (byOwner[b].wanted) groups.push({ owner: byOwner[b].owner, hits: [], list: byOwner[b].list });
    }
  }
  return {
    describe: function (doc, extended, selector, wordSelector) {
      // What the document observer has counted of its changes so far;
      // changes still to be told of make it count again later.
      doc.__pwmDescribedAt = doc.__pwmMutations ? doc.__pwmChanges | 0 : -1;
      var hits = doc.querySelectorAll(selector);
      // Inputs named like a user name count on their own only for a step
      // without a password; a document with a password input has its
      // user-name inputs in the groups found already.
      if (extended && wordSelector) {
        var passwords = false;
        for (var p = 0; p < hits.length && !passwords; p++) passwords = hits[p].type === "password";
        if (!passwords) hits = doc.querySelectorAll(selector + ", " + wordSelector);
      }
      // Each owner (a form, or the document for controls outside forms)
      // carries its group's number for this call, in our world only.
      var groups = [], call = ++calls;
      for (var i = 0; i < hits.length; i++) {
        var el = hits[i], form = el.form;
        if (!extended && !form) continue;
        var owner = form || doc;
        if (owner.__pwmCall !== call) {
          owner.__pwmCall = call;
          owner.__pwmGroup = groups.length;
          groups.push({ owner: owner, hits: [] });
        }
        groups[owner.__pwmGroup].hits.push(el);
      }
      if (extended && doc.__pwmRoots) shadowGroups(doc, groups);
      var elements = [], records = [], labelsOfCall = { labels: null };
      for (var g = 0; g < groups.length; g++) {
        var list, hint = extended ? formHint(groups[g].owner) : "";
        if (groups[g].list) {
          list = groups[g].list;
        } else if (!extended) {
          list = groups[g].hits;
        } else if (groups[g].owner === doc) {
          list = [];
          var all = doc.querySelectorAll("input, textarea, button, select");
          for (var a = 0; a < all.length; a++) if (!all[a].form) list.push(all[a]);
        } else {
          list = [];
          var members = groups[g].owner.elements;
          for (var m = 0; m < members.length; m++)
            if (kinds[members[m].localName] === 1) list.push(members[m]);
          // Image submits are not among a form's elements, nor are links
          // and other elements that act as buttons, but they are the
          // submit controls of many a page-wide form's login.
          var images = groups[g].owner.querySelectorAll(actsAsSubmit);
          if (images.length) {
            for (var im = 0; im < images.length; im++) list.push(images[im]);
            list.sort(function (a, b) {
              return a.compareDocumentPosition(b) & 4 ? -1 : 1;
            });
          }
        }
        for (var k = 0; k < list.length; k++) {
          list[k].__pwmIn = groups[g].owner;
          elements.push(list[k]);
          records.push(record(list[k], g, extended, labelsOfCall, hint));
        }
      }
      return { text: records.join(nextSep), elements: elements };
    },
    // Calls notify(doc) when one of the elements may have become visible:
    // it gets a size, or a <details> opens.
    watch: function (elements, notify) {
      if (!elements.length) return;
      var doc = elements[0].ownerDocument, view = doc.defaultView;
      if (!view) return;
      if (!doc.__pwmObserver) {
        doc.__pwmObserver = new view.ResizeObserver(function () { notify(doc); });
        doc.addEventListener("toggle", function () { notify(doc); }, true);
        // A size is only seen at the next rendering update; a change of a
        // class, style or hidden attribute that shows a watched control is
        // seen at once. Only a control that has become visible calls back.
        doc.__pwmWatchList = [];
        doc.__pwmShown = new view.MutationObserver(function () {
          var list = doc.__pwmWatchList;
          for (var w = 0; w < list.length; w++) {
            if (list[w].isConnected && styled(list[w])) { notify(doc); return; }
          }
        });
        doc.__pwmShown.observe(doc, { attributes: true, subtree: true,
          attributeFilter: ["class", "style", "hidden", "open"] });
      }
      for (var i = 0; i < elements.length; i++) {
        if (elements[i].__pwmWatched === 1) continue;
        elements[i].__pwmWatched = 1;
        doc.__pwmObserver.observe(elements[i]);
        doc.__pwmWatchList.push(elements[i]);
      }
    },
    // Whether every one of the elements (forms or controls) was described
    // by a search of its document, each control as one of the form it is
    // in now (or of the document, outside forms); for a form, every one of
    // its controls.
    described: function (doc, elements) {
      if (!elements.length) return false;
      // A watched document (and its known roots) unchanged since its last
      // search gives the same search again, whatever the engine tells of.
      // Changes not yet told of to the observer are handed on to it as it
      // would have had them, when the task ends.
      if (doc.__pwmMutations && doc.__pwmDescribedAt === (doc.__pwmChanges | 0)) {
        var pending = doc.__pwmMutations.takeRecords();
        var roots = doc.__pwmRoots || [];
        for (var r = 0; r < roots.length; r++)
          if (roots[r].__pwmMutations) pending = pending.concat(roots[r].__pwmMutations.takeRecords());
        if (!pending.length) return true;
        var deliver = doc.__pwmOnMutations;
        Promise.resolve().then(function () { deliver(pending); });
        return false;
      }
      for (var i = 0; i < elements.length; i++) {
        var el = elements[i];
        if (!el || el.ownerDocument !== doc) return false;
        if (el.localName !== "form") {
          if (el.__pwmIn !== (el.form || doc)) return false;
          continue;
        }
        var members = el.elements, any = false;
        for (var m = 0; m < members.length; m++) {
          if (kinds[members[m].localName] !== 1) continue;
          if (members[m].__pwmIn !== el) return false;
          any = true;
        }
        if (!any) return false;
      }
      return true;
    },
    // The text helpers above, for the tests.
    words: words,
    collapsed: collapsed,
    seen: function (el) { el.__pwmSeen = 1; },
    seenAt: function (elements, positions) {
      var list = positions.split(" ");
      for (var i = 0; i < list.length; i++) {
        var el = elements[Number(list[i])];
        if (el) el.__pwmSeen = 1;
      }
    },
    unseen: function (el) { el.__pwmSeen = 0; },
    fillable: function (el, doc, type) {
      var now = el.localName === "textarea" ? "textarea" : el.type;
      if (!el.isConnected || el.ownerDocument !== doc || doc.defaultView === null) return false;
      if (now !== type && !(type === "password" && passwordRole(el))) return false;
      if (el.disabled || el.readOnly) return false;
      // The engine keeps the user-edited flag for inputs only; a textarea
      // the user has typed into differs from its default.
      return el.localName !== "textarea" || el.value === el.defaultValue;
    },
    // Whether el is read-only now; if so, calls notify(doc) once the page
    // has made it writable (sites remove the attribute as the user
    // focuses the input, against autofill).
    whenWritable: function (el, notify) {
      if (!el.readOnly || el.disabled) return false;
      if (el.__pwmWritableWatch === 1) return true;
      var doc = el.ownerDocument, view = doc.defaultView;
      if (!view) return false;
      el.__pwmWritableWatch = 1;
      var observer = new view.MutationObserver(function () {
        if (el.readOnly) return;
        observer.disconnect();
        el.__pwmWritableWatch = 0;
        notify(doc);
      });
      observer.observe(el, { attributes: true, attributeFilter: ["readonly"] });
      el.__pwmWritableObserver = observer;
      return true;
    },
    rendered: function (el) { return rendered(el); },
    // What a login form's controls show, in one call: 0 when `key` (its
    // password input, or its one input) is not rendered, 1 when it or
    // `other` (the user-name input, or null) can't plainly be seen, 2 when
    // both can. The ancestors they share are read once.
    formVisibility: function (key, other) {
      if (!styled(key)) return 0;
      var box = key.getBoundingClientRect();
      if (!(box.width > 0 && box.height > 0)) return 0;
      var seen = { nodes: [], looks: [], page: null };
      if (!plainlyVisible(key, seen, box)) return 1;
      if (other && other !== key && !plainlyVisible(other, seen, null)) return 1;
      return 2;
    },
    // The k-th of a form's text fields as the submission lists them (the
    // filter of text-fields.js), or null.
    textField: function (form, k) {
      var kinds = { text: 1, password: 1, email: 1, search: 1, tel: 1, url: 1, number: 1 };
      var elements = form.elements, n = 0;
      for (var i = 0; i < elements.length; i++) {
        var e = elements[i];
        if (!(e instanceof HTMLInputElement) || kinds[e.type] !== 1) continue;
        if (n++ === k) return e;
      }
      return null;
    },
    // Whether a submission comes from the person as far as `el` (the
    // password control) tells: it does not have the focus (the person
    // clicked elsewhere), or the person pressed Enter just now. A page's
    // script that submits while the person is still typing does neither.
    startedByUser: function (el) {
      var doc = el.ownerDocument;
      if (!doc || !watchedForActs(doc)) return true; // not watched: can't tell
      var root = el.getRootNode ? el.getRootNode() : doc;
      var active = root && "activeElement" in root ? root.activeElement : doc.activeElement;
      return active !== el || enterJustNow(doc);
    },
    // Calls notify(id) when the person focuses one of the elements: a
    // trusted focus in the task of a trusted key or pointer press (a click,
    // a tap or the keyboard).
    armFocusFill: function (elements, id, notify) {
      for (var i = 0; i < elements.length; i++) {
        var el = elements[i];
        if (!el) continue;
        el.__pwmFocusFill = id;
        if (el.__pwmFocusListener === 1) continue;
        el.__pwmFocusListener = 1;
        el.addEventListener("focus", function (ev) {
          var target = ev.currentTarget;
          if (!ev.isTrusted || !actingNow(target.ownerDocument)) return;
          if (typeof target.__pwmFocusFill === "number") notify(target.__pwmFocusFill);
        }, true);
      }
    },
    fillTextarea: function (el, value) {
      el.value = value;
      el.dispatchEvent(new Event("input", { bubbles: true }));
      el.dispatchEvent(new Event("change", { bubbles: true }));
    }
  };
})();
