#!/usr/bin/env python3
"""Drives the real browsers headless, each in a fresh profile of its own.

firefox PROFILE BOOKMARKS_HTML [SNAPSHOT_DIR [COMMAND]]
    Firefox imports BOOKMARKS_HTML at its first start (bookmarks.html in the profile and
    browser.places.importBookmarksHTML), then quits through Marionette, so that it writes
    its own export (browser.bookmarks.autoExportHTML) over PROFILE/bookmarks.html and
    checkpoints places.sqlite. With SNAPSHOT_DIR, places.sqlite and its -wal are copied
    there while Firefox still runs, and then COMMAND (a shell command) is run.

chromium USER_DATA_DIR BOOKMARKS_HTML
    Chromium makes the bookmarks of BOOKMARKS_HTML through its bookmarks API (the page
    chrome://bookmarks, driven over --remote-debugging-pipe) and quits, leaving
    USER_DATA_DIR/Default/Bookmarks. Headless Chromium has no way to import an HTML file
    itself: its first-run import is named only by the system's initial preferences, and
    its import dialog needs a file chooser.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import time

TIMEOUT = 25  # seconds for each browser run (a round trip runs two)


def fail(text):
    sys.stderr.write("drive.py: " + text + "\n")
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- Firefox, through Marionette ("LENGTH:JSON" messages over TCP) ---

class Marionette:
    def __init__(self, port, deadline):
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                if time.time() > deadline:
                    fail("Firefox's Marionette did not answer on port %d" % port)
                time.sleep(0.2)
        self.sock.settimeout(max(1, deadline - time.time()))
        self.buffer = b""
        self.next_id = 1
        self.read()  # the greeting

    def read(self):
        while b":" not in self.buffer:
            self.fill()
        head, _, rest = self.buffer.partition(b":")
        length = int(head)
        self.buffer = rest
        while len(self.buffer) < length:
            self.fill()
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return json.loads(body)

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("Marionette closed the connection")
        self.buffer += data

    def call(self, command, params):
        message_id = self.next_id
        self.next_id += 1
        body = json.dumps([0, message_id, command, params]).encode()
        self.sock.sendall(str(len(body)).encode() + b":" + body)
        while True:
            reply = self.read()
            if reply[0] == 1 and reply[1] == message_id:
                if reply[2]:
                    fail("%s: %s" % (command, reply[2]))
                return reply[3]


# Resolves once the first start's bookmark import has run (or failed: Firefox logs why).
WAIT_FOR_PLACES = """
const done = arguments[arguments.length - 1];
let startup = null;
for (const url of ["moz-src:///browser/components/places/PlacesBrowserStartup.sys.mjs",
                   "resource:///modules/PlacesBrowserStartup.sys.mjs"]) {
  try { startup = ChromeUtils.importESModule(url).PlacesBrowserStartup; break; } catch (e) {}
}
if (startup && startup._placesBrowserInitComplete) { done(true); return; }
Services.obs.addObserver(function seen() {
  Services.obs.removeObserver(seen, "places-browser-init-complete");
  done(true);
}, "places-browser-init-complete");
"""


def firefox(profile, source, snapshot=None, during=None):
    os.makedirs(profile, exist_ok=True)
    shutil.copyfile(source, os.path.join(profile, "bookmarks.html"))
    port = free_port()
    prefs = {
        "browser.places.importBookmarksHTML": True,
        "browser.bookmarks.autoExportHTML": True,
        # No 10 MiB preallocation, so that the files stay small.
        "places.database.growthIncrementKiB": 0,
        "marionette.port": port,
        "browser.shell.checkDefaultBrowser": False,
        "browser.aboutwelcome.enabled": False,
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "app.update.disabledForTesting": True,
        "browser.startup.homepage_override.mstone": "ignore",
    }
    with open(os.path.join(profile, "user.js"), "w") as out:
        for key, value in prefs.items():
            out.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
    binary = os.environ.get("FIREFOX", "firefox-esr")
    log = open(os.path.join(profile, "..", os.path.basename(profile) + ".log"), "wb")
    proc = subprocess.Popen([binary, "--headless", "--marionette", "-remote-allow-system-access",
                             "-no-remote", "-profile",
                             profile, "about:blank"], stdout=log, stderr=log,
                            stdin=subprocess.DEVNULL)
    deadline = time.time() + TIMEOUT
    try:
        client = Marionette(port, deadline)
        client.call("WebDriver:NewSession", {})
        client.call("Marionette:SetContext", {"value": "chrome"})
        client.call("WebDriver:ExecuteAsyncScript",
                    {"script": WAIT_FOR_PLACES, "args": [], "scriptTimeout": TIMEOUT * 1000})
        if snapshot:
            os.makedirs(snapshot, exist_ok=True)
            for name in ("places.sqlite", "places.sqlite-wal"):
                if os.path.exists(os.path.join(profile, name)):
                    shutil.copyfile(os.path.join(profile, name), os.path.join(snapshot, name))
        if during:
            subprocess.run(["bash", "-c", during], check=False, timeout=TIMEOUT)
        try:
            client.call("Marionette:Quit", {"flags": ["eAttemptQuit"]})
        except (EOFError, OSError):
            pass  # it may close the connection before it answers
        proc.wait(timeout=max(1, deadline - time.time()))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
            sys.stderr.write("drive.py: Firefox killed\n")
    if proc.returncode != 0:
        fail("Firefox ended with status %d" % proc.returncode)


# --- Chromium, through the DevTools protocol on --remote-debugging-pipe ---

class DevTools:
    def __init__(self, to_browser, from_browser):
        self.out = to_browser
        self.inp = from_browser
        self.buffer = b""
        self.next_id = 1

    def call(self, method, params=None, session=None):
        message_id = self.next_id
        self.next_id += 1
        message = {"id": message_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                data = os.read(self.inp, 65536)
                if not data:
                    fail("Chromium closed the DevTools pipe during " + method)
                self.buffer += data
            body, _, self.buffer = self.buffer.partition(b"\0")
            reply = json.loads(body)
            if reply.get("id") == message_id:
                if "error" in reply:
                    fail("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})


# The bookmark HTML read by the browser's own HTML parser (in a blank page: the bookmark
# manager's page refuses DOMParser) as a tree of {title, url} and {title, children, bar}.
READ_TREE = """
((text) => {
  const doc = new DOMParser().parseFromString(text, "text/html");
  function walk(list) {
    const out = [];
    for (const dt of list.children) {
      if (dt.tagName !== "DT") continue;
      const heading = dt.querySelector(":scope > h3"), link = dt.querySelector(":scope > a");
      if (heading) {
        const sub = dt.querySelector(":scope > dl");
        out.push({title: heading.textContent, children: sub ? walk(sub) : [],
                  bar: heading.hasAttribute("personal_toolbar_folder")});
      } else if (link) {
        out.push({title: link.textContent, url: link.getAttribute("href")});
      }
    }
    return out;
  }
  return walk(doc.querySelector("dl"));
})
"""

# Makes the tree through chrome.bookmarks as Chromium's importer lays it out: the folder
# marked PERSONAL_TOOLBAR_FOLDER is the bookmarks bar, everything else "Other bookmarks".
MAKE_BOOKMARKS = """
(async (tree) => {
  const roots = (await chrome.bookmarks.getTree())[0].children;
  const bar = roots[0].id, other = roots[1].id;
  let made = 0;
  async function make(items, parent) {
    for (const item of items) {
      if (item.bar) { await make(item.children, bar); continue; }
      const node = await chrome.bookmarks.create(item.children
          ? {parentId: parent, title: item.title} : {parentId: parent, title: item.title, url: item.url});
      ++made;
      if (item.children) await make(item.children, node.id);
    }
  }
  await make(tree, other);
  return made;
})
"""


def evaluate(tools, session, expression):
    result = tools.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                             "returnByValue": True}, session)
    if "exceptionDetails" in result:
        fail("script: " + json.dumps(result["exceptionDetails"])[:400])
    return result["result"].get("value")


def open_page(tools, url):
    target = tools.call("Target.createTarget", {"url": url})["targetId"]
    return tools.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]


def chromium(user_data, source):
    os.makedirs(user_data, exist_ok=True)
    with open(source, encoding="utf-8") as f:
        text = f.read()
    binary = os.environ.get("CHROMIUM", "chromium")
    to_browser_r, to_browser_w = os.pipe()
    from_browser_r, from_browser_w = os.pipe()
    log = open(user_data.rstrip("/") + ".log", "wb")

    def fds():
        os.dup2(to_browser_r, 3)
        os.dup2(from_browser_w, 4)

    proc = subprocess.Popen(
        [binary, "--headless", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
         "--disable-gpu", "--disable-sync", "--password-store=basic",
         "--user-data-dir=" + user_data, "--remote-debugging-pipe", "about:blank"],
        stdout=log, stderr=log, stdin=subprocess.DEVNULL, preexec_fn=fds,
        pass_fds=(3, 4))  # kept open after fds() put the pipes there
    os.close(to_browser_r)
    os.close(from_browser_w)
    tools = DevTools(to_browser_w, from_browser_r)
    try:
        blank = open_page(tools, "about:blank")
        tree = evaluate(tools, blank, READ_TREE + "(" + json.dumps(text) + ")")
        manager = open_page(tools, "chrome://bookmarks/")
        # The page's script may not have chrome.bookmarks until it has loaded.
        for _ in range(100):
            if evaluate(tools, manager, "typeof chrome.bookmarks === 'object'"):
                break
            time.sleep(0.1)
        evaluate(tools, manager, MAKE_BOOKMARKS + "(" + json.dumps(tree) + ")")
        tools.call("Browser.close")
        proc.wait(timeout=TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
            sys.stderr.write("drive.py: Chromium killed\n")


def main():
    args = sys.argv[1:]
    if 3 <= len(args) <= 5 and args[0] == "firefox":
        firefox(*args[1:5])
    elif len(args) == 3 and args[0] == "chromium":
        chromium(args[1], args[2])
    else:
        fail("usage: drive.py firefox PROFILE BOOKMARKS_HTML [SNAPSHOT_DIR [COMMAND]] | "
             "chromium USER_DATA_DIR BOOKMARKS_HTML")


if __name__ == "__main__":
    main()
