#!/usr/bin/python3
"""The first start of the built programs on a desktop without a tray host,
heard through the AT-SPI bridge as a screen reader hears it.

Usage: ScreenReader_firststart_test.py WINDOW_PROGRAM [CASE ...]
The built programs are taken from WINDOW_PROGRAM's folder (the build's bin
folder). Each case runs the main program afresh, with the recorder the bus
starts for it and the import program it starts, under a window manager and
with a listener that was there before the programs: the first start in
English up to the slot question and the settings window it opens, and a
language switched in the settings window while the import program and the
order tool run.
"""

import os
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_harness as h  # noqa: E402
import LibrarianPath_test as lp  # noqa: E402

CASES = []


def case(f):
    CASES.append(f)
    return f


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def cyrillic(text):
    return any("\u0400" <= c <= "\u04ff" for c in text or "")


def open_desktop_without_tray(bin_folder):
    """The librarian's desktop of LibrarianPath_test, with its tray host
    stopped before any program starts."""
    service = tempfile.NamedTemporaryFile("w", suffix=".service", delete=False)
    service.write("[D-BUS Service]\nName=org.varnholt.ZlvRecorder\nExec=%s\n"
                  % os.path.join(bin_folder, "ZlvRecorder"))
    service.close()
    try:
        lib = lp.Librarian(bin_folder, service.name)
    finally:
        os.unlink(service.name)
    for p in [p for p in lib.procs if p.args[0] == "trayer"]:
        p.terminate()
        p.wait(timeout=h.STEP_TIMEOUT)
        lib.procs.remove(p)
    lib.wait(lambda: not lib.desktop.windows("--classname", "trayer"), what="the tray host to go")
    return lib


def finish_wizard_in_english(lib):
    """The first start's wizard: English on its first page, every later page
    left as it comes, Finish. Answers the mark taken before Finish."""
    lib.zelvor_process = lib.spawn([os.path.join(lib.bin, "Zelvor")])
    combo = lib.wait_focus(lambda e: e.role == "combo box", timeout=lp.PROGRAM_START)
    lib.settle()
    check(combo.program == "Zelvor" and combo.name == "Язык", "first focus %r" % combo)
    lib.press("Down")
    check(combo.source.name == "Language", "the language box says %r" % combo.source.name)
    lib.chosen = lib.mark()
    wizard = lp.active_window(lp.app(lib, "Zelvor"))

    def finish_shown():
        button = h.find(wizard, role="push button", name="Finish")
        return button is not None and lp.state(button, h.pyatspi.STATE_SHOWING)

    for _ in range(15):
        lib.press("alt+n")
        if finish_shown():
            break
    else:
        raise AssertionError("the wizard's last page was not reached: %r" % lib.events[-10:])
    for _ in range(5):
        heard = lib.press("Tab")
        if heard and heard[0].name == "Finish":
            break
    else:
        raise AssertionError("Tab never reached Finish: %r" % lib.events[-10:])
    mark = lib.mark()
    lib.key("space")
    return mark


def showing_windows(program):
    """The program's top-level windows on screen: (role, name, active)."""
    found = []
    for i in range(program.childCount):
        w = program.getChildAtIndex(i)
        if w is not None and lp.state(w, h.pyatspi.STATE_SHOWING) and \
                not lp.state(w, h.pyatspi.STATE_ICONIFIED):
            found.append((w.getRoleName(), w.name, lp.state(w, h.pyatspi.STATE_ACTIVE)))
    return found


@case
def the_start_after_the_wizard_speaks_english_and_the_question_has_the_keyboard(lib):
    mark = finish_wizard_in_english(lib)
    # The question about the slots comes with the focus on Yes: nothing
    # stands in front of it, the import program started meanwhile least of
    # all.
    yes = lib.wait_focus(lambda e: e.role == "push button" and e.name == "Yes", mark, lp.PROGRAM_START)
    lib.settle()
    check(yes.program == "Zelvor", "Yes heard in %r" % yes.program)
    zelvor = lp.app(lib, "Zelvor")
    box = lp.alert_of(yes.source)
    check(lp.state(box, h.pyatspi.STATE_ACTIVE), "the question is not the active window")
    # The splash steps aside while the box is up: the box and the main
    # window are all of the program on screen.
    windows = showing_windows(zelvor)
    check(sorted(r for r, _, _ in windows) == sorted([box.getRoleName(), "frame"]),
          "on screen besides the question: %r" % windows)

    # Return takes Yes: the settings window opens on its slots page in front,
    # with the keyboard, and no splash covers it.
    mark = lib.mark()
    lib.key("Return")
    lib.wait_focus(lambda e: e.program == "Zelvor" and e.name not in ("Yes", "No"), mark, lp.PROGRAM_START)
    lib.settle()
    window = lp.active_window(zelvor)
    check(window is not None and window.name == "Settings", "active window %r" % (window and window.name))
    check([w for w in showing_windows(zelvor) if w[2]] == [(window.getRoleName(), "Settings", True)],
          "on screen: %r" % showing_windows(zelvor))

    # The import program was started hidden: it never took the focus, and
    # its window is not on screen (minimized, as no tray takes it).
    importer = lib.wait(lambda: lp.app(lib, "ZlvImport"), what="the import program")
    check(not [e for e in lib.since(mark) if e.is_focus() and e.program == "ZlvImport"],
          "the import program took the focus: %r" % [e for e in lib.since(mark) if e.program == "ZlvImport"])
    # (Minimized, the window manager unmaps it; the bridge cannot tell.)
    check(not lib.desktop.windows("--onlyvisible", "--name", "^Zelvor Import"),
          "the import program's window is on screen: %r" % showing_windows(importer))

    # Every window and control that took the focus from the moment English
    # was chosen spoke English.
    russian = [e for e in lib.since(lib.chosen) if (e.is_focus() or e.type.startswith("window:activate"))
               and cyrillic(e.name)]
    check(not russian, "heard in Russian after English was chosen: %r" % russian[:10])


def activate(lib, search, program):
    """Brings the program's window that xdotool's search finds up as a click
    on the task bar does, and waits for its focus."""
    if lp.active_window(lp.app(lib, program)) is not None:
        return
    mark = lib.mark()
    for window in lib.desktop.windows(*search):
        subprocess.run(["xdotool", "windowactivate", window], env=lib.desktop.env, timeout=h.STEP_TIMEOUT)
    lib.wait_event(lambda e: e.is_focus() and e.program == program, mark, lp.PROGRAM_START)
    lib.settle()


@case
def a_language_chosen_in_the_settings_reaches_the_import_program_and_the_order_tool(lib):
    mark = finish_wizard_in_english(lib)
    lib.wait_focus(lambda e: e.role == "push button" and e.name == "Yes", mark, lp.PROGRAM_START)
    lib.settle()
    lib.press("Escape", until=lambda e: e.role == "tree")
    # The order tool runs from the log-in on, in English.
    lib.spawn([os.path.join(lib.bin, "ZlvOrder")])
    lib.wait(lambda: lp.app(lib, "ZlvOrder"), lp.PROGRAM_START, "the order tool")
    lib.settle()
    # Settings, the language page, Russian, OK: as a librarian switches.
    lib.press("ctrl+o", until=lambda e: e.role == "page tab list")
    for _ in range(8):
        if lib.press("Right")[0].name == "Language":
            break
    combo = lib.press("Tab")[0]
    check(combo.role == "combo box", "heard %r" % combo)
    for _ in range(3):
        if lp.value_of(combo.source) == "Русский":
            break
        lib.press("Up")
    check(lp.value_of(combo.source) == "Русский", "chosen %r" % lp.value_of(combo.source))
    lib.key("Return")
    lib.wait(lambda: lp.active_window(lp.app(lib, "Zelvor")) is None or
             lp.active_window(lp.app(lib, "Zelvor")).name != "Настройка", what="the settings to close")
    lib.settle()
    # (The window manager may hand the focus to the order tool's window.)
    activate(lib, ["--name", "^Varnholt Zelvor$"], "Zelvor")
    check(lib.press("F10")[0].name == "Файл", "the main window's menu %r" % lib.focused())
    lib.press("Escape")
    # The import program, started in English and minimized, is brought up
    # from the task bar: it speaks Russian.
    activate(lib, ["--name", "^Zelvor Import"], "ZlvImport")
    window = lp.active_window(lp.app(lib, "ZlvImport"))
    check(window is not None, "the import window is not active")
    start = h.find(window, role="push button", name="Старт")
    check(start is not None, "the import window speaks %r" % [o.name for o in h.descendants(window)
                                                             if o.getRoleName() == "push button"])
    # So does the order tool's window.
    activate(lib, ["--class", "ZlvOrder"], "ZlvOrder")
    window = lp.active_window(lp.app(lib, "ZlvOrder"))
    check(window is not None, "the order tool's window is not active")
    buttons = [o.name for o in h.descendants(window) if o.getRoleName() == "push button"]
    check(buttons and all(cyrillic(b) for b in buttons), "the order tool's window speaks %r" % buttons)


def run_case(f, bin_folder):
    lib = None
    started = time.monotonic()
    try:
        lib = open_desktop_without_tray(bin_folder)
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
    process of its own: the accessibility library joins one bus per
    process, and each case has a desktop of its own."""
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
