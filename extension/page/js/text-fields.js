// SPDX-License-Identifier: LGPL-2.1-or-later
// The text fields of a form as WebKit's 4.x submission arrays list them:
// every input among the form's controls whose type property is text,
// password, email, search, tel, url or number (an unsupported type reads as
// "text"), disabled ones included, in the form's order. Returns
// [address, name0, value0, name1, value1, ...].
(function (form) {
  var kinds = { text: 1, password: 1, email: 1, search: 1, tel: 1, url: 1, number: 1 };
  var out = [String(form.ownerDocument.URL)];
  var elements = form.elements;
  for (var i = 0; i < elements.length; i++) {
    var e = elements[i];
    if (!(e instanceof HTMLInputElement) || kinds[e.type] !== 1) continue;
    out.push(String(e.name), String(e.value));
  }
  return out;
})
