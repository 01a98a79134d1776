#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
# What the plain type rule would do on the fixtures of this folder, for
# comparison with the extended mode's figures (RealSiteFillTest): every
# input[type=password] gets the password and the text input before it (text,
# email, tel or no type, in the same form or, outside forms, in the document)
# the user name; nothing is looked at but the markup as served, so style and
# scripts count for nothing. A page is filled exactly when the inputs the rule
# writes are exactly its data-pwm-fill ones, each in its role; a page marked
# pwm-fill "no" is touched when the rule writes anything. Pages whose login
# only a script builds and marks (pwm-late, custom elements) are counted
# apart, not judged.
#   tests/sites/plain_type_rule.py [folder]
import html.parser
import pathlib
import sys

TEXT_TYPES = {"", "text", "email", "tel"}


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.inputs = []  # (form number or -1, type, data-pwm-fill)
        self.meta = {}
        self.form = -1
        self.forms = 0

    def handle_starttag(self, tag, attrs):
        a = dict((k, v or "") for k, v in attrs)
        if tag == "meta" and a.get("name", "").startswith("pwm-"):
            self.meta[a["name"]] = a.get("content", "")
        elif tag == "form":
            self.form = self.forms
            self.forms += 1
        elif tag == "input":
            self.inputs.append((self.form, a.get("type", "").lower(), a.get("data-pwm-fill", "")))

    def handle_endtag(self, tag):
        if tag == "form":
            self.form = -1


def plain_rule(inputs):
    written = {}
    for k, (form, type_, _) in enumerate(inputs):
        if type_ != "password":
            continue
        written[k] = "password"
        for j in range(k - 1, -1, -1):
            if inputs[j][0] != form:
                continue
            if inputs[j][1] in TEXT_TYPES:
                written.setdefault(j, "username")
                break
    return written


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent)
    fill_yes = exact = fill_no = touched = scripted = 0
    for path in sorted(folder.glob("*.html")):
        if path.name.count(".") > 1:
            continue  # a later step or a frame of another fixture
        page = Page()
        page.feed(path.read_text(encoding="utf-8"))
        wanted = page.meta.get("pwm-fill")
        if wanted not in ("yes", "no"):
            continue
        written = plain_rule(page.inputs)
        marked = {k: f for k, (_, _, f) in enumerate(page.inputs) if f}
        if wanted == "yes" and not marked:
            # No marker in the markup: a script builds the login and marks
            # it, which markup alone cannot judge.
            scripted += 1
            verdict = "not judged (built by script)"
        elif wanted == "yes":
            fill_yes += 1
            ok = written == marked
            exact += ok
            verdict = "filled exactly" if ok else "missed"
        else:
            fill_no += 1
            touched += bool(written)
            verdict = "touched" if written else "untouched"
        print(f"plain-type {path.name:52} {page.meta.get('pwm-kind', ''):15} {verdict}")
    print(f"plain-type: filled exactly {exact} of {fill_yes} pages that should be filled; "
          f"touched {touched} of {fill_no} pages that must stay untouched; "
          f"{scripted} pages built by script not judged")


if __name__ == "__main__":
    main()
