"""Drives the real program as a person would: its own virtual screen, mouse and keyboard events
from outside (xdotool), and what is on the screen read from its accessibility tree (AT-SPI) or,
where the result is text drawn on the screen, by OCR.

Nothing here reaches into the program's objects: a control is found by the name and role a
screen reader would announce, and pressed where it is drawn.
"""
import base64
import datetime
import hashlib
import hmac
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PASSWORD = "Brontavela-demo-2026"
GREEK = re.compile(r"[\u0370-\u03ff\u1f00-\u1fff]")


def similar(a, b):
    """How alike two texts read (0 to 1), as OCR gets small letters wrong now and then."""
    import difflib
    return difflib.SequenceMatcher(None, fold(a), fold(b)).ratio()


def reads(ocr_text, expected, threshold=0.75):
    """Whether OCR's text has a stretch that reads as the expected text."""
    want = fold(expected)
    words = fold(ocr_text).split()
    n = len(want.split())
    best = 0.0
    for i in range(len(words)):
        for j in range(max(1, n - 1), n + 2):
            best = max(best, similar(" ".join(words[i:i + j]), want))
    return best >= threshold


class JourneyFailed(Exception):
    pass


def fold(text):
    """Compares as a reader does: without accents and case (Greek capitals drop their accents)."""
    import unicodedata
    text = unicodedata.normalize("NFD", text or "")
    text = "".join(c for c in text if unicodedata.category(c) != "Mn")
    return text.casefold().replace("ς", "σ")


def totp(secret, at=None):
    """RFC 6238 (SHA-1, 6 digits, 30 s), as an authenticator app computes it."""
    clean = re.sub(r"[^A-Z2-7]", "", secret.upper())
    key = base64.b32decode(clean + "=" * (-len(clean) % 8))
    counter = int((at if at is not None else time.time()) // 30)
    mac = hmac.new(key, struct.pack(">Q", counter), hashlib.sha1).digest()
    offset = mac[-1] & 0x0F
    value = struct.unpack(">I", mac[offset:offset + 4])[0] & 0x7FFFFFFF
    return f"{value % 1000000:06d}"


class Backend:
    """The shared local backend, read through its REST interface with the service key."""

    def __init__(self, state_file):
        with open(state_file) as f:
            self.state = json.load(f)
        self.url = self.state["url"]

    def request(self, method, path, body=None, headers=None):
        data = json.dumps(body).encode() if body is not None else None
        key = self.state["service_key"]
        req = urllib.request.Request(self.url + path, data=data, method=method, headers={
            "apikey": key, "Authorization": "Bearer " + key, "Content-Type": "application/json",
            "Accept": "application/json", **(headers or {})})
        try:
            with urllib.request.urlopen(req, timeout=20) as answer:
                text = answer.read().decode()
                return json.loads(text) if text else None
        except urllib.error.HTTPError as error:
            raise JourneyFailed(f"{method} {path}: HTTP {error.code} {error.read().decode(errors='replace')}")

    def rows(self, table, query=""):
        return self.request("GET", f"/rest/v1/{table}?" + urllib.parse.quote(query, safe="=&,.()*:-_!"))

    def user_id(self, email):
        try:
            return self.state["users"][email]
        except KeyError:
            raise JourneyFailed(f"no user {email} in the backend")

    def mail_code(self, email):
        """The code of the newest mail to an address, as the local backend's outbox keeps it."""
        answer = self.request("GET", "/auth/v1/local/outbox?email=" + urllib.parse.quote(email))
        code = (answer or {}).get("code")
        if not code:
            raise JourneyFailed(f"no mail to {email} in the backend's outbox")
        return code

    def invite_code(self, email, password=PASSWORD):
        """A new invitation code of that owner's team, made in the owner's own session."""
        key = self.state["anon_key"]
        req = urllib.request.Request(
            self.url + "/auth/v1/token?grant_type=password", method="POST",
            data=json.dumps({"email": email, "password": password}).encode(),
            headers={"apikey": key, "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=20) as answer:
            token = json.loads(answer.read().decode())["access_token"]
        req = urllib.request.Request(self.url + "/rest/v1/rpc/create_team_invite", method="POST", data=b"{}",
                                     headers={"apikey": key, "Authorization": "Bearer " + token,
                                              "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=20) as answer:
            return json.loads(answer.read().decode())

    def team_of(self, email):
        rows = self.rows("team_members", "select=team_id&user_id=eq." + self.user_id(email))
        if not rows:
            raise JourneyFailed(f"{email} has no team")
        return rows[0]["team_id"]


class Node:
    """One accessible object as it was when found: role, name, place on the screen."""

    def __init__(self, acc, role, name, box, states):
        self.acc, self.role, self.name, self.box, self.states = acc, role, name, box, states

    @property
    def center(self):
        x, y, w, h = self.box
        return x + w // 2, y + h // 2

    def text(self):
        try:
            t = self.acc.queryText()
            return t.getText(0, t.characterCount)
        except Exception:
            return ""

    def __repr__(self):
        return f"<{self.role} {self.name!r} at {self.box}>"


class Screen:
    """The program on its own Xvfb screen, signed out, with a private home and keyring."""

    def __init__(self, name, out_dir, backend, size=(1280, 720)):
        self.name = name
        self.out = out_dir
        self.backend = backend
        self.size = size
        self.step_no = 0
        self.procs = []
        self.scratch = tempfile.mkdtemp(prefix=f"brontavela-{name}-")
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out, exist_ok=True)
        self.home = os.path.join(self.scratch, "home")
        self.documents = os.path.join(self.home, "Documents")
        self.app_log = os.path.join(self.out, "app.log")

    # --- the program and its screen -------------------------------------------------------------
    def start(self, language=None, preferences=None):
        env = dict(os.environ)
        for sub in ("home/Documents", "config", "cache", "data", "state", "runtime"):
            os.makedirs(os.path.join(self.scratch, sub), exist_ok=True)
        os.chmod(os.path.join(self.scratch, "runtime"), 0o700)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.scratch, "config"),
            "XDG_CACHE_HOME": os.path.join(self.scratch, "cache"),
            "XDG_DATA_HOME": os.path.join(self.scratch, "data"),
            "XDG_STATE_HOME": os.path.join(self.scratch, "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.scratch, "runtime"),
        })
        for name in ("QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        self.env = env
        # The screen: a little larger than the window, which the program places at (10, 10).
        read, write = os.pipe()
        w, h = max(self.size[0], 1280) + 40, max(self.size[1], 800) + 40
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{w}x{h}x24", "-nolisten", "tcp",
                                 "-noreset"], pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.procs.append(xvfb)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise JourneyFailed("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        env["DISPLAY"] = self.display
        os.environ["DISPLAY"] = self.display
        # A throw-away keyring on this run's private bus, as scripts/run sets it up.
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        keyring.stdin.write(base64.b64encode(os.urandom(18)) + b"\n")
        keyring.stdin.close()
        self.procs.append(keyring)
        self.wait(lambda: b"boolean true" in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            capture_output=True, env=env).stdout, 10, "the keyring did not start")
        prefs_dir = os.path.join(env["XDG_CONFIG_HOME"], "Brontavela")
        os.makedirs(prefs_dir, exist_ok=True)
        prefs = {"server": self.backend.url}
        if language:
            prefs["lang"] = language
        prefs.update(preferences or {})
        with open(os.path.join(prefs_dir, "preferences.json"), "w") as f:
            json.dump(prefs, f)
        env.update({"QT_ACCESSIBILITY": "1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_QPA_PLATFORM": "xcb"})
        binary = os.environ.get("BRONTAVELA_APP", os.path.join(ROOT, "build", "bin", "brontavela"))
        self.log_file = open(self.app_log, "w")
        self.app = subprocess.Popen([binary], env=env, stdout=self.log_file, stderr=subprocess.STDOUT,
                                    cwd=self.scratch)
        self.procs.append(self.app)
        import pyatspi  # after the bus has an accessibility bus to hand out
        self.pyatspi = pyatspi
        self.root = self.wait(self._find_app, 60, "the program did not appear on the accessibility bus")
        self.window_id = self.wait(self._find_window, 20, "the program's window did not appear")
        if self.size != (1280, 720):
            self.resize(*self.size)
        return self

    def _find_app(self):
        if self.app.poll() is not None:
            raise JourneyFailed(f"the program exited with {self.app.returncode}; see app.log")
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.app.pid:
                if app.childCount > 0:
                    return app
        return None

    def _find_window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid)],
                             capture_output=True, text=True).stdout.split()
        return out[-1] if out else None

    def resize(self, width, height):
        self.xdo("windowsize", self.window_id, str(width), str(height))
        time.sleep(1.0)

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if getattr(self, "log_file", None):
            self.log_file.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    # --- waiting -----------------------------------------------------------------------------------
    def wait(self, condition, timeout, message):
        deadline = time.time() + timeout
        last_error = None
        while time.time() < deadline:
            try:
                value = condition()
                if value:
                    return value
            except JourneyFailed:
                raise
            except Exception as error:  # the tree changes under the reader while the program works
                last_error = error
            time.sleep(0.25)
        if last_error is not None:
            message += f" (last error: {last_error})"
        self.fail(message)

    def fail(self, message):
        self.shot("failed")
        raise JourneyFailed(message)

    # --- what is on the screen ---------------------------------------------------------------------
    def nodes(self, root=None, limit=20000):
        """Every showing object of the window, in reading order (depth first)."""
        pyatspi = self.pyatspi
        found = []
        stack = [root or self.root]
        while stack and len(found) < limit:
            acc = stack.pop()
            try:
                states = acc.getState()
                if acc is not self.root and not states.contains(pyatspi.STATE_SHOWING):
                    continue
                role = acc.getRoleName()
                name = acc.name or ""
                try:
                    ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    box = (ext.x, ext.y, ext.width, ext.height)
                except NotImplementedError:
                    box = (0, 0, 0, 0)
                found.append(Node(acc, role, name, box, states))
                count = acc.childCount
                stack.extend(acc.getChildAtIndex(i) for i in range(count - 1, -1, -1))
            except Exception:
                continue
        return found

    def find_all(self, name=None, role=None, contains=None, pattern=None, root=None):
        result = []
        for node in self.nodes(root):
            if role and node.role not in ((role,) if isinstance(role, str) else role):
                continue
            label = node.name or (node.text() if node.role in ("text", "label", "static") else "")
            if name is not None and fold(label) != fold(name):
                continue
            if contains is not None and fold(contains) not in fold(label):
                continue
            if pattern is not None and not re.search(pattern, label):
                continue
            if node.box[2] <= 0 or node.box[3] <= 0:
                continue
            result.append(node)
        return result

    def find(self, name=None, role=None, contains=None, pattern=None, timeout=15, root=None, what=None):
        """The first showing object with that name (or part of it) and role; fails after the wait."""
        def look():
            found = self.find_all(name=name, role=role, contains=contains, pattern=pattern, root=root)
            return found[0] if found else None
        return self.wait(look, timeout, f"not on the screen: {what or name or contains or pattern} ({role or 'any role'})")

    def gone(self, name=None, role=None, contains=None, timeout=10):
        self.wait(lambda: not self.find_all(name=name, role=role, contains=contains), timeout,
                  f"still on the screen: {name or contains}")

    def has(self, name=None, role=None, contains=None):
        return bool(self.find_all(name=name, role=role, contains=contains))

    def window_box(self):
        ext = self.root.getChildAtIndex(0).queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return ext.x, ext.y, ext.width, ext.height

    # --- input ---------------------------------------------------------------------------------------
    def xdo(self, *args):
        done = subprocess.run(["xdotool", *args], capture_output=True, text=True, env=self.env)
        if done.returncode != 0:
            raise JourneyFailed(f"xdotool {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def move(self, x, y):
        # Not --sync: xdotool waits for a motion that never comes when the pointer is there already.
        self.xdo("mousemove", str(int(x)), str(int(y)))
        time.sleep(0.1)

    def click(self, target, button=1, settle=0.6, double=False):
        x, y = target.center if isinstance(target, Node) else target
        self.move(x, y)
        self.xdo("click", "--repeat", "2" if double else "1", str(button))
        time.sleep(settle)

    def press(self, name=None, role=("push button", "button", "check box", "radio button", "menu item", "page tab",
                                     "toggle button", "list item", "link"), contains=None, pattern=None, timeout=15,
              settle=0.6):
        node = self.find(name=name, role=role, contains=contains, pattern=pattern, timeout=timeout)
        self.click(node, settle=settle)
        return node

    def scroll_to(self, at, name=None, role=None, contains=None, pattern=None, turns=30, down=True):
        """Turns the wheel over a point until the object shows; fails when it never does."""
        for _ in range(turns):
            found = self.find_all(name=name, role=role, contains=contains, pattern=pattern)
            if found and found[0].box[1] + found[0].box[3] <= self.window_box()[1] + self.window_box()[3]:
                time.sleep(0.4)
                return self.find(name=name, role=role, contains=contains, pattern=pattern, timeout=5)
            self.move(*at)
            self.xdo("click", "5" if down else "4")
            time.sleep(0.3)
        self.fail(f"scrolled and never saw {name or contains or pattern}")

    def drag(self, start, end, steps=12, hold=0.15):
        (x0, y0), (x1, y1) = start, end
        self.move(x0, y0)
        self.xdo("mousedown", "1")
        time.sleep(hold)
        for i in range(1, steps + 1):
            self.xdo("mousemove", str(int(x0 + (x1 - x0) * i / steps)), str(int(y0 + (y1 - y0) * i / steps)))
            time.sleep(0.03)
        time.sleep(hold)
        self.xdo("mouseup", "1")
        time.sleep(0.6)

    def type(self, text, delay=None):
        # Letters outside the keyboard's layout are mapped to a spare key one by one; the program
        # must see each new mapping before the key, which takes a little longer.
        if delay is None:
            delay = 12 if text.isascii() else 50
        self.xdo("type", "--delay", str(delay), "--", text)
        time.sleep(0.3)

    def key(self, *keys, settle=0.4):
        self.xdo("key", "--delay", "60", *keys)
        time.sleep(settle)

    def fill(self, field, text):
        """Clicks into a field, selects what is there and types over it, until the field holds it."""
        self.click(field, settle=0.3)
        for delay in (None, 90, 150):
            self.key("ctrl+a", "BackSpace", settle=0.2)
            self.type(text, delay)
            if field.role == "password text" or field.text() == text:
                return
        self.fail(f"the field holds {field.text()!r} after typing {text!r}")

    # --- evidence ------------------------------------------------------------------------------------
    def shot(self, label):
        self.step_no += 1
        path = os.path.join(self.out, f"{self.step_no:02d}-{re.sub(r'[^A-Za-z0-9_-]+', '-', label)}.png")
        from PIL import ImageGrab
        try:
            ImageGrab.grab(xdisplay=self.display).save(path)
        except OSError as error:
            self.log(f"no screenshot: {error}")
        return path

    def ocr(self, box=None, languages="ell+eng", dark_ground=False):
        """The text drawn in a part of the screen (the whole window without a box).

        tesseract reads dark text on a light ground; with dark_ground the part is turned negative
        when most of it (its ground) is dark, so light text on a dark control is read as well. Only
        the polarity changes, never the contrast: white text on white stays unreadable."""
        from PIL import ImageGrab, ImageOps, ImageStat
        box = box or self.window_box()
        x, y, w, h = box
        image = ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=self.display)
        image = ImageOps.grayscale(image).resize((w * 3, h * 3))
        if dark_ground and ImageStat.Stat(image).median[0] < 128:
            image = ImageOps.invert(image)
        path = os.path.join(self.scratch, "ocr.png")
        image.save(path)
        # One thread: tesseract's threads spin and crawl on a machine that is busy anyway.
        done = subprocess.run(["tesseract", path, "stdout", "-l", languages, "--psm", "6"], capture_output=True,
                              text=True, env={**self.env, "OMP_THREAD_LIMIT": "1"}, timeout=60)
        return done.stdout

    def log(self, message):
        print(f"[{self.name}] {message}", flush=True)

    def step(self, label):
        self.log(label)
        self.shot(label)

    # --- the roads every journey takes ------------------------------------------------------------------
    def sign_in(self, email, password=PASSWORD):
        email_field = self.find(name="Email", role="text", timeout=40)
        self.step("sign-in page")
        self.fill(email_field, email)
        password_field = self.find(role="password text", timeout=5)
        self.fill(password_field, password)
        self.key("Return", settle=1.0)

    def wait_shell(self, timeout=40):
        """The shell is up when its navigation shows the map destination."""
        return self.find(role=("push button", "button", "page tab", "radio button", "list item"),
                         pattern=r"^(Χάρτης|Map)$", timeout=timeout, what="the shell's navigation")
