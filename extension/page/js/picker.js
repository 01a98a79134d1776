// SPDX-License-Identifier: LGPL-2.1-or-later
// The popup's watchers, defined once in each context of our world where a
// document is watched. They tell our side of the user's own acts on an
// input (a trusted focus during the user's activation, Down, typing, the
// focus leaving), with the input itself; they read nothing else of the
// page, and nothing we write passes through them.
var __pwmPicker = (function () {
  var installed = new WeakSet();
  var numbers = new WeakMap();
  function isInput(el) {
    return !!el && el.localName === "input";
  }
  // A focus the page's script gives (element.focus() from a timer) is
  // trusted too; only one during the user's own act counts.
  function byTheUser(doc) {
    var view = doc.defaultView;
    var activation = view && view.navigator && view.navigator.userActivation;
    return !activation || activation.isActive;
  }
  function install(doc, notify) {
    if (!doc || installed.has(doc)) return;
    installed.add(doc);
    doc.addEventListener("focusin", function (e) {
      if (e.isTrusted && isInput(e.target) && byTheUser(doc)) notify(e.target, "focus");
    }, true);
    doc.addEventListener("focusout", function (e) {
      if (e.isTrusted && isInput(e.target)) notify(e.target, "blur");
    }, true);
    doc.addEventListener("keydown", function (e) {
      if (e.isTrusted && isInput(e.target) && e.key === "ArrowDown" && !e.altKey && !e.ctrlKey && !e.metaKey)
        notify(e.target, "down");
    }, true);
    doc.addEventListener("input", function (e) {
      if (e.isTrusted && isInput(e.target)) notify(e.target, "input");
    }, true);
  }
  // The input's rectangle in CSS pixels of the page's viewport: each
  // same-origin frame's place (with its border) is added.
  function rect(el) {
    var box = el.getBoundingClientRect();
    var x = box.left, y = box.top;
    try {
      var view = el.ownerDocument.defaultView;
      while (view && view.frameElement) {
        var frame = view.frameElement;
        var outer = frame.getBoundingClientRect();
        x += outer.left + frame.clientLeft;
        y += outer.top + frame.clientTop;
        view = frame.ownerDocument.defaultView;
      }
    } catch (e) {}
    return [x, y, box.width, box.height];
  }
  // What the offer follows, for a new-password input.
  function requirements(el) {
    return [el.getAttribute("passwordrules") || "", el.minLength, el.maxLength, el.getAttribute("pattern") || ""];
  }
  function number(el, next) {
    var n = numbers.get(el);
    if (n === undefined) {
      n = next;
      numbers.set(el, n);
    }
    return n;
  }
  function indexIn(list, el) {
    for (var i = 0; i < list.length; i++) if (list[i] === el) return i;
    return -1;
  }
  // Whether a pick may write the input: still in its document, of its type,
  // neither disabled nor read-only. What the user typed there (a part of a
  // user name, to filter the list) is written over: the user chose.
  function writable(el, doc, type) {
    return el.isConnected && el.ownerDocument === doc && el.type === type && !el.disabled && !el.readOnly;
  }
  function doc(el) {
    return el.ownerDocument;
  }
  function value(el) {
    return typeof el.value === "string" ? el.value : "";
  }
  return { install: install, rect: rect, requirements: requirements, number: number, indexIn: indexIn,
    writable: writable, doc: doc, value: value };
})();
