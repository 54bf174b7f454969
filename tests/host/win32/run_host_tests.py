#!/usr/bin/env python3
"""Runs the Windows program under Wine with the stand-in application library and checks what the
host did: the window, the arguments, the services' registration, the focus, the exit codes, the
refused libraries and the program's resources. Runs inside a virtual screen (xvfb-run)."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

failures = []


START = time.monotonic()


def check(ok, what, detail=""):
    print("[%5.1fs] " % (time.monotonic() - START), end="")
    print(("PASS " if ok else "FAIL ") + what + ("" if ok or not detail else "\n     " + detail))
    if not ok:
        failures.append(what)


class Wine:
    def __init__(self, wine, root):
        self.wine = wine
        self.server = os.path.join(os.path.dirname(wine), "wineserver")
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": os.path.join(root, "prefix"),
            "WINEDEBUG": "-all",
            # No downloads of the .NET and browser add-ons on first start.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })

    def run(self, args, env=None, timeout=120):
        full = dict(self.env)
        full.update(env or {})
        return subprocess.run([self.wine] + args, env=full, capture_output=True, timeout=timeout)

    def boot(self):
        self.run(["wineboot", "-i"], timeout=300)
        self.settle()

    def settle(self):
        subprocess.run([self.server, "-w"], env=self.env, timeout=120)

    def set_dpi(self, dpi):
        self.run(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                  "/d", str(dpi), "/f"])
        # The value is read when the server starts.
        subprocess.run([self.server, "-k"], env=self.env)
        self.settle()


def stage(root, name, host, library):
    folder = os.path.join(root, name)
    os.makedirs(os.path.join(folder, "data"))
    shutil.copy(host, os.path.join(folder, "brontavela.exe"))
    if isinstance(library, bytes):
        with open(os.path.join(folder, "data", "app.dll"), "wb") as f:
            f.write(library)
    elif library:
        shutil.copy(library, os.path.join(folder, "data", "app.dll"))
    return os.path.join(folder, "brontavela.exe")


def run_host(wine, exe, root, scenario, args=(), env=None):
    log = os.path.join(root, "host-%s.log" % scenario)
    if os.path.exists(log):
        os.remove(log)
    try:
        done = wine.run([exe] + list(args), env=dict(env or {}, BRONTAVELA_HOST_LOG=log, BRONTAVELA_HOST_SCENARIO=scenario))
        code, err = done.returncode, done.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        subprocess.run([wine.server, "-k"], env=wine.env)
        code, err = None, "still running after the time-out"
    lines = []
    if os.path.exists(log):
        with open(log, "rb") as f:
            lines = f.read().decode("utf-8").splitlines()
    return code, err, lines


def line_with(lines, prefix):
    return next((l for l in lines if l.startswith(prefix)), None)


PLUGINS = [("deep_links", "BrontavelaDeepLinks"), ("file_selector", "BrontavelaFileSelector"),
           ("secure_storage", "BrontavelaSecureStorage"), ("audio_recorder", "BrontavelaAudioRecorder"),
           ("share", "BrontavelaShare"), ("speech_to_text", "BrontavelaSpeechToText"),
           ("url_launcher", "BrontavelaUrlLauncher"), ("web_view", "BrontavelaWebView")]


def check_start_and_close(wine, exe, root):
    arguments = ["plain", "two words", "Αθήνα", "😀 emoji"]
    code, err, lines = run_host(wine, exe, root, "close", arguments)
    check(code == 0, "closing the main window ends the program with 0", "exit %s, %s" % (code, err))
    got = [bytes.fromhex(l[4:]).decode("utf-8") for l in lines if l.startswith("arg ")]
    check(line_with(lines, "argc ") == "argc %d" % len(arguments) and got == arguments,
          "the arguments arrive as UTF-8, in order, without the program's path", repr(got))
    project = line_with(lines, "project ") or ""
    check(re.search(r"assets=\S*\\data\\assets icu=\S*\\data\\icudtl\.dat app=\S*\\data\\app\.dll entry=default",
                    project) is not None, "the engine project names the data folder's files", project)

    registrations = [l for l in lines if l.startswith("registrar ") or l.startswith("register ")]
    expected = []
    for kind, name in PLUGINS:
        expected += ["registrar " + name, "register %s %s" % (kind, name)]
    check(registrations == expected, "the eight services are registered once, in order", "\n     ".join(registrations))
    order = [l.split(" ")[0] for l in lines if l.split(" ")[0] in ("create", "registrar", "next-frame", "redraw", "frame")]
    check(order.index("next-frame") > max(i for i, w in enumerate(order) if w == "registrar")
          and order.index("create") == 0 and order[-1] == "frame",
          "services are registered after the engine exists and before the first frame", " ".join(order))

    before = line_with(lines, "frame before ") or ""
    after = line_with(lines, "frame after ") or ""
    check(before.endswith("visible=0"), "the window stays hidden until the first frame", before)
    check("title=Brontavela class=BRONTAVELA_MAIN_WINDOW rect=10 10 1280 720 visible=1" in after,
          "after the first frame the window shows with its title, class, origin and size", after)
    view = line_with(lines, "view ") or ""
    match = re.match(r"view parent-is-main=1 view=(.*) client=(.*)$", view)
    create = line_with(lines, "create ") or ""
    check(match is not None and match.group(1) == match.group(2)
          and create == "create %sx%s" % tuple(match.group(2).split(" ")[2:4]),
          "the engine's view is created at the client size and fills the window", view + " / " + create)
    check(lines[-2:] == ["message close", "destroy"],
          "the close reaches the engine first, and the engine ends before the program", " | ".join(lines[-3:]))


def check_window_behaviour(wine, exe, root):
    code, _, lines = run_host(wine, exe, root, "resize")
    resized = line_with(lines, "resized ") or ""
    match = re.match(r"resized view=(.*) client=(.*)$", resized)
    check(code == 0 and match is not None and match.group(1) == match.group(2) and match.group(1) != "0 0 0 0",
          "after a resize the view still fills the client area", resized)

    code, _, lines = run_host(wine, exe, root, "focus")
    check(code == 0 and "focus before main=0" in lines and "focus after main=1" in lines,
          "the application finds the main window by its class and brings it back to the front",
          " | ".join(l for l in lines if l.startswith("focus")))

    wine.set_dpi(144)
    code, _, lines = run_host(wine, exe, root, "close")
    after = line_with(lines, "frame after ") or ""
    check(code == 0 and "dpi 144" in lines and "rect=15 15 1920 1080" in after,
          "at 144 DPI the window opens at 1920 x 1080 at (15, 15)", after)
    wine.set_dpi(96)


PERSONALIZE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"


def check_window_messages(wine, host, stand_in, dwmapi, root):
    """The title bar's theme, seen through a logging stand-in of the window manager's library, and
    the window's answers to a DPI change, a font change and its activation."""
    exe = stage(root, "window-manager", host, stand_in)
    shutil.copy(dwmapi, os.path.join(os.path.dirname(exe), "dwmapi.dll"))
    # The library beside the program first, Wine's own after it.
    native = {"WINEDLLOVERRIDES": "mscoree,mshtml=;dwmapi=n,b"}

    def dwm_lines(lines):
        return [l for l in lines if l.startswith("dwm ")]

    cases = [
        ("a dark theme (0) turns the dark title bar on", ["/t", "REG_DWORD", "/d", "0"], ["dwm attribute=20 size=4 value=1"]),
        ("a light theme (1) turns it off", ["/t", "REG_DWORD", "/d", "1"], ["dwm attribute=20 size=4 value=0"]),
        ("a value that is no number leaves the title bar alone", ["/t", "REG_SZ", "/d", "0"], []),
        ("no value leaves the title bar alone", None, []),
    ]
    for what, value, expected in cases:
        wine.run(["reg", "delete", PERSONALIZE, "/v", "AppsUseLightTheme", "/f"])
        if value:
            wine.run(["reg", "add", PERSONALIZE, "/v", "AppsUseLightTheme"] + value + ["/f"])
        code, err, lines = run_host(wine, exe, root, "close", env=native)
        check(code == 0 and dwm_lines(lines) == expected, "title bar: " + what, "exit %s, %r, %r" % (code, dwm_lines(lines), err))

    wine.run(["reg", "add", PERSONALIZE, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "0", "/f"])
    code, err, lines = run_host(wine, exe, root, "theme", env=native)
    marks = [l for l in lines if l.startswith("dwm ") or l.startswith("theme ")]
    check(code == 0 and marks == ["dwm attribute=20 size=4 value=1", "theme light", "dwm attribute=20 size=4 value=0",
                                  "theme removed", "theme done"],
          "title bar: a theme change is applied again, a removed value leaves it as it is", repr(marks))
    wine.run(["reg", "delete", PERSONALIZE, "/v", "AppsUseLightTheme", "/f"])

    code, _, lines = run_host(wine, exe, root, "dpi", env=native)
    moved = line_with(lines, "dpi-changed ") or ""
    match = re.match(r"dpi-changed window=(.*) view=(.*) client=(.*)$", moved)
    check(code == 0 and match is not None and match.group(1) == "200 150 1920 1080" and match.group(2) == match.group(3),
          "a DPI change moves the window to the suggested rectangle, the view still filling it", moved)

    code, _, lines = run_host(wine, exe, root, "font", env=native)
    sent = lines.index("font-change sent") if "font-change sent" in lines else -1
    check(code == 0 and sent > 0 and "fonts" in lines[:sent], "a font change makes the engine reload the system fonts",
          " | ".join(lines[-6:]))

    code, _, lines = run_host(wine, exe, root, "activate", env=native)
    check(code == 0 and [l for l in lines if l.startswith("focus-is-view")] == ["focus-is-view 0", "focus-is-view 1"],
          "activating the window gives the focus back to the view", " | ".join(lines[-6:]))


def check_refusals(wine, host, stand_in, without_web_view, no_engine, root):
    cases = [
        ("missing", None, "the application library is missing"),
        ("not a library", b"this is not a library\n", "the application library cannot be loaded"),
        ("without the engine interface", no_engine, "has no engine interface"),
        ("without one service's registration", without_web_view, "lacks brontavela_plugin_web_view_register"),
    ]
    for name, library, message in cases:
        exe = stage(root, "refused-" + name.replace(" ", "-"), host, library)
        code, err, lines = run_host(wine, exe, root, "close")
        check(code == 1 and message in err and not lines,
              "an application library %s: exit 1 with its message, nothing started" % name, "exit %s, %r" % (code, err))
    exe = stage(root, "no-view", host, stand_in)
    code, err, lines = run_host(wine, exe, root, "no-view")
    check(code == 1 and "the main window cannot be created" in err and not any(l.startswith("regist") for l in lines),
          "an engine without a view: exit 1, no service registered", "exit %s, %r" % (code, err))


def check_resources(host, tools, root, version):
    listing = subprocess.run([tools.wrestool, "-l", host], capture_output=True, text=True).stdout
    icon = os.path.join(root, "program.ico")
    subprocess.run([tools.wrestool, "-x", "--type=group_icon", "--name=101", "-o", icon, host], check=False)
    sizes = []
    if os.path.exists(icon):
        icons = subprocess.run([tools.icotool, "-l", icon], capture_output=True, text=True).stdout
        sizes = sorted((int(w), int(d)) for w, d in re.findall(r"--width=(\d+) --height=\d+ --bit-depth=(\d+)", icons))
    check(sizes == [(s, 32) for s in (16, 24, 32, 48, 64, 128, 256)],
          "the icon 101 holds the seven sizes at 32 bits", repr(sizes) + "\n     " + listing)

    manifest = subprocess.run([tools.wrestool, "-x", "--raw", "--type=24", host], capture_output=True).stdout.decode("utf-8", "replace")
    check('level="asInvoker"' in manifest and 'uiAccess="false"' in manifest and "PerMonitorV2" in manifest
          and "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a" in manifest,
          "the manifest: as invoker, per-monitor DPI v2, Windows 10 and later", manifest[:200])

    info = subprocess.run([tools.wrestool, "-x", "--raw", "--type=16", host], capture_output=True).stdout.decode("utf-16-le", "replace")
    check("ProductName" in info and "Brontavela" in info and version in info,
          "the version resource names the product and version " + version, info.replace("\0", " ")[:300])

    headers = subprocess.run([tools.objdump, "-p", host], capture_output=True, text=True).stdout
    check(re.search(r"Subsystem\s+00000002", headers) is not None, "a GUI program without a console of its own")


def main():
    parser = argparse.ArgumentParser()
    for name in ("wine", "host", "app", "app-without-web-view", "no-engine", "dwmapi", "units", "wrestool", "icotool",
                 "objdump", "version"):
        parser.add_argument("--" + name, required=True)
    options = parser.parse_args()

    root = tempfile.mkdtemp(prefix="brontavela-win32-")
    try:
        wine = Wine(options.wine, root)
        wine.boot()
        units = wine.run([options.units])
        sys.stdout.write(units.stdout.decode("utf-8", "replace"))
        check(units.returncode == 0, "the host's unit tables")

        exe = stage(root, "good", options.host, options.app)
        check_start_and_close(wine, exe, root)
        check_window_behaviour(wine, exe, root)
        check_window_messages(wine, options.host, options.app, options.dwmapi, root)
        check_refusals(wine, options.host, options.app, options.app_without_web_view, options.no_engine, root)
        check_resources(options.host, options, root, options.version)
    finally:
        subprocess.run([os.path.join(os.path.dirname(options.wine), "wineserver"), "-k"],
                       env=dict(os.environ, WINEPREFIX=os.path.join(root, "prefix")))
        shutil.rmtree(root, ignore_errors=True)
    print("%s: %d failed" % ("FAILED" if failures else "OK", len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
