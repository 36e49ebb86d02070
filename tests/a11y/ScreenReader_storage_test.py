#!/usr/bin/python3
"""The built main program started on a desktop where the folder of its one
storage (which also holds the readers and statistics databases) has been
moved aside, heard through the AT-SPI bridge as a screen reader hears it.

Usage: ScreenReader_storage_test.py WINDOW_PROGRAM [CASE ...]
The built programs are taken from WINDOW_PROGRAM's folder (the build's bin
folder). The librarian hears which folder is missing, the settings window
opens on its storage page, OK with nothing changed and then Cancel end the
start, and no folder or database has been made where the library was.
"""

import os
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_harness as h  # noqa: E402
import LibrarianPath_test as lp  # noqa: E402
import ScreenReader_firststart_test as fs  # noqa: E402

CASES = []


def case(f):
    CASES.append(f)
    return f


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def write_settings(lib, library):
    """A library that has been used: its storage, readers and statistics in
    one folder, the wizard long done."""
    folder = os.path.join(lib.env["XDG_CONFIG_HOME"], "Varnholt", "Zelvor")
    os.makedirs(folder, exist_ok=True)
    lines = ["[Common]", "LibPath=%s;" % library, "Aliases=Фонд;", "DefaultLibPath=%s" % library,
             "UserDatabasePath=%s" % library, "StatisticDatabasePath=%s" % library, "LaunchWizard=0"]
    with open(os.path.join(folder, "Zelvor.ini"), "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("utf-16"))


def box_texts(ok):
    box = lp.alert_of(ok.source)
    return [box.description] + [o.name for o in h.descendants(box) if o.getRoleName() == "label"]


def selected_page(window):
    """The page the settings window shows: its tab row is named by it."""
    for tabs in h.descendants(window):
        if tabs.getRoleName() == "page tab list":
            return tabs.name
    return None


@case
def a_storage_folder_that_is_gone_is_named_and_nothing_is_made_anew(lib):
    library = os.path.join(lib.work, "Library") + "/"
    aside = os.path.join(lib.work, "Aside")
    os.makedirs(aside)
    for name in ("books.mdb", "users.mdb", "statistics.mdb"):
        shutil.copy(os.path.join(lib.bin, "empty" + name), os.path.join(aside, name))
    write_settings(lib, library)

    program = lib.spawn([os.path.join(lib.bin, "Zelvor")])
    # The box says which folder is missing; Return closes it.
    ok = lib.wait_focus(lambda e: e.program == "Zelvor" and e.role == "push button", 0, lp.PROGRAM_START)
    lib.settle()
    texts = box_texts(ok)
    check(any(library in t and "Фонд" in t for t in texts), "the box says %r" % texts)
    mark = lib.mark()
    lib.key("Return")

    # The settings window opens on the storage page; OK with nothing changed.
    lib.wait_focus(lambda e: e.program == "Zelvor" and e.name not in ("OK", "ОК"), mark, lp.PROGRAM_START)
    lib.settle()
    zelvor = lp.app(lib, "Zelvor")
    window = lp.active_window(zelvor)
    check(window is not None and window.name == "Настройка", "active window %r" % (window and window.name))
    check(selected_page(window) == "Хранилища", "the settings open on %r" % selected_page(window))
    mark = lib.mark()
    lib.key("Return")

    # The folder is still missing: the box names it again and the settings
    # come back on the same page; Escape there ends the start.
    ok = lib.wait_focus(lambda e: e.program == "Zelvor" and e.role == "push button", mark, lp.PROGRAM_START)
    lib.settle()
    texts = box_texts(ok)
    check(any(library in t for t in texts), "the second box says %r" % texts)
    mark = lib.mark()
    lib.key("Return")
    lib.wait_focus(lambda e: e.program == "Zelvor" and e.name not in ("OK", "ОК"), mark, lp.PROGRAM_START)
    lib.settle()
    window = lp.active_window(lp.app(lib, "Zelvor"))
    check(selected_page(window) == "Хранилища", "the settings open again on %r" % selected_page(window))
    lib.key("Escape")
    check(program.wait(timeout=lp.PROGRAM_START) == 5, "the program ended with %r" % program.returncode)

    check(not os.path.exists(library), "the library folder was made anew: %r"
          % (os.listdir(library) if os.path.isdir(library) else library))
    check(sorted(os.listdir(aside)) == ["books.mdb", "statistics.mdb", "users.mdb"],
          "moved aside: %r" % os.listdir(aside))


def run_case(f, bin_folder):
    lib = None
    started = time.monotonic()
    try:
        lib = fs.open_desktop_without_tray(bin_folder)
        f(lib)
        print("PASS %s (%.1f s)" % (f.__name__, time.monotonic() - started), flush=True)
        return True
    except Exception:
        traceback.print_exc()
        print("FAIL %s; events: %r" % (f.__name__, lib.events[-40:] if lib else None), flush=True)
        return False
    finally:
        if lib is not None:
            lib.close()
        h.close_desktop()


def main(argv):
    """Runs one named case here, or each case (or each named one) in a
    process of its own."""
    bin_folder = os.path.dirname(os.path.abspath(argv[1]))
    chosen = [f for f in CASES if not argv[2:] or f.__name__ in argv[2:]]
    if len(argv) == 3 and len(chosen) == 1:
        return 0 if run_case(chosen[0], bin_folder) else 1
    failed = [f.__name__ for f in chosen
              if subprocess.run([sys.executable, os.path.abspath(__file__), argv[1], f.__name__]).returncode != 0]
    print("%d failed: %s" % (len(failed), failed) if failed else "all passed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
