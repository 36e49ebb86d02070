#!/usr/bin/python3
"""A blind librarian records a bucket through the recording server, heard
through the AT-SPI bridge, as a screen reader hears it.

Usage: LibrarianRecorder_test.py BIN_FOLDER RECORDER_SERVICE_FILE LANGUAGE

The desktop of the librarian's path (a window manager, a tray host, a
private bus that starts the built recorder): the main program's first start
and its wizard in English, one book imported through the import program;
then the main program starts again in LANGUAGE ("English" or "Russian")
with a card-reader slot assigned on a system root of the test's own, whose
slot is empty until the librarian is asked to insert the card. The bucket goes to the card through the recorder;
its result window comes up beside the main window, which keeps the
keyboard. Each step checks what is heard, and that it is heard once.
"""

import os
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import LibrarianPath_test as lp  # noqa: E402
import atspi_harness as h  # noqa: E402

check = lp.check
RECORDER = "org.varnholt.ZlvRecorder"
READER_CODES = ("R1", "R2", "R3", "R4")
# What is heard in each language.
TEXTS = {
    "English": {
        "section": "English", "catalogue": "Catalogue, books: 1", "code": "Enter the reader code",
        "yes": "Yes", "ok": "OK",
        "insert": 'Insert the card of the reader Ivanov Ivan Petrovich into slot 1 and press "OK"',
        "dialog": "Recording to card slot 1", "close": "Close the result",
    },
    "Russian": {
        "section": "Русский", "catalogue": "Каталог, книг: 1", "code": "Введите код читателя",
        "yes": "Да", "ok": "ОК",
        "insert": 'Вставьте диск читателя Ivanov Ivan Petrovich в слот 1 и нажмите "ОК"',
        "dialog": "Запись на карту слот 1", "close": "Закрыть результат",
    },
}
text = TEXTS["English"]

STEPS = [
    lp.first_start_opens_the_wizard_on_its_language,
    lp.english_is_chosen_and_heard_without_a_focus_move,
    lp.the_storage_page_speaks_its_row_and_a_folder_is_added,
    lp.the_default_storage_box_says_its_state_and_is_unchecked,
    lp.the_slots_stay_free_and_the_later_pages_speak_their_control,
    lp.finish_opens_the_main_window_and_the_slot_question,
]


def step(f):
    STEPS.append(f)
    return f


def program_of(e):
    try:
        return e.source.getApplication().name
    except Exception:
        return None


def bus(lib, *args):
    return subprocess.run(["dbus-send", "--session", "--print-reply=literal"] + list(args), env=lib.env,
                          capture_output=True, text=True, timeout=h.STEP_TIMEOUT)


def recorder_running(lib):
    return "true" in bus(lib, "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.NameHasOwner", "string:" + RECORDER).stdout


@step
def one_book_is_imported(lib):
    lib.ward = os.path.join(lib.work, "Books", "Ward")
    lp.make_book(lib.ward, 2, 1.0)
    lp.import_folder(lib, lib.ward, "Ward Six", "Chekhov")


# ---- a card reader with one slot ----

SLOT_PORT = lp.HUB + "\\1"
DISK = lp.HUB + "/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb"


class CardReader:
    """The system root of lp.make_system_root, whose card can be taken out
    and put in again: the disk's size and its line in the mount table."""

    def __init__(self, root, card):
        self.root, self.card = root, card
        lp.make_system_root(root, card)
        with open(root + "/proc/self/mountinfo") as f:
            self.mounted = f.read()
        self.take_out()

    def _write(self, path, text):
        # Replaced whole, as the kernel's files never show half a write.
        with open(path + ".new", "w") as f:
            f.write(text)
        os.replace(path + ".new", path)

    def take_out(self):
        self._write(self.root + DISK + "/size", "0\n")
        self._write(self.root + "/proc/self/mountinfo", self.mounted.splitlines(True)[0])

    def put_in(self):
        self._write(self.root + "/proc/self/mountinfo", self.mounted)
        self._write(self.root + DISK + "/size", "4096\n")


def add_readers(lib):
    """Readers of the library, as the reader card adds them: one for each
    recording, so that no book was issued to the reader before."""
    users = os.path.join(lib.home, "Documents", "My digital talking books", "Library", "users.mdb")
    with sqlite3.connect(users) as db:
        for n, code in enumerate(READER_CODES, 1):
            db.execute("INSERT INTO Users (Code, Surname, Name, Patronymic, YearOfBirth, GUID)"
                       " VALUES (?, ?, ?, ?, ?, ?)",
                       (code, "Ivanov", "Ivan", "Petrovich", 1970, "{5E1A5E1A-0000-4000-8000-%012d}" % n))


@step
def the_main_program_starts_again_onto_the_catalogue_row_once(lib):
    lib.zelvor_process.terminate()
    lib.zelvor_process.wait(timeout=h.STEP_TIMEOUT)
    # The recorder the first start asked for reads the system root as it
    # starts: it ends, and the bus starts it anew for the main program.
    if recorder_running(lib):
        bus(lib, "--dest=" + RECORDER, "/RecorderServer", RECORDER + ".RecorderControl.Quit")
        lib.wait(lambda: not recorder_running(lib), what="the recorder to end")
    lib.card = os.path.join(lib.work, "Card")
    os.makedirs(lib.card)
    lib.reader = CardReader(os.path.join(lib.work, "Root"), lib.card)
    settings = os.path.join(lib.env["XDG_CONFIG_HOME"], "Varnholt", "Zelvor", "Zelvor.ini")
    lp.set_settings(settings, "Common", {"UseMultiUsb": "1", "UseDefaultReader": "0"})
    lp.set_settings(settings, "USBSlots", {"Count": "4", "Slot1": SLOT_PORT})
    lp.set_settings(settings, "Recorder", {"SystemRoot": lib.reader.root})
    lp.set_settings(os.path.join(os.path.dirname(settings), "locals.ini"), "Common", {"Default": text["section"]})
    add_readers(lib)
    mark = lib.mark()
    lib.zelvor_process = lib.spawn([os.path.join(lib.bin, "Zelvor")])
    lib.wait_focus(lambda e: e.program == "Zelvor" and e.role in lp.ROWS, mark, lp.PROGRAM_START)
    lib.settle()
    # The window comes up and lists the catalogue: the row is heard once,
    # after its list.
    heard = lib.heard_once(mark, "the start")
    check([e.role for e in heard] == ["tree", "table cell"] and heard[0].name == text["catalogue"]
          and "Chekhov" in heard[1].name and "Ward Six" in heard[1].name, "heard %r" % heard)
    lib.row = heard[1].name


def result_window_shown(lib, shown):
    """Whether the recorder's result window is on screen (read from the
    window itself: an event of it may come before its role can be read)."""
    def get():
        recorder = lp.app(lib, "ZlvRecorder")
        windows = [recorder.getChildAtIndex(i) for i in range(recorder.childCount)] if recorder else []
        on = any(w is not None and w.getRoleName() == "notification" and lp.state(w, h.pyatspi.STATE_SHOWING)
                 for w in windows)
        return on == shown
    return get


@step
def each_recording_through_the_recorder_gives_the_keyboard_back_to_the_main_window(lib):
    lib.press("ctrl+k")
    for n, code in enumerate(READER_CODES):
        if n:
            # The card is taken out: the result window goes with it.
            lib.reader.take_out()
            lib.wait(result_window_shown(lib, False), what="the result window to go")
            lib.settle()
        lib.press("ctrl+r", until=lambda e: e.program == "Zelvor" and e.role == "combo box"
                  and e.name == text["code"])
        mark = lib.mark()
        lib.type(code)
        lib.wait_event(lambda e: e.type.startswith("object:text-changed:insert") and e.any_data == code[-1], mark)
        lib.settle()
        # The reader found is confirmed; the slot is free, and the librarian
        # puts the card in as asked.
        yes = lib.press("Return", until=lambda e: e.program == "Zelvor" and e.role == "push button")
        check(yes[0].name == text["yes"], "heard %r" % yes)
        ok = lib.press("Return", until=lambda e: e.program == "Zelvor" and e.role == "push button"
                       and e.name == text["ok"])
        check(any(o.name == text["insert"] for o in h.descendants(lp.alert_of(ok[0].source))),
              "the question says %r" % h.dump(lp.alert_of(ok[0].source)))
        lib.reader.put_in()
        lib.press("Return", until=lambda e: e.program == "Zelvor" and e.role == "table cell")
        check(lp.active_window(lp.app(lib, "Zelvor")).name == text["dialog"], "the record dialog")
        added = lib.press("ctrl+a")
        check([e.role for e in added] == ["tree", "table cell"] and "Ward Six" in added[1].name, "heard %r" % added)
        lib.press("ctrl+e", until=lambda e: e.program == "Zelvor" and e.role == "push button"
                  and e.name == text["ok"])
        # The question and the dialog close and the recorder takes the job;
        # its result window comes up without the keyboard, which is back on
        # the catalogue row, heard once.
        mark = lib.mark()
        lib.key("Return")
        lib.wait(result_window_shown(lib, True), lp.PROGRAM_START, "the result of recording %d" % (n + 1))
        back = lib.wait_focus(lambda e: e.program == "Zelvor", mark)
        lib.settle()
        check(back.name == lib.row, "recording %d: the focus went to %r" % (n + 1, back))
        heard = lib.heard_once(mark, "recording %d: OK of the question" % (n + 1))
        check([e.name for e in heard] == [text["catalogue"], lib.row], "heard %r" % heard)
        check(lp.active_window(lp.app(lib, "Zelvor")).name == "Varnholt Zelvor", "no active window")
    check(len([f for f in os.listdir(lib.card) if f.endswith(".m3u")]) == len(READER_CODES),
          "the card holds %r" % os.listdir(lib.card))


@step
def alt_tab_into_the_result_window_is_heard_there_alone(lib):
    mark = lib.mark()
    lib.key("alt+Tab")
    close = lib.wait_focus(lambda e: e.program == "ZlvRecorder", mark)
    # The main window is told inactive once the keyboard has left it.
    lib.wait_event(lambda e: e.type.startswith("window:deactivate") and program_of(e) == "Zelvor", mark)
    lib.settle()
    check(close.role == "push button" and close.name == text["close"], "heard %r" % close)
    after = lib.since(mark)
    after = after[next(i for i, e in enumerate(after) if e is close):]
    told = [e for e in after if (e.type.startswith("window:activate") or e.is_focus()) and program_of(e) == "Zelvor"]
    check(not told, "the main window was told after the result window: %r" % told)


if __name__ == "__main__":
    LANGUAGE = sys.argv[3]
    check(LANGUAGE in TEXTS, "no language %r" % LANGUAGE)
    text = TEXTS[LANGUAGE]
    # A screen reader hears a window that becomes inactive too.
    sys.exit(lp.main(sys.argv, STEPS, more_events=("window:deactivate",), logs=("ZlvRecorder.log",)))
