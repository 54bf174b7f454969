#!/usr/bin/env python3
"""The journeys: a person's main roads through the program, one per run.

    journeys.py <journey> <backend.json> <output folder>

Runs itself under a private session bus: the program's keyring and its accessibility bus live
there. Each step leaves a screenshot in the output folder.
"""
import csv
import datetime
import io
import os
import re
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screen import GREEK, PASSWORD, Backend, JourneyFailed, Screen, fold, reads, similar, totp  # noqa: E402

JOURNEYS = {}


def journey(size=(1280, 720), language=None):
    def register(fn):
        JOURNEYS[fn.__name__] = (fn, size, language)
        return fn
    return register


def check(condition, message):
    if not condition:
        raise JourneyFailed(message)


def athens_today():
    # The team's day is Athens' day; the machine's clock may run in another zone.
    try:
        from zoneinfo import ZoneInfo
        return datetime.datetime.now(ZoneInfo("Europe/Athens")).date()
    except Exception:
        return datetime.date.today()


# Greek letters that no Latin one looks like: OCR does not make them out of English text.
GREEK_ONLY = set("γδζηθλξπσςφψωάέήίόύώΓΔΘΛΞΠΣΦΨΩ")


def greek_words(text):
    """Words read off the screen that are Greek beyond doubt."""
    words = []
    for word in re.findall(r"[^\W\d_]{3,}", text):
        if sum(c in GREEK_ONLY for c in word) >= 2 and all(GREEK.match(c) for c in word):
            words.append(word)
    return words


def pick_business(backend, offset, phone=True):
    """A business whose name no other one has, so that a search for it finds one."""
    rows = backend.rows("businesses", "select=id,name,address,phone&order=id&limit=400")
    counts = {}
    for row in rows:
        counts[row["name"]] = counts.get(row["name"], 0) + 1
    fitting = [r for r in rows if counts[r["name"]] == 1 and (r["phone"] or not phone) and r["address"]
               and "Γειτόνων" not in r["address"]]
    check(len(fitting) > offset, "the demo catalogue has too few businesses with a name of their own")
    return fitting[offset]


def open_business(s, business, keyboard=False):
    """Map → search box → type the name → the suggestion (pressed, or Enter) → the card."""
    search = s.find(role="text", contains="Αναζήτηση", timeout=30, what="the map's search box")
    s.fill(search, business["name"])
    s.step("typed the name")
    # The suggestion is the row in the drop-down below the box, not the box's own text.
    search_box = search.box

    def suggestion():
        for node in s.find_all(name=business["name"], role=("list item", "label")):
            if node.box[1] > search_box[1] + search_box[3]:
                return node
        return None
    row = s.wait(suggestion, 15, f"no suggestion «{business['name']}» under the search box")
    time.sleep(0.5)
    if keyboard:
        s.key("Return", settle=1.5)
        s.step("took the suggestion with Enter")
        return card_title(s, business)
    # The user reads the suggestion and presses its words: both fail where something covers it.
    x, y, w, h = row.box
    line = s.ocr((x, y, w, h))
    if not reads(line, business["name"]):
        s.fail(f"the suggestion «{business['name']}» cannot be read where it is (OCR read {line!r})")
    s.click((x + 70, y + 14), settle=1.5)
    s.step("picked the suggestion")
    return card_title(s, business)


def card_title(s, business, timeout=15):
    """The card is open on this business: its name as the card's title, its address beside it."""
    def title():
        call = s.find_all(name="Κλήση", role=("push button", "button"))
        names = s.find_all(name=business["name"], role=("label", "static"))
        return names[0] if names and (call or not business.get("phone")) else None
    node = s.wait(title, timeout, f"the card does not show «{business['name']}»")
    return node


def tomorrow_cell(s, iso):
    """The date picker's cell of that day, turning to the next month when it is there."""
    def day():
        for node in s.find_all(role=("push button", "button")):
            try:
                if node.acc.description == iso:
                    return node
            except Exception:
                pass
        return None
    s.find(pattern=r"\d{4}$", role=("push button", "button"), timeout=15, what="the date picker")
    cell = day()
    if cell is None or iso[:7] not in cell.name + iso[:7]:
        pass
    if cell is None:
        s.press("Επόμενος μήνας", timeout=5)
        cell = s.wait(day, 5, f"the date picker has no {iso}")
    return cell


def pins_under(s, box):
    """Points where a pin or cluster of the map overlaps the box."""
    cx, cy, cw, ch = box
    points = []
    for pin in s.find_all(role="image"):
        px, py, pw, ph = pin.box
        left, top, right, bottom = max(cx, px), max(cy, py), min(cx + cw, px + pw), min(cy + ch, py + ph)
        if right - left >= 8 and bottom - top >= 8:
            points.append(((left + right) // 2, (top + bottom) // 2))
    return points


def bring_pin_under(s, box):
    """Drags the map so that its nearest pin comes to lie under the box."""
    target = (box[0] + box[2] // 2, box[1] + box[3] // 2)
    pins = [p for p in s.find_all(role="image") if 120 < p.center[0] < 800 and 200 < p.center[1] < 620]
    check(pins, "no pins on the open part of the map")
    pin = min(pins, key=lambda p: (p.center[0] - target[0]) ** 2 + (p.center[1] - target[1]) ** 2)
    dx, dy = target[0] - pin.center[0], target[1] - pin.center[1]
    # From a point of the map with no pin on it.
    for x in range(150, 780, 13):
        for y in range(220, 600, 13):
            if all(abs(x - p.center[0]) > 30 or abs(y - p.center[1]) > 30 for p in s.find_all(role="image")) and \
               120 < x + dx < 800 and 200 < y + dy < 620:
                s.drag((x, y), (x + dx, y + dy), steps=20)
                time.sleep(1.0)
                return
    s.fail("no free point on the map to drag it from")


# ---------------------------------------------------------------------------------------------------
@journey()
def seller_search(s, backend):
    """Seller: sign in → map → search a name → pick the suggestion → the card shows that business."""
    business = pick_business(backend, 3)
    s.sign_in("seller1@demo.brontavela.gr")
    s.wait_shell()
    s.step("map")
    open_business(s, business)
    # What the user reads on the card: the name and the address, drawn there.
    street = business["address"].split(",")[0]
    check(s.has(contains=street, role=("label", "static")), f"the card shows no address «{business['address']}»")
    title = card_title(s, business)
    text = s.ocr(title.box)
    check(reads(text, business["name"]), f"the card's title does not read «{business['name']}» (OCR: {text!r})")
    s.step("card shows the business")


@journey()
def search_box_areas(s, backend):
    """Seller: «Αθ» in the map's search box drops down area rows; Enter, a picked area row and
    Escape each close it, and the window's width changes after each: the program keeps running."""
    check(any(fold(r["name"]).startswith("αθ") for r in backend.rows("areas", "select=name&limit=10000")),
          "the catalogue has no area whose name starts with «Αθ»")
    s.sign_in("searcher@journey.test")
    s.wait_shell()
    s.step("map")

    def running(after):
        if s.app.poll() is not None:
            s.fail(f"the program ended ({s.app.returncode}) after {after}; see app.log")

    def area_rows():
        # The area rows say what they are beside their name: "Περιοχή · <region>".
        rows = []
        for node in s.find_all(role="list item"):
            try:
                if fold(node.acc.description or "").startswith(fold("Περιοχή")):
                    rows.append(node)
            except Exception:
                pass
        return rows

    for ending in ("Return", "an area row", "Escape"):
        search = s.find(role="text", contains="Αναζήτηση", timeout=15, what="the map's search box")
        s.fill(search, "Αθ")
        rows = s.wait(area_rows, 15, "no area rows drop down under «Αθ»")
        s.step(f"area rows before {ending}")
        if ending == "an area row":
            s.click(rows[0], settle=1.5)
        else:
            s.key(ending, settle=1.5)
        running(ending)
        if ending != "Return":  # Enter without a business found keeps the field and its rows
            check(not area_rows(), f"the area rows are still shown after {ending}")
        for width in (1100, 1280):
            s.resize(width, 720)
            running(f"{ending} and a width of {width}")
        s.step(f"resized after {ending}")
    # Still answering: the field takes a new search.
    search = s.find(role="text", contains="Αναζήτηση", timeout=15, what="the map's search box")
    s.fill(search, "Αθ")
    s.wait(area_rows, 15, "the search box no longer answers")


@journey()
def seller_callback(s, backend):
    """Seller: card → «Κλήση» → «Να ξαναπάρω» → tomorrow → the callback exists, the card stays."""
    email = "caller@journey.test"
    business = backend.rows("businesses", "select=id,name,address,phone&name=eq." + "Ζαχαροπλαστείο Καλημέρα")[0]
    team = backend.team_of(email)
    def callbacks():
        calls = backend.rows("call_log", f"select=outcome&business_id=eq.{business['id']}&team_id=eq.{team}")
        return [c["outcome"] for c in calls].count("callback")
    logged = callbacks()
    s.sign_in(email)
    s.wait_shell()
    open_business(s, business, keyboard=True)
    # A press on a chip of the top bar with another business's pin under it stays in the chip.
    chip = s.find("Χωρίς δικό site", role=("push button", "button", "toggle button", "check box"))
    if not pins_under(s, chip.box):
        bring_pin_under(s, chip.box)
    under = pins_under(s, chip.box)
    check(under, "no pin lies under the chip «Χωρίς δικό site»")
    s.click(under[0], settle=1.5)
    s.step("chip pressed over a pin")
    card_title(s, business, timeout=5)
    s.click(s.find("Χωρίς δικό site", role=("push button", "button", "toggle button", "check box")), settle=1.5)
    # The pins around the business lie under the date picker: a press on the day must reach none.
    # Where none lies under tomorrow's place, the map is dragged first to bring the nearest there.
    iso = (athens_today() + datetime.timedelta(days=1)).isoformat()
    s.press(pattern=r"^(Ορισμός ημερομηνίας|\d{1,2}/\d{1,2}/\d{4})$")
    cell = tomorrow_cell(s, iso)
    s.step("where tomorrow lies")
    s.press("Άκυρο")
    if not pins_under(s, cell.box):
        bring_pin_under(s, cell.box)
    s.step("a pin under tomorrow")
    s.press("Κλήση")
    s.step("called")
    s.press("Να ξαναπάρω", timeout=20)
    s.step("outcome chosen")
    cell = tomorrow_cell(s, iso)
    under = pins_under(s, cell.box)
    check(under, f"no pin lies under the day {iso}: the fixture's neighbours do not reach the picker")
    s.click(under[0], settle=1.5)
    s.step("picked tomorrow")
    # A time may be asked after the day; its own confirmation keeps the proposed time.
    if s.has(name="Ώρα"):
        s.press(pattern=None, name="OK") if s.has(name="OK") else s.key("Return")
    def saved():
        rows = backend.rows("business_status", f"select=callback_date&business_id=eq.{business['id']}&team_id=eq.{team}")
        return rows and rows[0]["callback_date"] == iso
    s.wait(saved, 15, f"no callback on {iso} in the backend for «{business['name']}»")
    check(callbacks() == logged + 1, f"the call log holds {callbacks() - logged} new callbacks, not one")
    time.sleep(1.0)
    s.step("callback saved")
    card_title(s, business, timeout=5)
    s.step("card still on the same business")


@journey()
def seller_status_undo_note(s, backend):
    """Seller: status change → undo → the backend holds the old status; a 4,001-character note stops at the limit."""
    email = "status@journey.test"
    business = pick_business(backend, 7)
    team = backend.team_of(email)

    def status():
        rows = backend.rows("business_status", f"select=status,notes&business_id=eq.{business['id']}&team_id=eq.{team}")
        return rows[0] if rows else {"status": "open", "notes": None}
    before = status()["status"]
    target = "Πελάτης" if before != "client" else "Απόρριψη"
    s.sign_in(email)
    s.wait_shell()
    open_business(s, business, keyboard=True)
    s.press(target)
    s.wait(lambda: status()["status"] != before, 15, f"the status change to «{target}» did not reach the backend")
    s.step("status changed")
    s.press("Αναίρεση")
    s.wait(lambda: status()["status"] == before, 15, f"after «Αναίρεση» the backend does not hold «{before}» again")
    s.step("status undone")

    s.press("Σημειώσεις")
    field = s.find(role=("text", "paragraph", "entry"), contains="Τι ειπώθηκε", timeout=10, what="the notes field")
    s.click(field)
    text = ("Σημείωση " * 500)[:4001]
    # Pasted as a user pastes a long text: through the clipboard, then Ctrl+V.
    import subprocess
    subprocess.run(["xclip", "-selection", "clipboard"], input=text.encode(), env=s.env, check=False)
    s.key("ctrl+v", settle=1.0)
    kept = field.text()
    check(len(kept) <= 4000, f"the notes field took {len(kept)} characters, over the 4,000 limit")
    check(len(kept) >= 3990, f"the notes field kept only {len(kept)} of the pasted characters")
    # The count under the field: a screen reader finds it by its name, and a sighted user reads it
    # once the card is scrolled down to it (the wheel in the card's margin, beside the field) —
    # down to the save button under it, as the card's own edge cuts off what lies just above the
    # window's.
    fx, fy, fw, fh = field.box
    s.scroll_to((min(s.window_box()[0] + s.window_box()[2], fx + fw + 12) - 2, fy), name="Αποθήκευση σημειώσεων")
    count = s.find(pattern=r"^4\.?000 (από|of) 4\.?000\b", timeout=5, what="a count of the notes field at its limit")
    field = s.find(role=("text", "paragraph", "entry"), contains="Τι ειπώθηκε", timeout=5, what="the notes field")
    fx, fy, fw, fh = field.box
    x, y, w, h = count.box
    check(x < fx + fw and x + w > fx and y >= fy, f"the count {count} is not under the notes field {field}")
    drawn = s.ocr((x - 2, y - 2, w + 4, h + 4), dark_ground=True)
    check(re.search(r"4\.?000\s*/\s*4\.?000", drawn), f"the count under the notes field does not read «4000 / 4000» (OCR: {drawn!r})")
    s.step("note at the limit")
    s.press("Αποθήκευση σημειώσεων")
    s.wait(lambda: len(status()["notes"] or "") == len(kept), 15, "the note at the limit was not saved")
    check(not s.has(contains="Δοκίμασε ξανά"), "the save of a note at the limit said «Δοκίμασε ξανά»")
    s.step("note saved")


@journey()
def seller_export(s, backend):
    """Seller: export the visible businesses → the save dialog → a workbook openpyxl reads."""
    email = "exporter@journey.test"
    s.sign_in(email)
    s.wait_shell()
    s.step("map")
    s.press(contains="Εξαγωγή σε Excel", timeout=20)
    confirm = s.find(contains="επιχειρ", role=("label", "static"), timeout=10, what="the export question")
    numbers = [int(n.replace(".", "")) for n in re.findall(r"\d[\d.]*", confirm.name)]
    check(numbers, f"the export question gives no count: «{confirm.name}»")
    expected = numbers[0]
    s.step("export question")
    s.press("Εξαγωγή")
    # The save dialog: it offers the suggested name, keeps the typed one, Enter saves, and its
    # button says «Αποθήκευση».
    def name_field():
        fields = [f for f in s.find_all(role="text") if f.text().endswith(".xlsx") and "*" not in f.text()]
        return fields[0] if fields else None
    field = s.wait(name_field, 20, "no save dialog with a file name field holding the suggested name")
    save_button = s.has(name="Αποθήκευση", role=("push button", "button"))
    buttons = [n.name for n in s.find_all(role=("push button", "button")) if n.box[0] > 300]
    s.step("save dialog")
    s.fill(field, "επιχειρήσεις-εξαγωγή.xlsx")
    s.key("Return", settle=1.5)
    path = os.path.join(s.documents, "επιχειρήσεις-εξαγωγή.xlsx")
    s.wait(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 30,
           f"no workbook at {path} (Documents holds {os.listdir(s.documents)})")
    s.find(contains="Αποθηκεύτηκαν", timeout=20, what="the «Αποθηκεύτηκαν» message")
    s.step("saved")
    time.sleep(1.0)
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    sheet = book.worksheets[0]
    rows = [r for r in sheet.iter_rows(values_only=True) if any(c not in (None, "") for c in r)]
    check(len(rows) - 1 == expected, f"the workbook has {len(rows) - 1} rows, the question said {expected}")
    header = [str(c) for c in rows[0] if c]
    check(any(GREEK.search(h) for h in header), f"the header is not Greek: {header}")
    names = {r["name"] for r in backend.rows("businesses", "select=name&limit=5000")}
    exported = {str(c) for r in rows[1:] for c in r if c}
    check(len(names & exported) >= min(expected, len(names)) * 0.9,
          "the workbook's names are not the catalogue's (Greek text lost?)")
    check(save_button, f"the save dialog's buttons are {buttons}, none says «Αποθήκευση»")


@journey()
def seller_today_route(s, backend):
    """Seller: Today → start the calls of the day → the map shows the first one; route planner → reorder → save → reload."""
    email = "router@journey.test"
    team = backend.team_of(email)
    user = backend.user_id(email)
    s.sign_in(email)
    s.wait_shell()
    s.press("Σήμερα")
    s.find(name="Ξεκίνα τις κλήσεις της ημέρας", role=("push button", "button"), timeout=20)
    s.step("today")
    # The day's list comes first: its first entry is the business the calls start with.
    due = backend.rows("business_status", f"select=business_id,callback_date,appointment_at&team_id=eq.{team}"
                                          "&callback_date=not.is.null")
    check(len(due) == 1, f"the route team should have one callback due today, has {due}")
    first = backend.rows("businesses", f"select=id,name,address,phone&id=eq.{due[0]['business_id']}")[0]
    s.press("Ξεκίνα τις κλήσεις της ημέρας")
    card_title(s, first, timeout=20)
    check(s.has(name="Χάρτης", role=("push button",)), "the shell's map destination is gone")
    s.step("calls started on the first business")

    s.press("Σήμερα")
    s.press("Το δρομολόγιό μου", timeout=20)
    s.find(name="Αποθήκευση δρομολογίου", role=("push button", "button"), timeout=20)
    visits = backend.rows("business_status", f"select=business_id,appointment_at&team_id=eq.{team}"
                                             "&appointment_at=not.is.null&order=appointment_at")
    check(len(visits) == 2, f"the route team should have two appointments today, has {visits}")
    names = {v["business_id"]: backend.rows("businesses", f"select=name&id=eq.{v['business_id']}")[0]["name"]
             for v in visits}

    def order():
        # A stop reads "<place in the route>. <business>".
        rows = [n for n in s.find_all(role=("label", "static"))
                if re.sub(r"^\d+\.\s*", "", n.name) in names.values()]
        rows.sort(key=lambda n: n.box[1])
        return [re.sub(r"^\d+\.\s*", "", n.name) for n in rows], rows

    def scroll_to_stops():
        s.move(1230, 660)  # beside the route map, which takes the wheel itself
        for _ in range(8):
            s.xdo("click", "5")
            time.sleep(0.05)
        time.sleep(0.8)
    scroll_to_stops()
    shown, rows = order()
    check(len(shown) == 2, f"the planner shows {shown}, not the two appointments")
    s.step("route planner")
    # Drag the first stop's handle below the second.
    top = min(rows, key=lambda n: n.box[1])
    handles = [n for n in s.find_all(name="Αλλαγή σειράς") if abs(n.center[1] - top.center[1]) < 30]
    check(handles, "the first stop has no drag handle")
    hx, hy = handles[0].center
    step = abs(rows[1].box[1] - rows[0].box[1])
    s.drag((hx, hy), (hx, hy + step + 10), steps=20)
    reordered, _ = order()
    check(reordered == list(reversed(shown)), f"after the drag the planner shows {reordered}, not {list(reversed(shown))}")
    s.step("reordered")
    s.press("Αποθήκευση δρομολογίου")
    ids = {v: k for k, v in names.items()}
    want = [ids[n] for n in reordered]

    def saved():
        routes = backend.rows("personal_routes", f"select=business_ids&user_id=eq.{user}")
        return routes and routes[0]["business_ids"][:2] == want
    s.wait(saved, 15, f"the backend does not hold the route {reordered}")
    s.step("saved")
    # Away and back: the planner reads the saved order.
    s.key("Escape")
    s.press("Χάρτης")
    s.press("Σήμερα")
    s.press("Το δρομολόγιό μου", timeout=20)
    s.find(name="Αποθήκευση δρομολογίου", role=("push button", "button"), timeout=20)
    scroll_to_stops()
    s.wait(lambda: order()[0] == reordered, 15, "the planner, opened again, does not show the saved order")
    s.step("reloaded in the saved order")


@journey()
def calls_over_calls(s, backend):
    """Seller: the day's calls started from Today, then «Κλήσεις με τη σειρά» on the map's list while
    they still run: the list's calls take over on its first business, «Επόμενη» goes on, and the
    program keeps running through a width change."""
    email = "twocalls@journey.test"
    s.sign_in(email)
    s.wait_shell()

    def running(after):
        if s.app.poll() is not None:
            s.fail(f"the program ended ({s.app.returncode}) after {after}; see app.log")

    s.press("Σήμερα")
    s.press("Ξεκίνα τις κλήσεις της ημέρας", timeout=20)
    s.find(name="Κλήση", role=("push button", "button"), timeout=20, what="the card of the day's first call")
    s.step("the day's calls started")
    # The map zoomed out around that business, so that the list holds its neighbours too.
    s.move(420, 420)
    for _ in range(3):
        s.xdo("click", "5")
        time.sleep(0.4)
    time.sleep(1.5)
    s.press("Λίστα")
    s.find(name="Κλήσεις με τη σειρά", role=("push button", "button"), timeout=20, what="the list view")
    s.step("list while the day's calls run")
    s.press("Κλήσεις με τη σειρά", settle=1.5)
    running("«Κλήσεις με τη σειρά»")
    s.find(name="Κλήση", role=("push button", "button"), timeout=20, what="the card of the list's first call")
    s.step("the list's calls started")
    s.press("Επόμενη", settle=1.5)
    running("«Επόμενη»")
    s.find(name="Κλήση", role=("push button", "button"), timeout=20, what="the card of the list's second call")
    for width in (880, 1280):
        s.resize(width, 720)
        running(f"a width of {width}")
    s.step("next call, resized")


@journey()
def owner_team_settings(s, backend):
    """Owner: team page → a new invitation code; settings → light theme → call goal changed and saved."""
    email = "owner@demo.brontavela.gr"
    team = backend.team_of(email)
    s.sign_in(email)
    s.wait_shell()
    s.press("Ομάδα")
    def hashes():
        return {r["code_hash"] for r in backend.rows("team_invitations", f"select=code_hash&team_id=eq.{team}")}
    before = hashes()
    s.press("Νέος κωδικός", timeout=20)
    fresh = s.wait(lambda: hashes() - before, 15, "no new invitation in the backend")
    check(len(fresh) == 1, f"one press made {len(fresh)} invitations")
    # The code the owner reads off the page is the one the backend keeps (as its hash).
    import hashlib
    shown = s.find(pattern=r"^[A-Z0-9]{8}$", role=("label", "static", "text"), timeout=10, what="the new code")
    code = shown.name or shown.text()
    check(hashlib.sha256(code.encode()).hexdigest() in fresh, f"the page shows {code}, not the code just made")
    s.step("new invitation code")

    s.press("Ρυθμίσεις")
    s.press("Φωτεινό", timeout=20)
    s.step("light theme")
    goal = backend.rows("teams", f"select=daily_call_goal&id=eq.{team}")[0]["daily_call_goal"]
    wanted = 57 if goal != 57 else 58
    s.click(s.scroll_to((1150, 500), name="Αλλαγή", role=("push button", "button")))
    field = s.find(role="text", name="Ημερήσιος στόχος κλήσεων", timeout=10, what="the call goal field")
    s.fill(field, str(wanted))
    save = s.find(name="Αποθήκευση", role=("push button", "button"), timeout=10)
    # In the light theme the button must be readable: its text is read off the screen. The box
    # AT-SPI gives holds the style's insets (the dialog's white above and below the drawn button),
    # so only its middle is read, where the button's own ground is under the text.
    x, y, w, h = save.box
    text = s.ocr((x + 6, y + h // 5, w - 12, h - 2 * (h // 5)), dark_ground=True)
    s.step("goal dialog")
    check(reads(text, "Αποθήκευση", 0.7), f"the call goal's save button cannot be read in the light theme (OCR: {text!r})")
    s.click(save)
    s.wait(lambda: backend.rows("teams", f"select=daily_call_goal&id=eq.{team}")[0]["daily_call_goal"] == wanted, 15,
           f"the backend does not hold the call goal {wanted}")
    s.step("goal saved")


def noted_business(backend, team):
    """A business with a name of its own on which the team keeps a note: (business, note)."""
    notes = {r["business_id"]: r["notes"]
             for r in backend.rows("business_status", f"select=business_id,notes&team_id=eq.{team}") if r["notes"]}
    rows = backend.rows("businesses", "select=id,name,address,phone&order=id")
    counts = {}
    for row in rows:
        counts[row["name"]] = counts.get(row["name"], 0) + 1
    fitting = [r for r in rows if r["id"] in notes and counts[r["name"]] == 1 and r["phone"] and r["address"]]
    check(fitting, "the demo team keeps no note on a business with a name of its own")
    return fitting[0], notes[fitting[0]["id"]]


@journey()
def new_account_joins(s, backend):
    """Newcomer: registers → the mailed code → his own team → the demo owner's code on the team page
    → the demo team's businesses, under the name he typed."""
    name = "Δανάη Νεοφώτιστη"
    email = f"danai.{int(time.time() * 1000)}@journey.test"
    owner = "owner@demo.brontavela.gr"
    business, note = noted_business(backend, backend.team_of(owner))

    s.find(name="Email", role="text", timeout=40)
    s.step("sign-in page")
    s.press("Δημιουργία λογαριασμού")
    s.fill(s.find(name="Όνομα", role="text", timeout=10, what="the name field"), name)
    s.fill(s.find(name="Email", role="text"), email)
    s.fill(s.find(role="password text"), "Brontavela-new-2026")
    s.step("registration filled in")
    s.press("Δημιουργία λογαριασμού")
    field = s.find(name="Κωδικός επιβεβαίωσης", role="text", timeout=30, what="the e-mail code field")
    s.step("e-mail code page")
    s.fill(field, backend.mail_code(email))
    s.press("Επιβεβαίωση και είσοδος")
    s.wait_shell(60)
    s.step("signed in")

    # His own team: himself, as its owner, under the name he typed.
    s.press("Ομάδα")
    s.find(name=f"{name} (εσείς)", role=("label", "static"), timeout=30, what="his own row on the team page")
    check(s.has(contains="Υπεύθυνος", role=("label", "static")), "the newcomer is not the owner of his own team")
    check(not s.has(contains="Αποτυχία φόρτωσης"), "the team page of a new account failed to load")
    s.step("his own team")

    # The demo owner's code (made just before it is typed: a newer code of the same team withdraws it).
    join = s.find(name="Κωδικός πρόσκλησης, π.χ. B4RW7NTD", role="text", timeout=10, what="the invitation code field")
    for _ in range(3):
        s.fill(join, backend.invite_code(owner))
        s.press("Είσοδος")
        outcome = s.wait(lambda: "joined" if s.has(name="Μπήκατε στην ομάδα") else
                         "withdrawn" if s.has(contains="έληξε ή αντικαταστάθηκε") else None,
                         20, "joining by code showed neither «Μπήκατε στην ομάδα» nor a refusal")
        if outcome == "joined":
            break
    check(outcome == "joined", "every invitation code of the demo owner was withdrawn before it was entered")
    s.find(name="Μαρία Παπαδοπούλου", role=("label", "static"), timeout=20, what="the demo owner among the members")
    s.find(name=f"{name} (εσείς)", role=("label", "static"), timeout=10, what="his row in the demo team")
    s.step("joined the demo team")

    # The demo team's work is his map now: a business with the team's note.
    s.press("Χάρτης")
    open_business(s, business, keyboard=True)
    s.press("Σημειώσεις")
    notes = s.find(role=("text", "paragraph", "entry"), contains="Τι ειπώθηκε", timeout=10, what="the notes field")
    s.wait(lambda: notes.text() == note, 10, f"the card does not hold the demo team's note «{note}»")
    s.step("the team's note on the card")


@journey()
def english_light_sign_out(s, backend):
    """Any user: settings → English → every destination in English → light theme → sign out → sign-in page."""
    email = "english@journey.test"
    s.sign_in(email)
    s.wait_shell()
    s.press("Ρυθμίσεις")
    s.press("English", timeout=20)
    s.find(name="Settings", role=("push button",), timeout=15, what="the English navigation")
    s.step("english")
    # Names and data may be Greek; the program's own words may not.
    data = set()
    for table, column in (("businesses", "name"), ("businesses", "address"), ("areas", "name"), ("categories", "name"),
                          ("teams", "name"), ("team_members", "display_name"), ("team_tags", "name")):
        data |= {r[column] for r in backend.rows(table, f"select={column}&limit=10000") if r[column]}

    def from_data(text):
        return any(part and (part in data or any(part in d for d in data)) for part in re.split(r" · |, |\n", text))
    destinations = [n for n in s.find_all(role="push button") if n.box[0] < 100 and n.box[2] > 60]
    check(len(destinations) == 7, f"the navigation has {[d.name for d in destinations]}, not seven destinations")
    # Language names stay in their own language, and the version line is shown as written.
    own_names = {"Ελληνικά"}
    as_written = ("Έκδοση Brontavela: ",)
    data_words = {fold(w) for d in data for w in re.findall(r"\w+", d) if len(w) >= 3}
    leaks = {}
    for destination in destinations:
        s.click(destination, settle=2.0)
        s.step("destination " + destination.name)
        for node in s.find_all():
            for text in (node.name, node.text() if node.role in ("label", "static") else ""):
                if text and GREEK.search(text) and text not in own_names and not text.startswith(as_written) \
                        and not from_data(text):
                    leaks.setdefault(destination.name, set()).add(text)
        # What the tree does not name, the screen shows: Greek words read off it that no name holds.
        for word in greek_words(s.ocr()):
            known_words = data_words | {fold(n) for n in own_names} | {fold(w) for t in as_written for w in re.findall(r"\w+", t)}
            if not any(similar(word, known) >= 0.75 for known in known_words):
                leaks.setdefault(destination.name, set()).add("(on the screen) " + word)
    check(not leaks, "Greek texts in English: " + "; ".join(f"{k}: {sorted(v)}" for k, v in leaks.items()))
    s.press("Settings")
    s.press("Light", timeout=10)
    s.step("light theme")
    s.press("Account")
    s.press("Sign out", timeout=10)
    s.find(name="Email", role="text", timeout=20, what="the sign-in page after signing out")
    s.step("signed out")


@journey(size=(420, 800))
def narrow_sheet(s, backend):
    """Narrow window: map → a business → its card sheet dragged up and down by its content."""
    business = pick_business(backend, 11)
    s.sign_in("narrow@journey.test")
    s.wait_shell(timeout=40)
    s.step("narrow map")
    open_business(s, business, keyboard=True)
    title = card_title(s, business)
    s.step("sheet")
    window = s.window_box()

    def sheet_top():
        # Where the sheet's ground begins, read off the screen in its left margin (the card's own
        # boxes start further in): up from just above the navigation bar while the colour holds.
        from PIL import ImageGrab
        x = window[0] + 5
        image = ImageGrab.grab(bbox=(x, window[1], x + 1, window[1] + window[3]), xdisplay=s.display).convert("RGB")
        y = window[3] - 90
        ground = image.getpixel((0, y))
        while y > 0 and sum(abs(a - b) for a, b in zip(image.getpixel((0, y - 1)), ground)) < 18:
            y -= 1
        return window[1] + y
    start_top = sheet_top()
    check(start_top > window[1] + 200, f"the sheet opens at {start_top}, already near the top: nothing to drag up")
    # Up by the content (the business's name, well below the grip strip).
    x, y = title.center
    check(y - start_top > 40, "the card's name lies in the grip strip")
    name_below_top = y - start_top
    s.drag((x, y), (x, max(window[1] + 60, y - 350)), steps=20)
    time.sleep(1.0)
    up = sheet_top()
    check(up < start_top - 100, f"dragging the card's content up left the sheet where it was (top {start_top} → {up})")
    s.step("sheet dragged up")
    x, y = card_title(s, business).center
    s.drag((x, y), (x, min(window[1] + window[3] - 120, y + 350)), steps=20)
    time.sleep(1.0)
    down = sheet_top()
    check(down > up + 100, f"dragging the card's content down left the sheet up (top {up} → {down})")
    # What the drag up scrolled once the sheet was fully open, the drag down scrolled back first.
    shift = card_title(s, business).center[1] - down - name_below_top
    check(abs(shift) <= 12, f"the sheet came down with its card still scrolled (the name {shift:+} px from its place)")
    s.step("sheet dragged down")


def focused(s):
    """The object that holds the keyboard's focus, as a screen reader is told of it."""
    for node in s.nodes():
        if node.states.contains(s.pyatspi.STATE_FOCUSED) and node.role not in ("frame", "window", "filler", "panel"):
            return node
    return None


def tab_to(s, what, match, back=False, limit=60):
    """Tab (or Shift+Tab) until the focus is on what match says; each step must leave the focus somewhere."""
    passed = []
    for _ in range(limit):
        s.key("shift+Tab" if back else "Tab", settle=0.15)
        node = s.wait(lambda: focused(s), 5, f"after {len(passed)} presses of Tab nothing holds the focus "
                                              f"(passed: {passed[-8:]})")
        passed.append(f"{node.role} {node.name!r}")
        if match(node):
            return node
    s.fail(f"Tab never reaches {what}; it passed {passed}")


@journey()
def seller_keyboard(s, backend):
    """Seller, with the keyboard alone: sign in → «Λίστα» → a business of the list with Enter → its
    status with Space → Escape closes the card; the backend holds the new status."""
    email = "keyboard@journey.test"
    team = backend.team_of(email)
    s.find(name="Email", role="text", timeout=40)
    s.step("sign-in page")
    # The screen has no window manager to give the window the keyboard: it is given it, no click.
    s.xdo("windowfocus", s.window_id)
    time.sleep(0.5)
    if not (focused(s) and focused(s).name == "Email"):
        tab_to(s, "the e-mail field", lambda n: n.name == "Email" and n.role == "text")
    s.type(email)
    s.key("Tab")
    s.type(PASSWORD)
    s.key("Return", settle=1.0)
    s.wait_shell()
    s.find(role="text", contains="Αναζήτηση", timeout=30, what="the map's search box")
    s.step("map")

    tab_to(s, "«Λίστα»", lambda n: n.name == "Λίστα")
    s.step("focus on «Λίστα»")
    s.key("space", settle=1.5)
    s.find(name="Κλήσεις με τη σειρά", role=("push button", "button"), timeout=20, what="the list view")
    # The list lies before the top bar in the page: back from the toggle through the search box.
    row = tab_to(s, "a row of the list", lambda n: n.role == "list item" and ", " in n.name, back=True)
    # A business whose name no other one has, so the backend's row is the one shown.
    # One with a phone: the card's «Κλήση» shows it open.
    for _ in range(12):
        name = row.name.rsplit(", ", 1)[0]
        plain = not any(c in name for c in "&,()*")
        rows = backend.rows("businesses", "select=id,name,phone&name=eq." + name) if plain else []
        if len(rows) == 1 and rows[0]["phone"]:
            break
        s.key("Down", settle=0.3)
        row = s.wait(lambda: focused(s), 5, "the arrow left no row with the focus")
    else:
        s.fail("no row of the list has a name of its own")
    business = rows[0]
    s.step(f"focus on the row «{name}»")
    s.key("Return", settle=1.5)
    card_title(s, {"name": name, "phone": business["phone"]})
    s.step("card opened with Enter")

    def status():
        found = backend.rows("business_status", f"select=status&business_id=eq.{business['id']}&team_id=eq.{team}")
        return found[0]["status"] if found else "open"
    before = status()
    target, key = ("Πελάτης", "client") if before != "client" else ("Απόρριψη", "rejected")
    tab_to(s, f"the status «{target}»", lambda n: n.name == target and n.role == "radio button")
    s.step(f"focus on «{target}»")
    s.key("space", settle=1.0)
    s.wait(lambda: status() == key, 15, f"the status «{target}» chosen with Space did not reach the backend")
    s.step("status changed with Space")
    s.key("Escape", settle=1.0)
    s.wait(lambda: not s.find_all(name="Κλήση", role=("push button", "button")), 10, "Escape did not close the card")
    check(status() == key, "closing the card changed the status back")
    s.step("card closed with Escape")


def second_factor(s, email):
    """An administrator's first sign-in: set up the authenticator from the shown key, then its code."""
    s.sign_in(email)
    s.press("Ρύθμιση Authenticator", timeout=30)
    s.press("Εμφάνιση ή απόκρυψη κλειδιού", timeout=20)
    secret = s.find(pattern=r"^[A-Z2-7 =]{16,}$", role=("label", "static", "text"), timeout=10, what="the enrolment key")
    key = secret.name or secret.text()
    s.step("enrolment key")
    # A code near the end of its 30 s would expire while it is typed.
    if time.time() % 30 > 24:
        time.sleep(31 - time.time() % 30)
    field = s.find(name="Κωδικός 6 ψηφίων", role="text", timeout=10)
    s.fill(field, totp(key))
    s.press("Επαλήθευση")
    s.wait_shell(timeout=30)
    s.step("second factor verified")


def choose_file(s, path):
    """Picks a file in the program's open dialog by going through its folders as a person does."""
    s.find(role="dialog", timeout=15, what="the open dialog")
    s.step("open dialog")
    folder, name = os.path.split(path)
    # The folders from the program's working folder (or wherever the dialog starts) to the file.
    route = [name, os.path.basename(folder), os.path.basename(os.path.dirname(folder))]
    for _ in range(8):
        time.sleep(0.5)
        listed = {n.name: n for n in s.find_all(role="label") if n.name in route}
        for i, entry in enumerate(route):
            if entry in listed:
                s.click(listed[entry], double=True, settle=1.0)
                if i == 0:
                    if s.has(role="dialog"):
                        s.press("Άνοιγμα")
                    return
                break
        else:
            crumb = [n for n in s.find_all(role="push button") if n.name == os.path.basename(s.scratch)]
            if not crumb:
                s.fail(f"the open dialog shows neither {route} nor the program's folder")
            s.click(crumb[0], settle=1.0)
    s.fail(f"the open dialog never reached {path}")


@journey()
def admin_mfa_import(s, backend):
    """Administrator: second factor → CSV import of a Windows-1253 file with a bad row → the report matches the backend."""
    category = backend.rows("categories", "select=name&order=name&limit=1")[0]["name"]
    area = backend.rows("areas", "select=name&kind=eq.municipality&name=eq.Πάτρα")[0]["name"]
    stamp = str(int(time.time()) % 100000)
    good = [f"Εισαγωγή Δοκιμής {stamp} {word}" for word in ("Άλφα", "Βήτα", "Γάμμα")]
    bad = f"Εισαγωγή Δοκιμής {stamp} Λάθος"
    lines = ["Επωνυμία;Κατηγορία;Περιοχή;Διεύθυνση;Τηλέφωνο"]
    lines += [f"{name};{category};{area};Ερμού {i + 1}, Πάτρα;26100{stamp:0>5}{i}"[:200] for i, name in enumerate(good)]
    lines.insert(2, f"{bad};Κατηγορία που δεν υπάρχει;{area};Ερμού 9, Πάτρα;")
    path = os.path.join(s.documents, "εισαγωγή-1253.csv")
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode("cp1253") + b"\r\n")
    second_factor(s, "admin@demo.brontavela.gr")
    s.press("Ομάδα")
    s.press("Διαχείριση", timeout=20)
    s.press("Εισαγωγή CSV", timeout=10)
    s.press("Επιλογή αρχείου CSV", timeout=20)
    choose_file(s, path)
    s.find(contains="εισαγωγή-1253.csv", role="label", timeout=15, what="the chosen file's summary")
    s.step("file read")
    s.click(s.scroll_to((1150, 450), pattern=r"^Εισαγωγή \d+ γραμμών$", role=("push button", "button")), settle=2.0)
    totals = s.scroll_to((1150, 450), contains="Νέες:", role="label", turns=200)
    s.step("report")
    numbers = dict(re.findall(r"([^:·]+):\s*(\d+)", totals.name))
    numbers = {k.strip(): int(v) for k, v in numbers.items()}
    stored = backend.rows("businesses", f"select=name&name=like.Εισαγωγή Δοκιμής {stamp}*")
    stored_names = sorted(r["name"] for r in stored)
    check(stored_names == sorted(good), f"the backend holds {stored_names}, not the three good rows")
    check(numbers.get("Νέες") == len(stored), f"the report says {totals.name!r}; the backend has {len(stored)} new rows")
    skipped_lines = [n for n in s.find_all(role="label") if bad in n.name or "Κατηγορία που δεν υπάρχει" in n.name]
    check(numbers.get("Παραλείφθηκαν") == 1, f"the report says {totals.name!r} for one bad row")
    check(len(skipped_lines) >= 1, "the bad row is not listed among the skipped ones")


def choose(s, row, query):
    """Opens a choice row of the form, searches and takes the first match; the row then shows it."""
    s.press(row, timeout=10)
    search = s.find(name="Αναζήτηση", role="text", timeout=10, what=f"the search of «{row}»")
    s.fill(search, query)
    time.sleep(0.6)
    pick = s.find(name=query, role="list item", timeout=10, what=f"«{query}» among the choices")
    s.click(pick, settle=1.0)
    s.wait(lambda: any(n.acc.description == query for n in s.find_all(name=row, role="list item")), 10,
           f"the form's «{row}» does not show «{query}» after choosing it")


@journey()
def proposal_review(s, backend):
    """Any user: a new business with category, area and a point → it waits in the administrator's review."""
    category = backend.rows("categories", "select=id,name&order=name&limit=1")[0]
    area = backend.rows("areas", "select=id,name&kind=eq.municipality&name=eq.Πάτρα")[0]
    name = f"Πρόταση Δοκιμής {int(time.time()) % 100000}"
    s.sign_in("proposer@journey.test")
    s.wait_shell()
    s.press("Ρυθμίσεις")
    s.press("Νέα επιχείρηση", timeout=15)
    address = "Ερμού 10, Πάτρα"
    s.fill(s.find(name="Όνομα επιχείρησης", role="text", timeout=15), name)
    s.fill(s.find(name="Διεύθυνση", role="text", timeout=15), address)
    choose(s, "Κατηγορία", category["name"])
    choose(s, "Περιοχή", area["name"])
    s.step("category and area chosen")
    # The map for the exact point comes with the area, under the fields: scrolled to, it lies
    # whole above its state line.
    point = s.scroll_to((650, 450), name="Δεν έχει επιλεγεί σημείο", role=("label", "static"))
    s.step("point map")
    s.click((point.box[0] + 300, point.box[1] - 130), settle=1.0)
    s.find(name="Το σημείο επιλέχθηκε", role=("label", "static"), timeout=10, what="the chosen point")
    s.step("point chosen")
    send = s.scroll_to((1150, 450), name="Αποστολή για έγκριση", role=("push button", "button"))
    s.click(send, settle=1.5)

    def submitted():
        rows = backend.rows("business_submissions",
                            f"select=id,category_id,area_id,address,lat,lng,status,submitted_by&name=eq.{name}")
        return rows[0] if rows else None
    row = s.wait(submitted, 15, f"no proposal «{name}» in the backend")
    check(row["category_id"] == category["id"] and row["area_id"] == area["id"] and row["status"] == "pending"
          and row["address"] == address and row["lat"] is not None and row["lng"] is not None
          and row["submitted_by"] == backend.user_id("proposer@journey.test"),
          f"the proposal was stored as {row}")
    s.step("sent")
    # The form is a page of its own over the shell: back to the shell for the account's menu.
    s.press("Πίσω")
    s.step("back in the shell")
    s.press("Λογαριασμός")
    s.press("Αποσύνδεση", timeout=10)
    second_factor(s, "reviewer@journey.test")
    s.press("Ομάδα")
    s.press("Διαχείριση", timeout=20)
    s.press("Διαχείριση δεδομένων", timeout=10)
    s.press("Νέες καταχωρίσεις", timeout=20)
    s.find(name=name, role=("label", "static"), timeout=20, what=f"«{name}» in the administrator's review")
    s.step("in the review")


# ---------------------------------------------------------------------------------------------------
def on_private_bus():
    """Runs this program again under a session bus of its own, with a runtime folder of its own:
    the accessibility bus puts its socket there, and journeys side by side must not share it."""
    if os.environ.get("BRONTAVELA_JOURNEY_BUS"):
        return
    import shutil
    import subprocess
    import tempfile
    runtime = tempfile.mkdtemp(prefix="brontavela-journey-runtime-")
    os.chmod(runtime, 0o700)
    env = {**os.environ, "BRONTAVELA_JOURNEY_BUS": "1", "XDG_RUNTIME_DIR": runtime}
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    try:
        code = subprocess.call(["dbus-run-session", "--", sys.executable, *sys.argv], env=env)
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(code)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in JOURNEYS:
        sys.exit(__doc__ + "\njourneys: " + ", ".join(JOURNEYS))
    on_private_bus()
    name, state, out = sys.argv[1:]
    fn, size, language = JOURNEYS[name]
    backend = Backend(state)
    s = Screen(name, out, backend, size=size)
    try:
        s.start(language=language)
        fn(s, backend)
        s.step("done")
        print(f"journey {name}: passed; screenshots in {out}")
        return 0
    except JourneyFailed as error:
        try:
            s.shot("failed")
        except Exception:
            pass
        print(f"journey {name}: FAILED: {error}\nscreenshots and the program's log in {out}", file=sys.stderr)
        return 1
    except Exception:
        traceback.print_exc()
        try:
            s.shot("error")
        except Exception:
            pass
        return 1
    finally:
        s.stop()


if __name__ == "__main__":
    sys.exit(main())
