#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
# A Python browser as the README's Integration section tells an author to
# write it, through PyGObject on the installed typelib: it signs in on a page
# served on 127.0.0.1, typing through the web view, accepts the save prompt,
# loads the page again and waits until the extension has filled the form
# with the saved login. The WebKitGTK API (4.0, 4.1 or 6.0) is the argument.
import sys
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

PAGE = (b"<!DOCTYPE html><form action=/login method=post>"
        b"<input id=user name=username><input id=pass type=password name=password>"
        b"<button id=go>Sign in</button></form>")
# What a sign-in that worked shows: a page without the login form, after
# which the browser side asks to save.
WELCOME = b"<!DOCTYPE html><p>Welcome"


class Site(BaseHTTPRequestHandler):
    def do_GET(self):
        self.reply(PAGE)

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
loop = GLib.MainLoop()
state = {"step": 0}  # 0 first load, 1 typing, 2 signed in, 3 saved, 4 filled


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
    elif state["step"] == 3 and text == "alice|correct horse":
        state["step"] = 4
        loop.quit()


def on_load_changed(view, event):
    if event == WebKit.LoadEvent.FINISHED and state["step"] == 0:
        state["step"] = 1
        run_script("user.focus(); 'user'", on_script)


def check_filled():
    run_script("user.value + '|' + pass.value", on_script)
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
view.load_uri(uri)
GLib.timeout_add_seconds(30, loop.quit)
loop.run()
manager.detach(view)
server.shutdown()
if state["step"] != 4:
    print("browser: stopped at step %d of 4" % state["step"], file=sys.stderr)
    sys.exit(1)
print("browser: signed in, saved the login and saw the form filled")
