#!/usr/bin/python3
"""What a screen reader hears from the menus: a command is heard as the
window it opens, however its menu was opened; a menu opened on its own (the
context-menu key, Shift+F10) is heard from its first command on, each command
named by its caption alone; Ctrl+Tab in a window with pages is heard as the
page turned to.

Usage: ScreenReader_menus_test.py WINDOW_PROGRAM [CASE ...]
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_harness as h  # noqa: E402
import ScreenReader_test as sr  # noqa: E402
from ScreenReader_mainwin_test import add_reader, in_main_window  # noqa: E402

check = sr.check

# Per language: the Readers menu's letter (as xdotool names the key) and
# commands, the first command of the catalogue's context menu, and the
# commands of a text field's own menu.
LANGUAGES = {
    "Русский": {
        "id": "russian",
        "layout": "ru",
        "readers": "alt+Cyrillic_pe",
        "commands": ("Новый читатель", "Редактировать читателя", "Статистика по читателям"),
        "context": "Поиск",
        "field": {"Вырезать": "Ctrl+X", "Копировать": "Ctrl+C", "Вставить": "Ctrl+V", "Выделить всё": "Ctrl+A"},
    },
    "English": {
        "id": "english",
        "layout": "us",
        "readers": "alt+r",
        "commands": ("New reader", "Edit a reader", "Reader statistics"),
        "context": "Search",
        "field": {"Cut": "Ctrl+X", "Copy": "Ctrl+C", "Paste": "Ctrl+V", "Select All": "Ctrl+A"},
    },
}


def in_each_language(window_manager):
    """A case run once per language, each time with the program started
    afresh: f(app, language, words)."""
    def register(f):
        for language, words in LANGUAGES.items():
            def run(app, language=language, words=words):
                f(app, language, words)
            run.__name__ = "%s_%s" % (f.__name__, words["id"])
            run.__module__ = f.__module__
            (sr.case_with_window_manager if window_manager else sr.case)(run)
        return f
    return register


def main_window_in(app, language):
    """The main window in the language, with two books; the catalogue's row
    has the focus."""
    app.command("language " + language)
    window = app.show("ZLVMainForm")
    app.command("do fill")
    app.wait_focus(lambda e: e.role == "table cell" and in_main_window(e, window))
    app.settle()
    return window


def keyboard_layout(app, layout):
    """The keyboard's layout on the X server, as the librarian's desktop sets
    it (the X server tells the program of the new layout before the next
    key)."""
    subprocess.run(["setxkbmap", "-layout", layout], env=app.desktop.env, check=True, timeout=h.STEP_TIMEOUT)


def activations_of(app, mark, window):
    return [e for e in app.since(mark) if e.type.startswith("window:activate") and in_main_window(e, window)]


@in_each_language(window_manager=True)
def a_readers_command_opened_with_its_letter_is_heard_as_its_window_alone(app, language, words):
    window = main_window_in(app, language)
    add_reader(app)
    keyboard_layout(app, words["layout"])
    try:
        for command in words["commands"]:
            # Alt and the menu's letter: the menu opens on its first command.
            mark = app.mark()
            app.key(words["readers"])
            item = app.wait_focus(lambda e: e.role == "menu item" and e.name == words["commands"][0], since=mark)
            for _ in range(4):
                if item.name == command:
                    break
                mark = app.mark()
                app.key("Down")
                item = app.wait_focus(lambda e: e.role == "menu item", since=mark)
            check(item.name == command, "menu item %r" % item)
            app.settle()
            # The menu closes onto the main window and the command opens its
            # window: that window is heard, the main window is not.
            mark = app.mark()
            app.key("Return")
            app.wait_focus(lambda e: not in_main_window(e, window), since=mark)
            app.settle()
            main = [e for e in app.since(mark) if sr.focus_event(e) and in_main_window(e, window)]
            check(not main, "%s: the main window heard first: %r" % (command, sr.focus_moves(app, mark)))
            check(not activations_of(app, mark, window), "%s: %r" % (command, app.since(mark)))
            mark = app.mark()
            app.key("Escape")
            app.wait_focus(lambda e: in_main_window(e, window), since=mark)
            app.settle()
    finally:
        keyboard_layout(app, "us")
    check(not sr.nameless_focus(app.events), "nameless focus: %r" % sr.nameless_focus(app.events))


@in_each_language(window_manager=True)
def the_context_menu_keys_are_heard_as_the_menu_first_command(app, language, words):
    window = main_window_in(app, language)
    for key in ("Menu", "shift+F10", "Menu"):
        mark = app.mark()
        app.key(key)
        item = app.wait_focus(lambda e: e.role == "menu item", since=mark)
        app.settle()
        # The first command, once, and not the window beneath after it.
        check(item.name == words["context"], "%s: heard %r" % (key, item))
        check([r for r, _ in sr.focus_moves(app, mark)] == ["menu item"], "%s: heard %r" % (key, sr.focus_moves(app, mark)))
        check(not activations_of(app, mark, window), "%s: %r" % (key, app.since(mark)))
        # Esc: back on the catalogue's row, without the window's name.
        mark = app.mark()
        app.key("Escape")
        app.wait_focus(lambda e: e.role == "table cell" and in_main_window(e, window), since=mark)
        app.settle()
        check(not activations_of(app, mark, window), "%s, Esc: %r" % (key, app.since(mark)))


def first_enabled(menu):
    for i in range(menu.childCount):
        c = menu.getChildAtIndex(i)
        if c.getRoleName() == "menu item" and c.getState().contains(h.pyatspi.STATE_ENABLED):
            return c.name
    return None


def key_binding(item):
    actions = item.queryAction()
    return actions.getKeyBinding(0) if actions.nActions else None


@in_each_language(window_manager=True)
def a_text_field_menu_names_its_commands_by_their_caption_alone(app, language, words):
    # The main window puts the language on Qt's own texts, as at the
    # program's start.
    main_window_in(app, language)
    for window in ("UserEditForm", "frmMemoEdit"):
        app.show(window)
        app.wait_focus(lambda e: e.role == "text")
        app.settle()
        mark = app.mark()
        app.key("Menu")
        item = app.wait_focus(lambda e: e.role == "menu item", since=mark)
        app.settle()
        menu = item.source.parent
        check(item.name == first_enabled(menu), "%s: heard %r" % (window, item))
        items = [menu.getChildAtIndex(i) for i in range(menu.childCount)]
        named = {c.name: key_binding(c) for c in items if c.getRoleName() == "menu item"}
        check(not [n for n in named if "\t" in n or "&" in n], "%s: %r" % (window, named))
        check(all(named.get(name) == key for name, key in words["field"].items()), "%s: commands %r" % (window, named))
        mark = app.mark()
        app.key("Escape")
        app.wait_focus(lambda e: e.role == "text", since=mark)
        app.settle()


def turn_from_inside(app, tab_list, keys, what):
    """Tab into the page from the page row, then the keys: the page turned to
    is heard as the page row named by it, with no other focus on the way."""
    mark = app.mark()
    app.key("Tab")
    inside = app.wait_focus(lambda e: e.role != "page tab list", since=mark)
    app.settle()
    before = tab_list.name
    mark = app.mark()
    app.key(keys)
    row = app.wait_focus(lambda e: e.role == "page tab list", since=mark)
    app.settle()
    heard = sr.focus_moves(app, mark)
    turned = tab_list.name
    check(turned != before and heard == [("page tab list", turned)] and row.name == turned,
          "%s, %s from %r on %r: heard %r, page %r" % (what, keys, inside.name, before, heard, turned))


@in_each_language(window_manager=False)
def ctrl_tab_from_inside_a_page_is_heard_as_the_page_turned_to(app, language, words):
    app.command("language " + language)
    for name in ("OptionsForm", "StatisticsForm"):
        window = app.show(name)
        app.wait_focus(lambda e: True)
        app.settle()
        tab_list = h.find(window, role="page tab list")
        check(tab_list is not None, "%s: no page row" % name)
        if app.focused().role != "page tab list":
            # From a field outside the pages (the statistics' period).
            mark = app.mark()
            app.key("ctrl+Tab")
            app.wait_focus(lambda e: e.role == "page tab list", since=mark)
            app.settle()
        for keys in ("ctrl+Tab", "ctrl+shift+Tab", "ctrl+Tab"):
            turn_from_inside(app, tab_list, keys, name)
        app.command("hide")


if __name__ == "__main__":
    sys.exit(sr.main(sys.argv))
