#!/usr/bin/python3
"""A blind librarian's path through the built programs, heard through the
AT-SPI bridge, as a screen reader hears it.

Usage: LibrarianPath_test.py BIN_FOLDER RECORDER_SERVICE_FILE

One private X server with a window manager and a tray host, one private
session bus with the accessibility bus, a private HOME: the main program
starts for the first time, its wizard is walked in English with a storage
folder of the test's own and the card-reader slots left free; the librarian
imports two book folders (MP3 files made here by libmp3lame) through the
import program, lists the catalogue, finds a book by typing its author, puts
it into the bucket, walks the settings window's pages, the statistics window
and the menu bar; last, the main program starts again onto a card of the
test's own (a system root with sysfs and the mount table of one card reader)
and records the bucket onto it in-process. Each step checks what is heard: the focused object's role, name,
value and state, and no more than one focus announcement per key press.

Every wait is bounded; the steps run in order and the first that fails ends
the path (the later ones stand on it).
"""

import array
import ctypes
import glob
import math
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_harness as h  # noqa: E402

PROGRAM_START = 60.0  # the first start makes every database


def check(condition, message):
    if not condition:
        raise AssertionError(message)


# ---- test data ----

def encode_mp3(seconds, rate=22050):
    """A mono 48 kbit/s MP3 of a rising tone, made by libmp3lame."""
    lame = ctypes.CDLL("libmp3lame.so.0")
    lame.lame_init.restype = ctypes.c_void_p
    gf = ctypes.c_void_p(lame.lame_init())
    for name, value in (("lame_set_in_samplerate", rate), ("lame_set_out_samplerate", rate),
                        ("lame_set_num_channels", 1), ("lame_set_mode", 3),  # MONO
                        ("lame_set_write_id3tag_automatic", 0), ("lame_set_bWriteVbrTag", 0),
                        ("lame_set_quality", 7), ("lame_set_VBR", 0), ("lame_set_brate", 48)):
        getattr(lame, name)(gf, value)
    try:
        if lame.lame_init_params(gf) < 0:
            raise RuntimeError("lame_init_params failed")
        n = int(seconds * rate)
        pcm = array.array("h", (int(12000 * math.sin(2 * math.pi * (300 + 700 * i / n) * i / rate))
                                for i in range(n)))
        samples = (ctypes.c_short * n).from_buffer(pcm)
        out = (ctypes.c_ubyte * int(1.25 * n + 7200))()
        written = lame.lame_encode_buffer(gf, samples, samples, n, out, len(out))
        data = bytes(out[:written])
        written = lame.lame_encode_flush(gf, out, len(out))
        return data + bytes(out[:written])
    finally:
        lame.lame_close(gf)


def make_book(folder, files, seconds):
    os.makedirs(folder)
    for i in range(1, files + 1):
        with open(os.path.join(folder, "%02d.mp3" % i), "wb") as f:
            f.write(encode_mp3(seconds + 0.1 * i))


# ---- what is heard ----

class Heard:
    """One event as the listener got it; focus events keep their program."""

    def __init__(self, e):
        self.type = str(e.type)
        self.detail1 = e.detail1
        try:
            self.any_data = e.any_data if isinstance(e.any_data, (str, int)) else None
        except Exception:
            self.any_data = None
        self.source = e.source
        self.program = self.parent_role = None
        try:
            self.name = e.source.name
            self.role = e.source.getRoleName()
            if self.is_focus():
                self.program = e.source.getApplication().name
                self.parent_role = e.source.parent.getRoleName()
        except Exception:
            self.name, self.role = None, None

    def is_focus(self):
        return self.type.startswith("object:state-changed:focused") and self.detail1 == 1

    def __repr__(self):
        return "%s(%s %r in %s, %r, %r)" % (self.type, self.role, self.name, self.parent_role, self.detail1,
                                           self.any_data)


LISTS = ("tree", "list", "table", "tree table")
ROWS = ("table cell", "list item", "tree item")


def announcements(focus_events):
    """The focus events as a screen reader speaks them: a list and then its
    row (the row follows the list that takes the focus; a check list's row
    is a check box in it), and a menu of the menu bar and then the first
    item of the menu it opens, count as one."""
    spoken = []
    for e in focus_events:
        if spoken and len(spoken[-1]) == 1:
            first = spoken[-1][0]
            row = e.role in ROWS or (e.role == "check box" and e.parent_role in LISTS)
            if (row and first.role in LISTS) or (
                    e.role == "menu item" and first.role == "menu item" and first.parent_role == "menu bar"
                    and e.parent_role in ("menu", "popup menu")):
                spoken[-1].append(e)
                continue
        spoken.append([e])
    return spoken


class Librarian:
    """The desktop, the programs on it, the keys and what is heard."""

    def __init__(self, bin_folder, service_file, more_events=()):
        self.bin = bin_folder
        self.desktop = h.open_desktop()
        self.events = []
        # The names a screen reader keeps, as heard from before the first
        # program starts.
        self.kept = h.KeptNames()
        self._listener = self._hear
        self._event_types = h.EVENT_TYPES + tuple(more_events)
        for t in self._event_types:
            h.pyatspi.Registry.registerEventListener(self._listener, t)
        self.env = dict(self.desktop.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                        QT_ACCESSIBILITY="1")
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        self.procs = []
        # A window manager that hands the focus back as a desktop does, and a
        # tray for the programs that start hidden there.
        self.spawn(["openbox", "--sm-disable"], quiet=True)
        self.spawn(["trayer", "--edge", "bottom"], quiet=True)
        # The main program starts the recorder through the bus, as installed.
        services = os.path.join(self.env["XDG_DATA_HOME"], "dbus-1", "services")
        os.makedirs(services, exist_ok=True)
        shutil.copy(service_file, services)
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.ReloadConfig"],
                       env=self.env, check=True, capture_output=True, timeout=h.STEP_TIMEOUT)
        self.home = self.env["HOME"]
        self.work = os.path.join(self.desktop.tmp, "work")
        os.makedirs(self.work)

    def _hear(self, e):
        heard = Heard(e)
        self.events.append(heard)
        self.kept.hear(heard)

    def spawn(self, args, quiet=False):
        p = subprocess.Popen(args, env=self.env, start_new_session=True, preexec_fn=h._die_with_parent,
                             stdout=subprocess.DEVNULL if quiet else None,
                             stderr=subprocess.DEVNULL if quiet else None)
        self.procs.append(p)
        return p

    def close(self):
        try:
            for t in self._event_types:
                h.pyatspi.Registry.deregisterEventListener(self._listener, t)
        except Exception:
            pass
        # The main program first; the programs it started end with their
        # bus and X server, as the desktop closes.
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
        h.close_desktop()
        for p in self.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout=5)

    # ---- the event loop ----
    def pump(self, seconds):
        context = h.GLib.MainContext.default()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if not context.iteration(False):
                time.sleep(0.01)

    def settle(self, quiet=0.4, limit=3 * h.STEP_TIMEOUT, strict=True):
        """Collects events until none came for `quiet` seconds; at most
        `limit` seconds, a failure when strict (the limit only catches a
        program that never falls silent: on a loaded machine the events of
        one key can take many seconds to come through)."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            count = len(self.events)
            self.pump(quiet)
            if len(self.events) == count:
                return
        if strict:
            raise h.HarnessError("events did not stop within %s s" % limit)

    def wait(self, get, timeout=h.STEP_TIMEOUT, what="something"):
        end = time.monotonic() + timeout
        while True:
            try:
                value = get()
            except Exception:
                value = None
            if value:
                return value
            if time.monotonic() > end:
                raise h.HarnessError("timed out waiting for %s; last events %r" % (what, self.events[-15:]))
            self.pump(0.05)

    def mark(self):
        return len(self.events)

    def since(self, mark):
        return self.events[mark:]

    def focus_events(self, mark):
        # An object gone before the listener could read it (a task row the
        # import replaced at once) cannot be spoken by a screen reader either.
        return [e for e in self.events[mark:] if e.is_focus() and e.role is not None]

    def focused(self, mark=0):
        moves = self.focus_events(mark)
        return moves[-1] if moves else None

    def wait_focus(self, predicate, mark=0, timeout=h.STEP_TIMEOUT):
        return self.wait(lambda: (lambda e: e if e is not None and predicate(e) else None)(self.focused(mark)),
                         timeout, "the focus")

    def wait_event(self, predicate, mark=0, timeout=h.STEP_TIMEOUT):
        return self.wait(lambda: next((e for e in self.events[mark:] if predicate(e)), None), timeout,
                         "an event")

    # ---- keys ----
    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "40"] + list(keys), env=self.desktop.env, check=True,
                       timeout=h.STEP_TIMEOUT)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "30", text], env=self.desktop.env, check=True,
                       timeout=h.STEP_TIMEOUT)

    def press(self, *keys, until=None, timeout=h.STEP_TIMEOUT):
        """Presses keys and answers what the screen reader announced as the
        focus: at most one announcement per press, nothing twice. With
        `until`, waits for the focus to land where it says first."""
        mark = self.mark()
        self.key(*keys)
        if until is not None:
            self.wait_focus(until, mark, timeout)
        self.settle()
        return self.heard_once(mark, " ".join(keys))

    def heard_once(self, mark, what, hand_overs=0):
        """The focus announcements since the mark: one at most, or one more
        per hand-over from one window to the next that the step makes."""
        spoken = announcements(self.focus_events(mark))
        check(len(spoken) <= 1 + hand_overs, "%s: the focus was announced %d times: %r"
              % (what, len(spoken), spoken))
        twice = [s[0].name for i, s in enumerate(spoken) if any(t[0].source == s[0].source for t in spoken[:i])]
        check(not twice, "%s: announced twice: %r" % (what, spoken))
        return spoken[-1] if spoken else []


def app(lib, name):
    desktop = h.pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == name:
            return a
    return None


def state(obj, *states):
    s = obj.getState()
    return all(s.contains(x) for x in states)


def value_of(obj):
    """What a screen reader speaks as an object's value: an editor's text, a
    combo box's chosen entry (the selected row of its list)."""
    role = obj.getRoleName()
    if role == "text":
        return obj.queryText().getText(0, -1)
    if role == "combo box":
        chosen = [c.name for c in h.descendants(obj) if c.getRoleName() == "list item"
                  and state(c, h.pyatspi.STATE_SELECTED)]
        return chosen[0] if len(chosen) == 1 else chosen
    return None


def active_window(program):
    for i in range(program.childCount):
        w = program.getChildAtIndex(i)
        if w is not None and state(w, h.pyatspi.STATE_ACTIVE):
            return w
    return None


# ---- the path ----

STEPS = []


def step(f):
    STEPS.append(f)
    return f


@step
def first_start_opens_the_wizard_on_its_language(lib):
    lib.zelvor_process = lib.spawn([os.path.join(lib.bin, "Zelvor")])
    combo = lib.wait_focus(lambda e: e.role == "combo box", timeout=PROGRAM_START)
    lib.settle()
    check(combo.program == "Zelvor" and combo.name == "Язык", "first focus %r" % combo)
    check(state(combo.source, h.pyatspi.STATE_FOCUSED, h.pyatspi.STATE_ENABLED), "combo box state")
    check(value_of(combo.source) == "Русский", "value %r" % value_of(combo.source))
    lib.zelvor = app(lib, "Zelvor")
    lib.wizard = active_window(lib.zelvor)
    check(lib.wizard.name == "Мастер настройки", "window %r" % lib.wizard.name)


@step
def english_is_chosen_and_heard_without_a_focus_move(lib):
    heard = lib.press("Down")
    check(not heard, "the focus moved: %r" % heard)
    combo = lib.focused().source
    check(combo.name == "Language" and value_of(combo) == "English", "heard %r, %r" % (combo.name, value_of(combo)))
    check(lib.wizard.name == "Setup wizard", "window %r" % lib.wizard.name)


@step
def the_storage_page_speaks_its_row_and_a_folder_is_added(lib):
    lib.press("alt+n")
    heard = lib.press("alt+n", until=lambda e: e.role == "table cell")
    check([e.role for e in heard] == ["tree", "table cell"] and heard[0].name == "Storages", "heard %r" % heard)
    library = os.path.join(lib.home, "Documents", "My digital talking books", "Library") + "/"
    check(heard[1].name == "Storage,Storage 1,Path," + library + ",", "row %r" % heard[1].name)
    add = lib.press("Tab")
    check(add[0].role == "push button" and add[0].name == "Add...", "heard %r" % add)
    lib.fund = os.path.join(lib.work, "Fund")
    os.makedirs(lib.fund)
    edit = lib.press("space", until=lambda e: e.role == "text")
    check(edit[0].name == "Directory:", "folder dialog %r" % edit)
    choose_folder(lib, edit[0].source, lib.fund, lambda e: e.role == "push button" and e.name == "Add...")
    tree = h.find(lib.wizard, role="tree", name="Storages")
    rows = [tree.queryTable().getAccessibleAt(r, 0).name for r in range(tree.queryTable().nRows)]
    check(rows[1:] == ["Storage 2"], "rows %r" % rows)
    check(tree.queryTable().getAccessibleAt(1, 1).name == lib.fund + "/", "rows %r" % rows)


def choose_folder(lib, edit, folder, back):
    """Types a folder into Qt's folder dialog and takes it with Return; the
    name completer may take the first Return, so Return is pressed until
    the focus is back where `back` says (a few times at most)."""
    lib.key("ctrl+a")
    lib.type(folder)
    lib.wait(lambda: edit.queryText().getText(0, -1) == folder, what="the typed folder")
    # The dialog reads the folders along the path as they are typed.
    lib.settle(limit=5, strict=False)
    for _ in range(3):
        mark = lib.mark()
        lib.key("Return")
        try:
            lib.wait_focus(back, mark, timeout=3)
        except h.HarnessError:
            continue
        lib.settle()
        lib.heard_once(mark, "Return in the folder dialog")
        return
    raise AssertionError("the folder dialog did not take %r: %r" % (folder, lib.events[-20:]))


@step
def the_default_storage_box_says_its_state_and_is_unchecked(lib):
    heard = lib.press("alt+n")
    box = heard[0].source
    check(heard[0].role == "check box" and heard[0].name == "Work with the default storage only", "heard %r" % heard)
    check(state(box, h.pyatspi.STATE_CHECKED, h.pyatspi.STATE_ENABLED), "the box is not checked and on")
    mark = lib.mark()
    check(not lib.press("space"), "space moved the focus")
    changed = [e for e in lib.since(mark) if e.type.startswith("object:state-changed:checked")]
    check([(e.name, e.detail1) for e in changed] == [("Work with the default storage only", 0)], "heard %r" % changed)


@step
def the_slots_stay_free_and_the_later_pages_speak_their_control(lib):
    heard = lib.press("alt+n")
    check(heard[0].name == "Record in several slots" and state(heard[0].source, h.pyatspi.STATE_CHECKED),
          "heard %r" % heard)
    slots = h.find(lib.wizard, role="list", name="Card-reader slots")
    check([c.name for c in h.descendants(slots)] == ["Slot %d not assigned" % n for n in range(1, 5)],
          "slots %r" % [c.name for c in h.descendants(slots)])
    readers = lib.press("alt+n")[0]
    check(readers.role == "text" and readers.name == "Folder of the readers database", "heard %r" % readers)
    check(value_of(readers.source) == os.path.join(lib.home, "Documents", "My digital talking books", "Library") + "/",
          "value %r" % value_of(readers.source))
    lame = lib.press("alt+n")[0]
    check(lame.role == "radio button" and lame.name == "Use LAME for encoding" and
          state(lame.source, h.pyatspi.STATE_CHECKED), "heard %r" % lame)
    for name in ("Record the preview file", "Forbid deleting books"):
        box = lib.press("alt+n")[0]
        check(box.role == "check box" and box.name == name, "heard %r" % box)
    # The column list speaks its columns in the language chosen on the
    # first page.
    columns = lib.press("alt+n", until=lambda e: e.role == "check box")
    check([e.role for e in columns] == ["list", "check box"] and columns[0].name == "Catalogue columns",
          "heard %r" % columns)
    check(columns[1].name == "Date added", "column %r" % columns[1].name)
    names = [c.name for c in h.descendants(columns[0].source)]
    check(names[1:3] == ["Title", "Author"], "columns %r" % names)


@step
def finish_opens_the_main_window_and_the_slot_question(lib):
    check(lib.press("alt+n")[0].role == "label", "the last page")
    lib.press("Tab")
    finish = lib.press("Tab")
    check(finish[0].name == "Finish", "heard %r" % finish)
    mark = lib.mark()
    lib.key("space")
    yes = lib.wait_focus(lambda e: e.role == "push button" and e.name == "Yes", mark, PROGRAM_START)
    lib.settle()
    # The main window appears with the catalogue, then the question.
    heard = lib.heard_once(mark, "Finish", hand_overs=1)
    spoken = announcements(lib.focus_events(mark))
    check([s[0].name for s in spoken] == ["Catalogue, books: 0", "Yes"], "heard %r" % spoken)
    box = yes.source.parent
    while box.getRoleName() not in ("alert", "dialog"):
        box = box.parent
    check(any(o.name == "The card-reader slots are not assigned. Assign them now?" for o in h.descendants(box)),
          "the question says %r" % h.dump(box))
    check(heard[0].name == "Yes", "heard %r" % heard)
    no = lib.press("Right")
    check(no[0].name == "No", "heard %r" % no)
    # No: the window the box stood in front of is heard once, at the
    # catalogue where the librarian starts.
    back = lib.press("space", until=lambda e: e.role == "tree")
    check([e.name for e in back] == ["Catalogue, books: 0"], "heard %r" % back)


def imported(lib, title):
    """Whether the import program has finished the book (its queue's Done
    table holds it at 100 %)."""
    for path in glob.glob(os.path.join(lib.env["XDG_CONFIG_HOME"], "Varnholt", "Zelvor", "Import", "*", "import.mdb")):
        try:
            with sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5) as db:
                if db.execute("SELECT COUNT(*) FROM Done WHERE PercentDone = 100 AND Title = ?", (title,)).fetchone()[0]:
                    return True
        except sqlite3.Error:
            pass
    return False


def import_folder(lib, folder, title, author):
    """The main window's File menu asks the import program for a book
    folder: the storage, the folder, the book card; the import window lists
    the task and follows it to its finished row."""
    check(lib.press("F10")[0].name == "File", "F10")
    lib.press("Down")
    item = lib.press("Down")
    check(item[0].name == "Import a book folder", "heard %r" % item)
    mark = lib.mark()
    lib.key("Return")
    combo = lib.wait_focus(lambda e: e.program == "ZlvImport" and e.role == "combo box", mark, PROGRAM_START)
    lib.settle()
    # The menu closes onto the catalogue, then the import program asks.
    lib.heard_once(mark, "Import a book folder", hand_overs=1)
    check(combo.name == "Storage to import into", "heard %r" % combo)
    check(value_of(combo.source) == [], "chosen before a choice: %r" % value_of(combo.source))
    for chosen in ("Storage 1", "Storage 2"):
        check(not lib.press("Down"), "Down moved the focus")
        check(value_of(combo.source) == chosen, "value %r" % value_of(combo.source))
    check(lib.press("Tab")[0].name == "OK", "OK")
    mark = lib.mark()
    lib.key("space")
    edit = lib.wait_focus(lambda e: e.role == "text", mark)
    lib.settle()
    # The storage choice closes onto the import window, then the folder
    # dialog opens.
    lib.heard_once(mark, "OK of the storage choice", hand_overs=1)
    check(edit.name == "Directory:", "heard %r" % edit)
    choose_folder(lib, edit.source, folder, lambda e: e.role == "text" and e.name.endswith("Title"))
    title_field = lib.focused()
    check(title_field.name == "(required field) Title" and value_of(title_field.source) == "",
          "heard %r" % title_field)
    lib.type(title)
    lib.wait(lambda: value_of(title_field.source) == title, what="the title")
    author_field = lib.press("Tab")[0]
    check(author_field.role == "combo box" and author_field.name == "(required field) Author", "heard %r" % author_field)
    lib.type(author)
    for _ in range(30):
        stop = lib.press("Tab")
        check(stop and stop[0].name.strip(), "an unnamed stop %r" % stop)
        if stop[0].role == "push button" and stop[0].name == "OK":
            break
    else:
        raise AssertionError("Tab never reached OK")
    mark = lib.mark()
    lib.key("space")
    lib.wait_event(lambda e: e.is_focus() and e.program == "ZlvImport" and e.role == "tree", mark,
                   PROGRAM_START)
    lib.wait(lambda: imported(lib, title), PROGRAM_START, "the imported book")
    lib.settle()
    # The window comes up with the list and the new task, heard once (a
    # small book may be imported already as the row is read), and follows
    # the task under the focus once to its finished row.
    lib.heard_once(mark, "OK of the book card", hand_overs=1)
    spoken = announcements(lib.focus_events(mark))
    check([e.role for e in spoken[0]] == ["tree", "table cell"] and spoken[0][0].name == "Task queue",
          "heard %r" % spoken)
    task = ",Title,%s,Author,%s," % (title, author)
    check(spoken[0][1].name.startswith(("Group Tasks,1 of 1,", "Group Finished,"))
          and task in spoken[0][1].name, "heard %r" % spoken)
    last = spoken[-1][-1].name
    check(last.startswith("Group Finished,") and task in last and ",Status,Imported," in last
          and ",Storage,Storage 2," in last, "heard %r" % spoken)
    # The import window is put away: the main window is heard again.
    back = lib.press("alt+F4", until=lambda e: e.program == "Zelvor")
    check(back[0].name.startswith("Catalogue, books: "), "heard %r" % back)


@step
def two_book_folders_are_imported_through_the_import_program(lib):
    lib.ward = os.path.join(lib.work, "Books", "Ward")
    lib.village = os.path.join(lib.work, "Books", "Village")
    make_book(lib.ward, 2, 1.0)
    make_book(lib.village, 1, 1.5)
    import_folder(lib, lib.ward, "Ward Six", "Chekhov")
    # The second book's task is heard, as the first one's was, and followed
    # to its finished row; not the first book's row again.
    import_folder(lib, lib.village, "The Village", "Bunin")


@step
def the_search_lists_the_books_and_typing_finds_one(lib):
    check(lib.press("ctrl+f")[0].name == "Add a search line", "the search window")
    listed = lib.press("Return", until=lambda e: e.role == "table cell")
    check([e.role for e in listed] == ["tree", "table cell"] and listed[0].name == "Catalogue, books: 2",
          "heard %r" % listed)
    check(listed[1].name.startswith("Author: Bunin, Title: The Village, Storage: Storage 2, Date added: "),
          "row %r" % listed[1].name)
    mark = lib.mark()
    lib.type("Ch")
    found = lib.wait_focus(lambda e: e.role == "table cell" and "Chekhov" in e.name, mark)
    lib.settle()
    lib.heard_once(mark, "typing")
    check(found.name.startswith("Author: Chekhov, Title: Ward Six, Storage: Storage 2, Date added: ")
          and found.name.endswith(", Size: 0.01 megabytes, Duration: 0 hours,0 minutes,2 seconds"),
          "row %r" % found.name)
    lib.found = found


@step
def the_book_goes_into_the_bucket_and_the_bucket_says_its_size(lib):
    mark = lib.mark()
    heard = lib.press("ctrl+k")
    # The focus stays on the book, which is heard again.
    check([e.name for e in heard][-1:] == [lib.found.name], "heard %r" % heard)
    bucket = lib.wait_event(lambda e: e.type.startswith("object:property-change:accessible-name")
                            and e.role == "tree" and (e.name or "").startswith("Bucket"), mark)
    check(bucket.name == "Bucket, books: 1, size: 0.01 megabytes, duration: 0 hours,0 minutes,2 seconds",
          "bucket %r" % bucket.name)


@step
def the_settings_window_speaks_each_page_once(lib):
    tabs = lib.press("ctrl+o", until=lambda e: e.role == "page tab list")
    check(tabs[0].name == "Storages", "heard %r" % tabs)
    pages = [lib.press("Right")[0].name for _ in range(7)]
    check(pages == ["Readers", "Slots", "Miscellaneous", "Storage fields", "Book columns", "Export to Excel",
                    "Language"], "pages %r" % pages)
    back = lib.press("Escape", until=lambda e: e.role == "table cell")
    check([e.name for e in back] == ["Catalogue, books: 2", lib.found.name], "heard %r" % back)


@step
def the_statistics_window_names_each_stop(lib):
    first = lib.press("ctrl+w", until=lambda e: e.role == "text")
    check(first[0].name == "Start of the period", "heard %r" % first)
    # Each Tab is heard: the dates are left with it as every other control.
    stops = []
    for _ in range(8):
        heard = lib.press("Tab")
        check(heard, "Tab after %r was not heard" % stops)
        stops.append((heard[0].role, heard[0].name))
    check(all(name and name.strip() for _, name in stops), "unnamed stops %r" % stops)
    names = [name for _, name in stops]
    order = ["End of the period", "Delete the statistics", "Export to Excel", "Workstations", "OK",
             "Start of the period"]
    at = [names.index(n) if n in names else -1 for n in order]
    check(-1 not in at and at == sorted(at), "stops %r" % stops)
    back = lib.press("Escape", until=lambda e: e.role == "table cell")
    check([e.name for e in back] == ["Catalogue, books: 2", lib.found.name], "heard %r" % back)


@step
def the_menus_are_heard_one_at_a_time(lib):
    check([e.name for e in lib.press("F10")] == ["File"], "F10")
    # The next menu opens onto its first item; the catalogue beneath the
    # menus is not heard between the two.
    database = lib.press("Right")
    check([e.name for e in database] == ["Database", "Search"], "heard %r" % database)
    readers = lib.press("Right")
    check([e.name for e in readers] == ["Bucket", "Add to the bucket"], "heard %r" % readers)
    back = lib.press("Left")
    check([e.name for e in back] == ["Database", "Search"], "heard %r" % back)
    lib.press("Escape")
    row = lib.press("Escape", until=lambda e: e.role in ROWS)
    check([e.name for e in row][-1] == lib.found.name, "heard %r" % row)


# ---- a card of the test's own ----

HUB = "/sys/devices/pci0000:00/0000:00:14.0/usb1"


def write_file(root, sys_path, content):
    path = root + sys_path
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(content)


def add_block_device(root, sys_path, name, number):
    write_file(root, sys_path + "/dev", number + "\n")
    write_file(root, sys_path + "/ro", "0\n")
    # The kernel's links are relative.
    target = "../.." + sys_path[4:]
    os.symlink(target, root + "/sys/class/block/" + name)
    os.symlink(target, root + "/sys/dev/block/" + number)


def make_system_root(root, card):
    """A system root with one card reader on a USB port and its card
    mounted at `card`: sysfs and /proc/self/mountinfo laid out as the
    kernel lays them out (the C++ tests' fake system tree, one disk)."""
    for folder in ("/sys/class/block", "/sys/dev/block", "/proc/self"):
        os.makedirs(root + folder)
    write_file(root, HUB + "/maxchild", "4\n")
    device = HUB + "/1-1"
    write_file(root, device + "/maxchild", "0\n")
    write_file(root, device + "/product", "Card Reader\n")
    scsi = device + "/1-1:1.0/host6/target6:0:0/6:0:0:0"
    write_file(root, scsi + "/type", "0\n")
    disk = scsi + "/block/sdb"
    add_block_device(root, disk, "sdb", "8:0")
    write_file(root, disk + "/removable", "1\n")
    write_file(root, disk + "/size", "4096\n")
    os.symlink("../../../6:0:0:0", root + disk + "/device")
    add_block_device(root, disk + "/sdb1", "sdb1", "8:1")
    write_file(root, disk + "/sdb1/partition", "1\n")
    write_file(root, disk + "/sdb1/size", "2048\n")
    write_file(root, "/proc/self/mountinfo",
               "100 1 0:100 / / rw,relatime - ext4 /dev/vda1 rw\n"
               "101 1 8:1 / %s rw,nosuid,nodev,relatime shared:101 - vfat /dev/sdb1 rw,fmask=0022\n"
               % card.replace(" ", "\\040"))


def set_settings(path, section, values):
    """Sets keys of one section of the settings file (UTF-16 with its byte
    order mark, CR LF lines, as the programs write it)."""
    with open(path, "rb") as f:
        lines = f.read().decode("utf-16").splitlines()
    header = "[%s]" % section
    if header not in lines:
        lines += [header]
    start = lines.index(header) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("[")), len(lines))
    for key, value in values.items():
        at = next((i for i in range(start, end) if lines[i].split("=", 1)[0] == key), None)
        if at is None:
            lines.insert(end, "%s=%s" % (key, value))
            end += 1
        else:
            lines[at] = "%s=%s" % (key, value)
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("utf-16"))


@step
def the_bucket_is_recorded_onto_a_card(lib):
    # The main program starts again with a card of the test's own, one
    # card without slots.
    lib.zelvor_process.terminate()
    lib.zelvor_process.wait(timeout=h.STEP_TIMEOUT)
    card = os.path.join(lib.work, "Card")
    os.makedirs(card)
    root = os.path.join(lib.work, "Root")
    make_system_root(root, card)
    settings = os.path.join(lib.env["XDG_CONFIG_HOME"], "Varnholt", "Zelvor", "Zelvor.ini")
    set_settings(settings, "Common", {"UseMultiUsb": "0", "UseDefaultReader": "1"})
    set_settings(settings, "Recorder", {"SystemRoot": root})
    mark = lib.mark()
    lib.zelvor_process = lib.spawn([os.path.join(lib.bin, "Zelvor")])
    lib.wait_focus(lambda e: e.program == "Zelvor" and e.role in LISTS + ROWS, mark, PROGRAM_START)
    lib.settle()
    lib.press("ctrl+f")
    lib.press("Return", until=lambda e: e.role == "table cell")
    mark = lib.mark()
    lib.type("Ch")
    found = lib.wait_focus(lambda e: e.role == "table cell" and "Chekhov" in e.name, mark)
    lib.settle()
    lib.press("ctrl+k")
    # The record command opens the dialog on the books to record, heard
    # once: the list and its row.
    heard = lib.press("ctrl+r", until=lambda e: e.program == "Zelvor" and e.role == "table cell")
    dialog = active_window(app(lib, "Zelvor"))
    check(dialog.name == "Recording to card", "window %r" % dialog.name)
    check([e.role for e in heard] == ["tree", "table cell"], "heard %r" % heard)
    check(re.fullmatch(r"Books to record, books: 1, size: \d{1,3}(\u00a0\d{3})* bytes", heard[0].name),
          "list %r" % heard[0].name)
    check(",Ward Six," in heard[1].name, "row %r" % heard[1].name)
    card_list = h.find(dialog, role="tree", predicate=lambda o: o.name.startswith("Books on the card"))
    check(re.fullmatch(r"Books on the card, books: 0, free: \d{1,3}(\u00a0\d{3})* bytes", card_list.name),
          "card %r" % card_list.name)
    # All books go to the card; the card's list takes the focus with them.
    added = lib.press("ctrl+a")
    check([e.role for e in added] == ["tree", "table cell"] and added[0].name.startswith("Books on the card, books: 1,")
          and added[1].name.startswith("Book to record,Ward Six,"), "heard %r" % added)
    mark = lib.mark()
    lib.key("ctrl+e")
    ok = lib.wait_focus(lambda e: e.role == "push button", mark)
    lib.settle()
    lib.heard_once(mark, "ctrl+e")
    check(ok.name == "OK" and any(o.name == "Record the selected books (1) on the card?"
                                  for o in h.descendants(alert_of(ok.source))), "heard %r" % ok)
    # The recording runs in the main program: the question closes, the
    # dialog with it, the progress window comes and goes, and the result is
    # told. The progress window's Cancel and the result's OK are heard; the
    # dialog and the main window the focus passes on the way are not.
    mark = lib.mark()
    lib.key("Return")
    done = lib.wait_focus(lambda e: e.role == "push button" and e.name == "OK", mark, PROGRAM_START)
    lib.settle()
    lib.heard_once(mark, "OK of the question", hand_overs=1)
    spoken = announcements(lib.focus_events(mark))
    check([s[0].name for s in spoken] in (["OK"], ["Cancel", "OK"]), "heard %r" % spoken)
    texts = [o.name for o in h.descendants(alert_of(done.source)) if o.getRoleName() == "label"]
    check(texts == ["Books recorded: 1"], "the result says %r" % texts)
    back = lib.press("Return", until=lambda e: e.program == "Zelvor" and e.role == "table cell")
    check([e.name for e in back] == ["Catalogue, books: 2", found.name], "heard %r" % back)
    # The card holds the book: its folder with both files and its playlist,
    # beside the hidden file of the writers' book-number holds.
    check(sorted(os.listdir(card)) == [".zlv-holds.lock", "BOOK_001", "BOOK_001.m3u"], "card %r" % os.listdir(card))
    check(sorted(os.listdir(os.path.join(card, "BOOK_001"))) == ["0001.mp3", "0002.mp3"],
          "book folder %r" % os.listdir(os.path.join(card, "BOOK_001")))


def alert_of(obj):
    while obj.getRoleName() not in ("alert", "dialog"):
        obj = obj.parent
    return obj


def main(argv, steps=STEPS, more_events=(), logs=()):
    """Walks the steps in order; the first that fails ends the walk. With
    more_events the listener hears those kinds of event too; the ends of the
    programs' `logs` (file names in their log folder) are shown after a
    failure."""
    lib = None
    failed = False
    try:
        lib = Librarian(os.path.abspath(argv[1]), os.path.abspath(argv[2]), more_events)
        for f in steps:
            started = time.monotonic()
            try:
                f(lib)
            except Exception:
                failed = True
                print("FAIL", f.__name__, flush=True)
                traceback.print_exc()
                print("events:", lib.events[-40:], flush=True)
                for name in logs:
                    path = os.path.join(lib.env["XDG_STATE_HOME"], "Varnholt", "Zelvor", name)
                    if os.path.exists(path):
                        with open(path, encoding="utf-8", errors="replace") as log:
                            print("%s ends:" % name, log.read()[-1500:], flush=True)
                break
            print("PASS %s (%.1f s)" % (f.__name__, time.monotonic() - started), flush=True)
    finally:
        if lib is not None:
            lib.close()
        else:
            h.close_desktop()
    print("failed" if failed else "all passed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
