// SPDX-License-Identifier: LGPL-2.1-or-later
// The watchers and the description of a group, defined once per document in
// our world. `notify(group, reason)` calls back into the module (onNotify in
// SignInCapture.cpp). A password's
// text never leaves this world: describe() tells only whether it is empty
// and which earlier password input holds the same text.
(function (notify) {
  function isTextInput(e) {
    if (!e) return false;
    var t = e.localName;
    if (t === "textarea") return true;
    if (t !== "input") return false;
    var y = e.type;
    return y === "text" || y === "email" || y === "tel" || y === "url" || y === "search" || y === "password";
  }
  // A password input keeps its role when the page shows the password (its
  // type becomes "text"): once typed into as one, or when it says it takes
  // a password.
  function isPassword(e) {
    if (!e || e.localName !== "input") return false;
    if (e.type === "password") return true;
    return e.type === "text" && (e.__pwmWasPassword === 1
      || /(^|\s)(current|new)-password(\s|$)/i.test(String(e.getAttribute("autocomplete") || "")));
  }
  // What names a control for the person: its labels, aria-label,
  // aria-labelledby text and placeholder, in lower case and cut short.
  var CAPTIONED = { text: 1, email: 1, tel: 1, password: 1, checkbox: 1, radio: 1, date: 1,
    number: 1 };
  function captionPart(t) {
    return String(t || "").slice(0, 200).replace(/\s+/g, " ").trim();
  }
  function caption(e) {
    var tag = e.localName;
    if (!(tag === "select" || (tag === "input" && CAPTIONED[e.type] === 1))) return "";
    var parts = [], labels = e.labels || [];
    for (var i = 0; i < labels.length && i < 3; i++) parts.push(captionPart(labels[i].textContent));
    parts.push(captionPart(e.getAttribute("aria-label")));
    var root = e.getRootNode ? e.getRootNode() : document;
    var by = String(e.getAttribute("aria-labelledby") || "").split(/\s+/).slice(0, 3);
    for (var b = 0; b < by.length; b++) {
      var named = by[b] && root.getElementById ? root.getElementById(by[b]) : null;
      if (named) parts.push(captionPart(named.textContent));
    }
    parts.push(captionPart(e.getAttribute("placeholder")));
    var text = parts.filter(function (p) { return p.length > 0; }).join(" ");
    return text.slice(0, 80).toLowerCase();
  }
  // A text input that may show a password: its name, id or caption holds a
  // word for one, in any of the languages the rules know (more words than
  // they take; the rules decide). Its text is kept here as a password's.
  var passwordWord = new RegExp("pass|pwd|pword|kennwort|mot.?de.?passe|mdp|contrase|senha|"
    + "parol|wachtwoord|has[lł]o|sifre|şifre|пароль|密码|密碼|パスワード|비밀번호", "i");
  function secret(e) {
    if (isPassword(e)) return true;
    if (!e || e.localName !== "input" || e.type !== "text") return false;
    return passwordWord.test(String(e.getAttribute("name") || "") + " " + e.id + " " + caption(e));
  }
  // The element an event began at, inside a shadow root too (the event's
  // target at the document is then the root's host).
  function origin(ev) {
    var path = ev.composedPath ? ev.composedPath() : null;
    return path && path.length ? path[0] : ev.target;
  }
  // The tree that holds the controls outside forms: the document, or the
  // shadow root of a web component.
  function treeOf(e) {
    var root = e.getRootNode ? e.getRootNode() : null;
    return root && root.querySelectorAll && root !== e ? root : document;
  }
  function isControl(e) {
    var t = e.localName;
    return t === "input" || t === "textarea" || t === "select" || t === "button";
  }
  // The form around an element, across the shadow roots it sits in (a
  // component's input is no control of the form its host is in).
  function enclosingForm(e) {
    for (var n = e; n; n = n.parentNode || n.host || null)
      if (n.localName === "form") return n;
    return null;
  }
  // In tree order, the controls below `node` that belong to `form` (or to
  // no form, when form is null), through the open shadow roots on the way;
  // in a shadow root, controls of no form count as the form's.
  function collect(node, form, inShadow, out) {
    for (var c = node.firstElementChild; c; c = c.nextElementSibling) {
      if (isControl(c) && (c.form === form || (inShadow && !c.form))) out.push(c);
      if (c.shadowRoot) collect(c.shadowRoot, form, true, out);
      collect(c, form, inShadow, out);
    }
    return out;
  }
  function formGroup(form) {
    var out = [], all = form.elements, shadowed = false;
    for (var i = 0; i < all.length; i++) out.push(all[i]);
    // Only a form with components in it needs the walk.
    var hosts = form.querySelectorAll("*");
    for (var k = 0; k < hosts.length && !shadowed; k++) if (hosts[k].shadowRoot) shadowed = true;
    return shadowed ? collect(form, form, false, []) : out;
  }
  function groupOf(e) {
    if (e.form) return formGroup(e.form);
    var tree = treeOf(e);
    if (tree !== document) {
      var f = enclosingForm(e);
      return f ? formGroup(f) : collect(document, null, false, []);
    }
    var all = document.querySelectorAll("input, textarea, select, button");
    var out = [];
    for (var i = 0; i < all.length; i++) {
      if (all[i].form) continue;
      out.push(all[i]);
    }
    return out;
  }
  function visible(e) {
    if (!e.isConnected || !e.getClientRects().length) return false;
    var s = getComputedStyle(e);
    return s.visibility !== "hidden" && s.display !== "none";
  }
  function report(group, reason) { try { notify(group, reason); } catch (e) { } }
  var typed = null, typedPassword = null, passwordGroup = null, observer = null;
  function watchRemoval() {
    if (observer) return;
    observer = new MutationObserver(function () {
      if (typedPassword && !typedPassword.isConnected) {
        var g = passwordGroup;
        typedPassword = null;
        observer.disconnect();
        observer = null;
        report(g, "removed");
      }
    });
    observer.observe(document, { childList: true, subtree: true });
    var tree = treeOf(typedPassword);
    if (tree !== document) observer.observe(tree, { childList: true, subtree: true });
  }
  // Only the user's own typing counts. The group of a password input is
  // taken when the user starts typing into it, so it is still known once
  // the input has left the document.
  document.addEventListener("input", function (ev) {
    var t = origin(ev);
    if (!ev.isTrusted || !isTextInput(t)) return;
    typed = t;
    if (t.type === "password") t.__pwmWasPassword = 1;
    if (typedPassword !== t && secret(t)) {
      typedPassword = t;
      passwordGroup = groupOf(t);
      watchRemoval();
    }
  }, true);
  function typedGroup() {
    if (typed && typed.isConnected) return groupOf(typed);
    return passwordGroup;
  }
  // Words of a control that signs in or moves a sign-in on, in English and
  // the major languages.
  var signInWords = new RegExp("log[\\s_-]?in|sign[\\s_-]?in|continue|next|submit|\\bgo\\b|^\\s*ok\\s*$|"
    + "weiter|anmelden|einloggen|connexion|se connecter|s'identifier|iniciar sesi|acceder|"
    + "ingresar|accedi|entrar|acessar|inloggen|aanmelden|zaloguj|giriş|oturum aç|войти|вход|"
    + "ログイン|サインイン|登录|登入|登陆|登錄|로그인", "i");
  function signInButton(b) {
    var t = b.localName === "input" || b.localName === "button" ? b.type : "";
    if (t === "submit" || t === "image") return true;
    var label = (b.localName === "input" ? b.value : b.textContent) + " " +
      (b.getAttribute("aria-label") || "") + " " + (b.id || "") + " " + (b.getAttribute("name") || "");
    return signInWords.test(label);
  }
  document.addEventListener("click", function (ev) {
    if (!typed) return;
    var target = origin(ev);
    var b = target && target.closest ? target.closest("button, input, [role=button], a") : null;
    if (!b || (b.localName === "input" && isTextInput(b)) || !signInButton(b)) return;
    if ((b.form || enclosingForm(b)) !== (typed.form || enclosingForm(typed))) return;
    var g = typedGroup();
    if (g) report(g, "click");
  }, true);
  document.addEventListener("keydown", function (ev) {
    var t = origin(ev);
    if (!ev.isTrusted || ev.key !== "Enter" || !isTextInput(t) || t.localName === "textarea" || !typed) return;
    report(groupOf(t), "enter");
  }, true);
  window.addEventListener("pagehide", function () {
    if (typedPassword) report(typedPassword.isConnected ? groupOf(typedPassword) : passwordGroup, "pagehide");
  }, true);
  return {
    formGroup: formGroup,
    describe: function (list) {
      var out = [], texts = [];
      for (var i = 0; i < list.length; i++) {
        var e = list[i], tag = String(e.localName || "");
        var d = {
          tag: tag,
          type: tag === "input" ? (isPassword(e) ? "password" : String(e.type || "text")) : tag,
          name: String(e.getAttribute("name") || ""),
          id: String(e.id || ""),
          autocomplete: String(e.getAttribute("autocomplete") || ""),
          visible: visible(e),
          disabled: !!e.disabled,
          readOnly: !!e.readOnly,
          caption: caption(e),
          withheld: false,
          same: -1,
          value: ""
        };
        var v = tag === "input" || tag === "textarea" ? String(e.value) : "";
        d.empty = v.length === 0;
        if (secret(e)) {
          d.withheld = !isPassword(e);
          if (v.length) {
            for (var k = 0; k < texts.length; k++) if (texts[k][0] === v) { d.same = texts[k][1]; break; }
            if (d.same < 0) texts.push([v, i]);
          }
        } else {
          d.value = v;
        }
        out.push(d);
      }
      return out;
    },
    documentAddress: function () { return String(document.URL); }
  };
})
