#!/usr/bin/python3
"""The page gallery: every destination, the full-screen pages and the main dialogs of the real
program, in the dark and light themes, in Greek and English, at 1280x720 and 420x800, in one
folder with an index.html to look at them all at once. A helper for people, not a test.

    gallery.py [<backend.json>] <folder>

Without a backend.json it starts a private local backend (the journeys' one) and stops it after.
It signs in as the demo team's owner for the destinations and full-screen pages (so statistics and
team pages show the demo team at work), and as the demo administrator for the administration pages
(second factor set up on the first run, from the shown key).
"""
import html
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screen import ROOT, Backend, JourneyFailed, Screen, totp  # noqa: E402

with open(os.path.join(ROOT, "src", "core", "i18n", "ui_en.json"), encoding="utf-8") as f:
    ENGLISH = json.load(f)
SIZES = ((1280, 720), (420, 800))
DESTINATIONS = ("map", "today", "new", "registry", "statistics", "team", "settings")


class Gallery:
    def __init__(self, backend, folder):
        self.backend = backend
        self.folder = folder
        self.shots = []  # (page, theme, language, size, file)
        self.secret = None

    def t(self, text):
        return ENGLISH.get(text, text) if self.language == "en" else text

    def grab(self, s, page):
        """The page at both sizes: narrow, then back to wide for the next step."""
        for width, height in SIZES:
            if (width, height) != (1280, 720):
                s.resize(width, height)
                time.sleep(1.0)
            name = f"{page}-{'light' if self.light else 'dark'}-{self.language}-{width}x{height}.png"
            from PIL import ImageGrab
            x, y, w, h = s.window_box()
            ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=s.display).save(os.path.join(self.folder, name))
            self.shots.append((page, "light" if self.light else "dark", self.language, f"{width}x{height}", name))
        s.resize(1280, 720)
        time.sleep(0.8)

    def sign_in(self, s, account):
        s.sign_in(f"{account}@demo.brontavela.gr")
        if account != "admin":
            s.wait_shell(timeout=30)
            time.sleep(2.0)
            return
        if self.secret is None:
            s.press(self.t("Ρύθμιση Authenticator"), timeout=30)
            s.press(self.t("Εμφάνιση ή απόκρυψη κλειδιού"), timeout=20)
            node = s.find(pattern=r"^[A-Z2-7 =]{16,}$", role=("label", "static", "text"), timeout=10)
            self.secret = node.name or node.text()
        if time.time() % 30 > 24:
            time.sleep(31 - time.time() % 30)
        s.fill(s.find(name=self.t("Κωδικός 6 ψηφίων"), role="text", timeout=20), totp(self.secret))
        s.press(self.t("Επαλήθευση"))
        s.wait_shell(timeout=30)
        time.sleep(2.0)

    def back(self, s):
        # The page bar's back arrow, at the window's top left.
        x, y, _, _ = s.window_box()
        arrows = s.find_all(name=self.t("Πίσω"), role=("push button", "button")) or \
            [n for n in s.find_all(role=("push button", "button")) if n.box[0] - x < 80 and n.box[1] - y < 80]
        if arrows:
            s.click(arrows[0], settle=1.0)
        else:
            s.key("Escape", settle=1.0)
        s.wait_shell(timeout=10)

    def step(self, what, action):
        try:
            action()
        except JourneyFailed as error:
            print(f"gallery: {what} left out ({error})", file=sys.stderr)
            s = self.screen
            s.key("Escape")
            s.key("Escape")

    def run_one(self, light, language, account):
        self.light, self.language = light, language
        s = Screen("gallery", os.path.join(self.folder, ".run"), self.backend)
        self.screen = s
        try:
            s.start(language=language, preferences={"light": light})
            if account == "admin":
                time.sleep(2.0)  # the sign-in page settles, as while the owner's run grabs it
                self.sign_in(s, account)
                rail = [n for n in s.find_all(role="push button") if n.box[0] < 100 and n.box[2] > 60]
                s.click(rail[5], settle=2.5)
                self.step("admin", lambda: self.admin_page(s, "Διαχείριση δεδομένων", "22-administration"))
                self.step("import", lambda: self.admin_page(s, "Εισαγωγή CSV", "23-import"))
                return
            self.grab(s, "00-sign-in")
            self.sign_in(s, account)
            rail = [n for n in s.find_all(role="push button") if n.box[0] < 100 and n.box[2] > 60]
            for i, destination in enumerate(rail):
                s.click(destination, settle=2.5)
                self.grab(s, f"{i + 1:02d}-{DESTINATIONS[i] if i < len(DESTINATIONS) else destination.name}")
                if i == 0:
                    self.step("export", lambda: self.dialogs_of_map(s))
                if i == 1:
                    self.step("route planner", lambda: self.full_page(s, "Το δρομολόγιό μου", "20-route-planner"))
                if i == 5:
                    self.step("coverage", lambda: self.full_page(s, "Κάλυψη", "21-coverage"))
                if i == 6:
                    self.step("new business", lambda: self.full_page(s, "Νέα επιχείρηση", "24-new-business"))
            s.click(s.find(name=self.t("Λογαριασμός"), role="push button"), settle=1.0)
            self.grab(s, "30-account-menu")
        finally:
            s.stop()

    def dialogs_of_map(self, s):
        s.press(contains=self.t("Εξαγωγή σε Excel (όλα τα αποτελέσματα των φίλτρων)"), timeout=10, settle=1.0)
        self.grab(s, "10-export-question")
        s.press(self.t("Εξαγωγή"), timeout=10, settle=2.0)
        s.find(role="dialog", timeout=15)
        self.grab(s, "11-save-dialog")
        s.key("Escape", settle=1.0)

    def full_page(self, s, button, page):
        s.press(self.t(button), timeout=15, settle=2.5)
        self.grab(s, page)
        self.back(s)
        time.sleep(1.0)

    def admin_page(self, s, entry, page):
        s.press(self.t("Διαχείριση"), timeout=15, settle=1.0)
        s.press(self.t(entry), timeout=10, settle=2.5)
        self.grab(s, page)
        self.back(s)
        time.sleep(1.0)

    def index(self):
        pages = sorted({p for p, *_ in self.shots})
        rows = []
        for page in pages:
            cells = []
            for theme in ("dark", "light"):
                for language in ("el", "en"):
                    for size in ("1280x720", "420x800"):
                        name = next((f for p, t, l, z, f in self.shots if (p, t, l, z) == (page, theme, language, size)), None)
                        label = f"{theme} · {language} · {size}"
                        cells.append(f'<td><a href="{html.escape(name)}"><img src="{html.escape(name)}" '
                                     f'title="{label}" loading="lazy"></a><br>{label}</td>' if name else f"<td>—<br>{label}</td>")
            rows.append(f"<tr><th>{html.escape(page)}</th>{''.join(cells)}</tr>")
        with open(os.path.join(self.folder, "index.html"), "w", encoding="utf-8") as f:
            f.write("<!doctype html><meta charset=utf-8><title>Brontavela pages</title>"
                    "<style>body{font-family:sans-serif;background:#222;color:#ddd}img{height:180px}"
                    "td{vertical-align:top;font-size:11px;padding:4px}th{text-align:left}</style>"
                    f"<table>{''.join(rows)}</table>\n")


def main():
    args = sys.argv[1:]
    if len(args) not in (1, 2):
        sys.exit(__doc__)
    folder = os.path.abspath(args[-1])
    os.makedirs(folder, exist_ok=True)
    own = None
    if len(args) == 1:
        own = tempfile.mkdtemp(prefix="brontavela-gallery-")
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "backend_fixture.py"), "start", own,
                        os.path.join(ROOT, "build", "bin", "brontavela_gateway")], check=True)
        state = os.path.join(own, "backend.json")
    else:
        state = args[0]
    gallery = Gallery(Backend(state), folder)
    try:
        for light in (False, True):
            for language in ("el", "en"):
                for account in ("owner", "admin"):
                    gallery.run_one(light, language, account)
    finally:
        gallery.index()
        if own:
            subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "backend_fixture.py"), "stop", own])
    print(f"gallery: {len(gallery.shots)} pictures, {os.path.join(folder, 'index.html')}")


if __name__ == "__main__":
    if not os.environ.get("BRONTAVELA_JOURNEY_BUS"):
        env = {**os.environ, "BRONTAVELA_JOURNEY_BUS": "1",
               "XDG_RUNTIME_DIR": tempfile.mkdtemp(prefix="brontavela-gallery-runtime-")}
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        sys.exit(subprocess.call(["dbus-run-session", "--", sys.executable, *sys.argv], env=env))
    main()
