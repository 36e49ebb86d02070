#!/usr/bin/python3
"""What a screen reader hears from the main window's commands: each key is
answered, and once.

Usage: ScreenReader_mainwin_test.py WINDOW_PROGRAM [CASE ...]
(the built programs are taken from the window program's folder).
"""

import glob
import os
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_harness as h  # noqa: E402
import ScreenReader_test as sr  # noqa: E402

check = sr.check


def box_of(obj):
    while obj is not None and obj.getRoleName() not in ("alert", "dialog"):
        obj = obj.parent
    return obj


def answered_with_a_box(app, mark):
    """The box a command answered with, once its button has the focus: its
    title and what it says."""
    button = app.wait_focus(lambda e: e.role == "push button", since=mark)
    app.settle()
    box = box_of(button.source)
    check(box is not None, "the focus is not in a box: %r" % button)
    texts = [box.description] + [o.name for o in h.descendants(box) if o.getRoleName() == "label"]
    return box.name, [t for t in texts if t]


def close_box(app):
    mark = app.mark()
    app.key("Return")
    app.wait_event(lambda e: e.type.startswith("object:state-changed:showing") and e.detail1 == 0, since=mark)
    app.settle()


def choose_file(app, key, path):
    """Qt's file dialog, opened by a command's key: the file's full path typed
    into its name field and taken with Return. Answers the mark before the
    Return; the box the command answers with follows."""
    mark = app.mark()
    app.key(key)
    field = app.wait_focus(lambda e: e.role == "text", since=mark).source
    app.settle()
    app.key("ctrl+a")
    app.type(path)
    # The dialog looks the name up again at each letter; on a loaded
    # machine it is still at it long after the keys were sent.
    app.wait_until(lambda: field.queryText().getText(0, -1) == path, "the typed path")
    app.settle()
    mark = app.mark()
    app.key("Return")
    return mark


@sr.case_with_window_manager
def main_window_answers_the_commands_that_change_nothing_in_sight(app):
    window = app.show("ZLVMainForm")
    app.command("do fill")
    app.settle()
    # The bucket's size is spoken with its unit, as in English.
    bucket = h.find(window, role="tree", predicate=lambda o: o.name.startswith("Корзина"))
    check(bucket is not None and bucket.name.startswith("Корзина, книг: 1, размер: 0,00 мегабайт, длительность: "),
          "bucket %r" % (bucket and bucket.name))
    # The first book is in the bucket already: Ctrl+K says so.
    mark = app.mark()
    app.key("ctrl+k")
    title, texts = answered_with_a_box(app, mark)
    check(title == "Varnholt Zelvor" and texts[:1] == ["Книга «Война и мир» уже в корзине"], "box %r %r" % (title, texts))
    close_box(app)
    # A command with a file: the file chosen in the dialog, then what the
    # box says of it.
    def told_after_file(key, path):
        _, texts = answered_with_a_box(app, choose_file(app, key, path))
        close_box(app)
        return texts[:1]

    # The bucket saved as a list, and loaded again: where it went, and how
    # many books came; the catalogue exported to a workbook.
    saved = os.path.join(app.desktop.tmp, "reader.zls")
    workbook = os.path.join(app.desktop.tmp, "catalogue.xlsx")
    for key, path, told in (("ctrl+s", saved, "Сохранено в файл " + saved),
                            ("ctrl+l", saved, "Добавлено в корзину книг: 0"),
                            ("ctrl+y", workbook, "Сохранено в файл " + workbook)):
        texts = told_after_file(key, path)
        check(os.path.exists(path), "%s: no file at %r" % (key, path))
        check(texts == [told], "%s: box %r" % (key, texts))

def page_tab_after(app, keys):
    mark = app.mark()
    app.key(*keys)
    # The page row, named by the page it shows.
    row = app.wait_focus(lambda e: e.role == "page tab list", since=mark)
    app.settle()
    return row.name


def page_names(tab_list):
    tabs = (tab_list.getChildAtIndex(i) for i in range(tab_list.childCount))
    return [t.name for t in tabs if t.getRoleName() == "page tab"]


@sr.case
def ctrl_tab_turns_the_page_from_the_buttons_and_fields_outside_the_pages(app):
    # The settings window: from OK the next page, its tab heard.
    window = app.show("OptionsForm")
    app.wait_focus(lambda e: e.role == "page tab list")
    app.settle()
    pages = page_names(h.find(window, role="page tab list"))
    sr.tab_stops(app, 40, lambda role, name: role == "push button" and name == "ОК")
    # The next page in sight (the recording page is hidden here).
    turned = page_tab_after(app, ["ctrl+Tab"])
    check(turned in pages[1:], "turned to %r of %r" % (turned, pages))
    # Back from Cancel.
    sr.tab_stops(app, 40, lambda role, name: role == "push button" and name == "Отмена")
    check(page_tab_after(app, ["ctrl+shift+Tab"]) == pages[0], "pages %r" % pages)
    app.command("hide")
    # The statistics window: from the period's first date.
    window = app.show("StatisticsForm")
    app.wait_focus(lambda e: e.role == "text")
    app.settle()
    pages = page_names(h.find(window, role="page tab list"))
    check(page_tab_after(app, ["ctrl+Tab"]) == pages[1], "pages %r" % pages)


@sr.case
def other_programs_title_their_boxes_with_their_shown_name(app):
    """The order tool asked to order a card where there is none: its box
    carries the tool's name as its windows show it."""
    env = dict(app.desktop.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    env.pop("AT_SPI_BUS_ADDRESS", None)
    tool = subprocess.Popen([os.path.join(os.path.dirname(sr.PROGRAM), "ZlvOrder"), "--order"], env=env,
                            stdout=subprocess.DEVNULL, start_new_session=True, preexec_fn=h._die_with_parent)
    try:
        mark = app.mark()
        button = app.wait_focus(lambda e: e.role == "push button" and e.source.getApplication().name == "ZlvOrder",
                                timeout=h.START_TIMEOUT, since=mark)
        app.settle()
        box = box_of(button.source)
        check(box is not None and box.name == "Zelvor Order", "box %r" % (box and box.name))
    finally:
        tool.terminate()
        tool.wait(timeout=h.STEP_TIMEOUT)


def in_main_window(e, window):
    try:
        o = e.source
        while o is not None and o.parent is not None and o.parent.getRoleName() != "application":
            o = o.parent
        return o == window
    except Exception:
        return False


def readers_menu(app, command):
    """The Readers menu's command chosen with the arrows and Return."""
    app.key("F10")
    app.wait_focus(lambda e: e.role == "menu item" and e.name == "Файл")
    for first in ("Поиск", "Добавить в корзину", "Новый читатель"):
        mark = app.mark()
        app.key("Right")
        app.wait_focus(lambda e: e.role == "menu item" and e.name == first, since=mark)
    item = app.focused()
    for _ in range(4):
        if item.name == command:
            break
        mark = app.mark()
        app.key("Down")
        item = app.wait_focus(lambda e: e.role == "menu item", since=mark)
    check(item.name == command, "menu item %r" % item)
    app.settle()


@sr.case_with_window_manager
def a_readers_menu_command_is_heard_as_its_dialog_alone(app):
    window = app.show("ZLVMainForm")
    app.command("do fill")
    app.settle()
    add_reader(app)
    # Each command opens the reader list; Return on the reader opens the
    # card or the reader's statistics, or deletes the reader and comes back.
    for command, opens in (("Редактировать читателя", True), ("Статистика по читателям", True),
                           ("Удалить читателя", False)):
        readers_menu(app, command)
        # The menu closes onto the window it stood above; the list the
        # command opens is heard, the window beneath is not.
        mark = app.mark()
        app.key("Return")
        app.wait_focus(lambda e: e.role == "table cell" and not in_main_window(e, window), since=mark)
        app.settle()
        heard = sr.focus_moves(app, mark)
        check([r for r, _ in heard] == ["tree", "table cell"] and heard[0][1].startswith("Список читателей"),
              "%s: heard %r" % (command, heard))
        # The reader chosen with Return: the list closes onto the main
        # window and the next window opens, the main window not heard
        # between the two; or the focus is back on the catalogue's row, once.
        mark = app.mark()
        app.key("Return")
        app.wait_focus(lambda e: in_main_window(e, window) != opens, since=mark)
        app.settle()
        heard = sr.focus_moves(app, mark)
        main = [e for e in app.since(mark) if sr.focus_event(e) and in_main_window(e, window)]
        if opens:
            check(not main, "%s, Return: the main window heard on the way: %r" % (command, heard))
            app.key("Escape")
            app.wait_focus(lambda e: in_main_window(e, window))
            app.settle()
        else:
            check([r for r, _ in heard] == ["tree", "table cell"] and heard[0][1].startswith("Каталог"),
                  "%s, Return: %r" % (command, heard))
    # The reader list and the card are still there when the screen reader
    # asks after what it heard last in them, once the focus has left.
    check(not sr.nameless_focus(app.events), "nameless focus: %r" % sr.nameless_focus(app.events))


def add_reader(app):
    users = glob.glob(os.path.join(app.desktop.env["HOME"], "**", "users.mdb"), recursive=True)
    check(len(users) == 1, "readers databases %r" % users)
    with sqlite3.connect(users[0]) as db:
        db.execute("INSERT INTO Users (Code, Surname, Name, Patronymic, GUID) VALUES "
                   "('17', 'Иванова', 'Анна', 'Сергеевна', '{0C000000-0000-0000-0000-00000000000C}')")


def next_window_heard_alone(app, window, keys, what):
    """Keys that close one window onto the main window and open the next:
    the next window is heard, the main window is not."""
    mark = app.mark()
    app.key(*keys)
    e = app.wait_focus(lambda e: not in_main_window(e, window), since=mark)
    app.settle()
    main = [e for e in app.since(mark) if sr.focus_event(e) and in_main_window(e, window)]
    check(not main, "%s: the main window heard on the way: %r" % (what, sr.focus_moves(app, mark)))
    return app.focused(mark)


@sr.case_with_window_manager
def recording_asks_the_reader_window_after_window_without_the_main_window_between(app):
    window = app.show("ZLVMainForm")
    app.command("do fill")
    app.settle()
    add_reader(app)
    # With several slots none of which is assigned, the question first.
    slots = next_window_heard_alone(app, window, ["ctrl+r"], "Ctrl+R")
    check(slots.role == "push button" and slots.name == "Да", "heard %r" % slots)
    code = next_window_heard_alone(app, window, ["Escape"], "Нет")
    check(code.role == "combo box", "heard %r" % code)
    app.type("17")
    app.settle()
    found = next_window_heard_alone(app, window, ["Return"], "the reader's code")
    check(found.role == "push button" and found.name == "Да", "heard %r" % found)
    next_window_heard_alone(app, window, ["Return"], "Да")
    app.settle()
    check(not sr.nameless_focus(app.events), "nameless focus: %r" % sr.nameless_focus(app.events))


if __name__ == "__main__":
    sys.exit(sr.main(sys.argv))
