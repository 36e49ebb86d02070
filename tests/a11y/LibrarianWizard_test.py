#!/usr/bin/python3
"""A blind librarian's first start of the main program, walking the setup
wizard with Return alone, heard through the AT-SPI bridge by a listener
that runs from before the program's start and keeps the names it heard.

Usage: LibrarianWizard_test.py BIN_FOLDER RECORDER_SERVICE_FILE LANGUAGE

LANGUAGE is "Russian" (the wizard's first language, kept) or "English"
(chosen with Down on the first page). Each Return is heard as one
announcement: the new page's first control, or its explanation when it has
none; the last Return finishes the wizard and the main window comes up with
its question about the card-reader slots. Every name the listener keeps of
the wizard is in the language of the walk.
"""

import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import LibrarianPath_test as lp  # noqa: E402
import atspi_harness as h  # noqa: E402

check = lp.check

# What each Return lands on: the roles the focus may have (a list's row
# after the list), and its name in each language (None: the page's
# explanation, a label named as its page). A row's name begins with the
# storage's, and a column's ends with the column's caption.
PAGES = [
    (("label",), None, None),
    (("table cell",), "Storage,Storage 1,Path,", "Хранилище,Хранилище 1,Путь,"),
    (("label",), None, None),
    (("check box",), "Record in several slots", "Записывать в несколько слотов"),
    (("text",), "Folder of the readers database", "Папка базы читателей"),
    (("radio button",), "Use LAME for encoding", "Использовать LAME для кодирования"),
    (("check box",), "Record the preview file", "Записывать файл предпрослушивания"),
    (("check box",), "Forbid deleting books", "Запретить удаление книг"),
    (("list item", "check box"), "Date added", "Дата добавления"),
    (("label",), None, None),
]
WINDOW = {"English": "Setup wizard", "Russian": "Мастер настройки"}


def cyrillic(text):
    return any("\u0400" <= ch <= "\u04ff" for ch in text or "")


def in_language(text, language):
    return cyrillic(text) == (language == "Russian")


def kept_names_of_wizard(lib, wizard):
    """The names the listener keeps of the wizard's objects it has heard,
    with their roles (the language list's entries name languages)."""
    names = [("window", lib.kept.name(wizard))]
    for e in lib.events:
        if e.source is None or e.role in (None, "application"):
            continue
        try:
            if e.source.getApplication().name != "Zelvor" or lp.alert_of(e.source) != wizard:
                continue
            inside_language_list = e.source.parent.getRoleName() in ("combo box", "list") and \
                e.source.parent.parent.getRoleName() == "combo box"
        except Exception:
            continue
        if e.role == "list item" and inside_language_list:
            continue
        names.append((e.role, lib.kept.name(e.source)))
    return names


def walk(lib, language):
    lib.zelvor_process = lib.spawn([os.path.join(lib.bin, "Zelvor")])
    combo = lib.wait_focus(lambda e: e.role == "combo box", timeout=lp.PROGRAM_START)
    lib.settle()
    check(combo.program == "Zelvor" and combo.name == "Язык", "first focus %r" % combo)
    wizard = lp.active_window(lp.app(lib, "Zelvor"))
    check(lib.kept.name(wizard) == "Мастер настройки", "window heard as %r" % lib.kept.name(wizard))
    if language == "English":
        check(not lib.press("Down"), "Down moved the focus")
        check(lp.value_of(combo.source) == "English", "value %r" % lp.value_of(combo.source))
    check(lib.kept.name(combo.source) == ("Language" if language == "English" else "Язык"),
          "the combo box kept as %r" % lib.kept.name(combo.source))
    for n, (roles, english, russian) in enumerate(PAGES):
        heard = lib.press("Return", until=lambda e: e.role in roles)
        what = "Return to page %d" % (n + 2)
        check(heard and heard[-1].role in roles, "%s: heard %r" % (what, heard))
        focus = heard[-1]
        name = lib.kept.name(focus.source)
        expected = english if language == "English" else russian
        if expected is None:
            page = focus.source.parent.name
            check(name and name == page, "%s: the explanation %r on the page %r" % (what, name, page))
        elif roles == ("table cell",):
            check(name.startswith(expected), "%s: row %r" % (what, name))
        elif "list item" in roles:
            check(name.endswith(expected), "%s: column %r" % (what, name))
        else:
            check(name == expected, "%s: heard %r" % (what, name))
        check(in_language(name, language), "%s: %r is not in %s" % (what, name, language))
        check(lib.kept.name(wizard) == WINDOW[language], "%s: the window kept as %r" % (what, lib.kept.name(wizard)))
    stale = [(role, name) for role, name in kept_names_of_wizard(lib, wizard) if name and not in_language(name, language)
             and not name.startswith("/")]
    check(not stale, "kept names not in %s: %r" % (language, stale))
    # Return on the last page is Finish: the main window comes up with the
    # catalogue, then asks about the slots.
    mark = lib.mark()
    lib.key("Return")
    lib.wait_focus(lambda e: e.role == "push button" and e.name in ("Yes", "Да"), mark, lp.PROGRAM_START)
    lib.settle()
    spoken = lp.announcements(lib.focus_events(mark))
    check(len(spoken) == 2 and spoken[0][0].role == "tree", "Finish: heard %r" % spoken)
    check(in_language(spoken[0][0].name, language), "the catalogue heard as %r" % spoken[0][0].name)


def main(argv):
    language = argv[3]
    check(language in WINDOW, "no language %r" % language)
    lib = None
    failed = False
    started = time.monotonic()
    try:
        lib = lp.Librarian(os.path.abspath(argv[1]), os.path.abspath(argv[2]))
        walk(lib, language)
    except Exception:
        failed = True
        traceback.print_exc()
        if lib is not None:
            print("events:", lib.events[-40:], flush=True)
    finally:
        if lib is not None:
            lib.close()
        else:
            h.close_desktop()
    print("%s %s (%.1f s)" % ("FAIL" if failed else "PASS", language, time.monotonic() - started), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
