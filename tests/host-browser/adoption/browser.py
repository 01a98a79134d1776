#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
# A Python browser as the README's Integration section tells an author to
# write it, through PyGObject on the installed typelib: it signs in on a page
# served on 127.0.0.1, typing through the web view, accepts the save prompt,
# loads the page again and waits until the extension has filled the form
# with the saved login. With GTK 3 it then answers the account list and the
# password offer as a browser with its own UI would: it imports a second
# account, clicks into the user name, keeps the list until clicking into the
# password withdraws it, picks the second account of the password's list and
# sees the form filled with it; on a sign-up page it takes the offered
# password and sees both new-password controls filled. (GTK 4 can't
# synthesize the click that the list waits for.) The WebKitGTK API (4.0, 4.1
# or 6.0) is the argument.
import os
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import gi

api = sys.argv[1] if len(sys.argv) > 1 else "4.0"
gi.require_version("PwManager", api)
if api == "6.0":
    gi.require_version("Gtk", "4.0")
    gi.require_version("WebKit", "6.0")
    from gi.repository import WebKit
else:
    gi.require_version("Gtk", "3.0")
    gi.require_version("WebKit2", api)
    from gi.repository import WebKit2 as WebKit
from gi.repository import GLib, Gtk, PwManager
if api != "6.0":
    from gi.repository import Gdk

PAGE = (b"<!DOCTYPE html><form action=/login method=post>"
        b"<input id=user name=username><input id=pass type=password name=password>"
        b"<button id=go>Sign in</button></form>")
# What a sign-in that worked shows: a page without the login form, after
# which the browser side asks to save.
WELCOME = b"<!DOCTYPE html><p>Welcome"
SIGNUP = (b"<!DOCTYPE html><form action=/signup method=post>"
          b"<input id=who name=username autocomplete=username>"
          b"<input id=newpw type=password autocomplete=new-password>"
          b"<input id=again type=password autocomplete=new-password>"
          b"<button>Create account</button></form>")


class Site(BaseHTTPRequestHandler):
    def do_GET(self):
        self.reply(SIGNUP if self.path == "/signup" else PAGE)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.reply(WELCOME)

    def reply(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Site)
threading.Thread(target=server.serve_forever, daemon=True).start()
uri = "http://127.0.0.1:%d/login" % server.server_address[1]
signup_uri = "http://127.0.0.1:%d/signup" % server.server_address[1]
loop = GLib.MainLoop()
# 0 first load, 1 typing, 2 signed in, 3 saved, 4 filled; with GTK 3: 5 two
# accounts stored, 6 one picked, 7 sign-up page, 8 offer taken, 9 its
# password filled
state = {"step": 0, "answer": None, "held": None, "withdrawn": False}
LAST_STEP = 4 if api == "6.0" else 9
PASSWORDS = {"alice": "correct horse", "bob": "battery staple"}


def run_script(script, done=None):
    view.evaluate_javascript(script, -1, None, None, None, done, None)


def on_script(view, result, data):
    value = view.evaluate_javascript_finish(result)
    text = value.to_string() if value else None
    if state["step"] == 1 and text == "user":
        view.execute_editing_command_with_argument("InsertText", "alice")
        run_script("pass.focus(); 'pass'", on_script)
    elif state["step"] == 1 and text == "pass":
        view.execute_editing_command_with_argument("InsertText", "correct horse")
        state["step"] = 2
        run_script("go.focus(); go.click(); 'sent'")
    elif ((state["step"] == 3 and text == "alice|correct horse")
          or (state["step"] == 6 and text == state.get("picked"))
          or (state["step"] == 8 and text == str(state.get("offered")))):
        state["step"] += 1
        if state["step"] == LAST_STEP:
            loop.quit()
        elif state["step"] == 4:
            import_second_account()
        elif state["step"] == 7:
            view.load_uri(signup_uri)


def click_into(element):
    """A click as a person makes it, at the middle of the element: the
    extension offers the list only on the user's own focus."""
    def on_rect(view, result, data):
        x, y = (float(v) for v in view.evaluate_javascript_finish(result).to_string().split())
        window = view.get_window()
        view.grab_focus()
        seat = window.get_display().get_default_seat()
        for kind in (Gdk.EventType.BUTTON_PRESS, Gdk.EventType.BUTTON_RELEASE):
            event = Gdk.Event.new(kind)
            event.button.window = window
            event.button.time = Gdk.CURRENT_TIME
            event.button.x, event.button.y = x, y
            event.button.button = 1
            if kind == Gdk.EventType.BUTTON_RELEASE:
                event.button.state = Gdk.ModifierType.BUTTON1_MASK
            event.set_device(seat.get_pointer())
            event.button.x_root, event.button.y_root = window.get_root_coords(int(x), int(y))
            Gtk.main_do_event(event)
    run_script("(() => { const b = %s.getBoundingClientRect();"
               " return (b.left + b.width / 2) + ' ' + (b.top + b.height / 2); })()" % element,
               on_rect)


def import_second_account():
    fd, path = tempfile.mkstemp(suffix=".csv")
    with os.fdopen(fd, "w") as f:
        f.write("url,username,password\r\n%s,bob,%s\r\n" % (uri, PASSWORDS["bob"]))

    def on_imported(manager, result, data):
        os.unlink(path)
        ok, imported = manager.import_finish(result)
        if not ok or imported != 1:
            print("browser: the second account was not imported", file=sys.stderr)
            loop.quit()
            return
        state["step"] = 5
        # Emptied first, so that only the pick can fill the form again.
        run_script("user.value = pass.value = ''")
        click_into("user")
    manager.import_async(path, None, on_imported, None)


def answer():
    """The browser's own list and offer: it keeps what it was given, as it
    would while the user looks, and answers from the main loop."""
    given, state["answer"] = state["answer"], None
    try:
        if isinstance(given, PwManager.AccountsRequest):
            names = given.get_usernames()
            if len(names) >= 2:
                state["picked"] = "%s|%s" % (names[1], PASSWORDS[names[1]])
                given.pick(names[1])
                state["step"] = 6
        else:
            state["offered"] = len(given.get_password())
            given.take()
            state["step"] = 8
    except GLib.Error as error:
        print("browser:", error.message, file=sys.stderr)
        loop.quit()
    return GLib.SOURCE_REMOVE


def on_withdrawn(request):
    state["withdrawn"] = request.get_decided()
    state["held"] = None


def on_accounts_requested(manager, view, request):
    if state["step"] == 5 and not state["held"] and not state["withdrawn"]:
        state["held"] = request
        request.connect("withdrawn", on_withdrawn)
        click_into("pass")
        return True
    if state["step"] != 5 or not state["withdrawn"] or state["answer"]:
        return False
    state["answer"] = request
    GLib.idle_add(answer)
    return True


def on_password_offered(manager, view, offer):
    if state["step"] != 7 or state["answer"]:
        return False
    state["answer"] = offer
    GLib.idle_add(answer)
    return True


def on_load_changed(view, event):
    if event == WebKit.LoadEvent.FINISHED and state["step"] == 0:
        state["step"] = 1
        run_script("user.focus(); 'user'", on_script)
    elif event == WebKit.LoadEvent.FINISHED and state["step"] == 7:
        click_into("newpw")


def check_filled():
    if state["step"] in (3, 6):
        run_script("user.value + '|' + pass.value", on_script)
    elif state["step"] == 8:
        run_script("newpw.value === again.value ? String(newpw.value.length) : 'differ'",
                   on_script)
    return GLib.SOURCE_CONTINUE


def on_saved(request, result, data):
    try:
        request.save_finish(result)
    except GLib.Error as error:
        print("browser: the login was not saved:", error.message, file=sys.stderr)
        loop.quit()
        return
    state["step"] = 3
    view.load_uri(uri)
    GLib.timeout_add(100, check_filled)


# README: Python
manager = PwManager.Manager.new(None)  # GLib.Error when the store can't be opened
context = WebKit.WebContext.new()
manager.set_up_web_context(context, None, PwManager.FormDetection.EXTENDED)


def on_save_requested(manager, view, request):
    # Keep the request while asking the user; then request.save_async(),
    # request.never_for_site() or request.dismiss().
    request.save_async(None, on_saved, None)
    return True


manager.connect("save-requested", on_save_requested)
view = WebKit.WebView(web_context=context)  # for every web view:
manager.attach(view)
# README: end

if api == "6.0":
    window = Gtk.Window()
    window.set_child(view)
    window.present()
else:
    window = Gtk.Window()
    window.add(view)
    window.show_all()
view.connect("load-changed", on_load_changed)
manager.connect("accounts-requested", on_accounts_requested)
manager.connect("password-offered", on_password_offered)
view.load_uri(uri)
GLib.timeout_add_seconds(30, loop.quit)
loop.run()
manager.detach(view)
server.shutdown()
if state["step"] != LAST_STEP:
    print("browser: stopped at step %d of %d" % (state["step"], LAST_STEP), file=sys.stderr)
    sys.exit(1)
print("browser: signed in, saved the login and saw the form filled"
      + ("; picked the second account and took the offered password" if LAST_STEP > 4 else ""))
