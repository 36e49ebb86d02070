#!/usr/bin/python3
"""What a screen reader hears from the windows, read through the AT-SPI bus.

Usage: ScreenReader_test.py WINDOW_PROGRAM [CASE ...]
Each case starts the window program afresh on one private X server and
accessibility bus; the process exits non-zero when a case fails.

More cases stand in the files ScreenReader_<area>_test.py beside this one,
each a test of its own with the same usage: they import this file for its
helpers and run only their own cases.
"""

import os
import re
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_harness as h  # noqa: E402

PROGRAM = None
CASES = []


def case(f):
    CASES.append(f)
    return f


def case_with_tray_host(f):
    """A case whose program puts its icon into a tray host (a notification
    area), which it clicks as a librarian does."""
    f.tray_host = True
    return case(f)


def case_with_window_manager(f):
    """A case whose window runs under a window manager, which activates it and
    hands the focus back to it after a dialog, as on a librarian's desktop."""
    f.window_manager = True
    return case(f)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def spoken_changes(events, source_role=None):
    """Events a screen reader speaks for a change (not focus moves)."""
    kinds = ("object:property-change:accessible-name", "object:property-change:accessible-value",
             "object:value-changed", "object:text-changed", "object:state-changed:selected",
             "object:selection-changed", "object:active-descendant-changed")
    return [e for e in events if e.type.startswith(kinds)
            and (source_role is None or e.role == source_role)]


def focus_event(e):
    return e.type.startswith("object:state-changed:focused") and e.detail1 == 1


@case
def reader_list_speaks_each_row_once_and_its_current_row_on_focus(app):
    window = app.show("SelectUserForm")
    table = h.find(window, role="tree")
    check(table is not None, "no list in\n" + h.dump(window))
    check(table.name == "Список читателей,", "list name %r" % table.name)
    # The dialog opens with the focus in the list: its current row is heard
    # without an arrow key.
    row0 = app.wait_focus(lambda e: e.role == "table cell")
    check(row0.name.startswith("Читатель,Фамилия,Иванова,код,17,") and ",Иванова," in row0.name, "row %r" % row0.name)
    # The row's text once: the other cells say what they show.
    t = table.queryTable()
    names = [t.getAccessibleAt(0, c).name for c in range(t.nColumns)]
    check(names[0] == row0.name, "first cell %r" % names[0])
    check(all(row0.name not in n for n in names[1:]), "cells %r" % names)
    check(names[1:] == ["Анна", "Сергеевна", "1948"], "cells %r" % names)
    # Which row is chosen can be asked.
    check(list(t.getSelectedRows()) == [0], "selected rows %r" % list(t.getSelectedRows()))
    mark = app.mark()
    app.key("Down")
    row1 = app.wait_event(lambda e: focus_event(e) and e.role == "table cell", since=mark)
    check(",Петров," in row1.name, "row %r" % row1.name)
    app.settle()
    check(list(t.getSelectedRows()) == [1], "selected rows %r" % list(t.getSelectedRows()))
    # Back into the list from the buttons: the list, then its current row.
    mark = app.mark()
    app.key("Tab")
    app.wait_focus(lambda e: e.role == "push button", since=mark)
    mark = app.mark()
    app.key("shift+Tab")
    back = app.wait_focus(lambda e: e.role == "table cell", since=mark)
    check(",Петров," in back.name, "row %r" % back.name)
    check(any(focus_event(e) and e.role == "tree" for e in app.since(mark)), "the list itself")


def tab_stops(app, limit, last):
    """The (role, name) of each stop Tab moves the focus to, until a stop for
    which last(role, name) holds or limit presses."""
    heard = []
    for _ in range(limit):
        mark = app.mark()
        app.key("Tab")
        app.settle()
        e = app.focused(mark)
        check(e is not None, "Tab moved no focus after %r" % heard)
        heard.append((e.role, e.name))
        if last(e.role, e.name):
            break
    return heard


def unnamed_children(window):
    """Children of the window a screen reader would meet without a name
    (editors are named by their labels, which they need not be here)."""
    return [o.getRoleName() for o in (window.getChildAtIndex(i) for i in range(window.childCount))
            if o is not None and not o.name and o.getRoleName() != "text"]



@case
def about_window_names_its_links_and_reads_its_figures_with_the_button(app):
    window = app.show("AboutForm")
    app.settle()
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))
    names = [o.name for o in h.descendants(window)]
    for link in ("https://www.varnholt.org/zelvor/", "zelvor@varnholt.org"):
        check(link in names, "no %r in\n%s" % (link, h.dump(window)))
    ok = h.find(window, role="push button")
    check(ok is not None and ok.name == "ОК", "button in\n" + h.dump(window))
    check("Версия: " in ok.description and " КБ" in ok.description, "description %r" % ok.description)


@case
def download_window_speaks_the_count_as_it_grows(app):
    window = app.show("HttpDownloadForm")
    app.settle()
    check(window.name == "Обновление прошивки", "window name %r" % window.name)
    bar = h.find(window, role="progress bar")
    check(bar is not None, "no bar in\n" + h.dump(window))
    check(bar.name.startswith("Соединение с "), "bar name %r" % bar.name)
    mark = app.mark()
    app.command("do progress 500 1000")
    app.wait_event(lambda e: e.type.startswith("object:property-change:accessible-name")
                   and e.role == "progress bar", since=mark)
    check("500 из 1000 байт" in bar.name, "bar name %r" % bar.name)
    cancel = h.find(window, role="push button")
    check(cancel is not None and cancel.name == "Отмена", "button in\n" + h.dump(window))
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))

@case
def tab_leaves_the_annotation_and_buttons_speak_their_caption_once(app):
    window = app.show("frmMemoEdit")
    memo = app.wait_focus(lambda e: e.role == "text").source
    before = memo.queryText().getText(0, -1)
    mark = app.mark()
    app.key("Tab")
    app.wait_focus(lambda e: e.role == "push button", since=mark)
    check(memo.queryText().getText(0, -1) == before, "Tab changed the text")
    mark = app.mark()
    app.key("shift+Tab")
    app.wait_focus(lambda e: e.role == "text", since=mark)
    app.type("x")
    mark = app.mark()
    app.key("Tab")
    ok = app.wait_focus(lambda e: e.role == "push button", since=mark)
    check(ok.source.getState().contains(h.pyatspi.STATE_ENABLED), "OK not enabled after typing")
    check("\t" not in memo.queryText().getText(0, -1), "tab in the text")
    app.command("do localize English")
    app.settle()
    for b in [o for o in h.descendants(window) if o.getRoleName() == "push button"]:
        check(b.name.strip() != "", "unnamed button")
        check(b.description != b.name, "button %r has its name as description" % b.name)
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))


@case
def progress_bars_keep_their_spoken_text_current(app):
    window = app.show("FormProgress")
    app.command("do books 1 3")
    app.command("do files 13 40")
    app.settle()
    bars = [o for o in h.descendants(window) if o.getRoleName() == "progress bar"]
    check(len(bars) == 2, "bars in\n" + h.dump(window))
    check(bars[1].name == "File 13 of 40", "bar name %r" % bars[1].name)
    mark = app.mark()
    app.command("do files 39 40")
    app.wait_event(lambda e: e.type.startswith("object:property-change:accessible-name")
                   and e.role == "progress bar", since=mark)
    check(bars[1].name == "File 39 of 40", "bar name %r" % bars[1].name)
    names = [e.name for e in app.since(mark)
             if e.type.startswith("object:property-change:accessible-name") and e.role == "progress bar"]
    check(names == ["File 39 of 40"], "name changes %r" % names)
    mark = app.mark()
    app.command("do fileslabel Copying 40.mp3")
    app.wait_event(lambda e: e.type.startswith("object:property-change:accessible-name")
                   and e.role == "progress bar" and e.name == "Copying 40.mp3", since=mark)
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))
    # Cancel pressed by the screen reader, then minimised and restored: the
    # cancel is kept (the button stays off).
    cancel = h.find(window, role="push button")
    app.action(cancel, "Press")
    app.wait_event(lambda e: e.type.startswith("object:state-changed:enabled") and e.detail1 == 0
                   and e.role == "push button")
    app.command("minimize")
    app.command("restore")
    app.settle()
    check(not cancel.getState().contains(h.pyatspi.STATE_ENABLED), "Cancel enabled again after a restore")


@case
def reader_card_names_every_field_and_tab_leaves_the_passport_memo(app):
    window = app.show("UserEditForm")
    fields = [o for o in h.descendants(window) if o.getRoleName() == "text" and o.parent == window]
    check(len(fields) == 12, "fields in\n" + h.dump(window))
    check(all(f.name.strip() for f in fields), "unnamed field in\n" + h.dump(window))
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))
    memo = fields[-1]
    check(memo.getState().contains(h.pyatspi.STATE_MULTI_LINE), "the last field is the memo")
    memo.queryComponent().grabFocus()
    app.wait_focus(lambda e: e.role == "text" and e.name == memo.name)
    mark = app.mark()
    app.key("Tab")
    app.wait_focus(lambda e: e.role == "push button", since=mark)
    check("\t" not in memo.queryText().getText(0, -1), "tab in the memo")


def edit_changes(events):
    """What a screen reader hears change in an editable combo box: the texts
    put into its edit, and the combo box's value changes (Qt's bridge sends
    each as a name change with a selection change)."""
    texts = [e.any_data for e in events if e.type.startswith("object:text-changed:insert")]
    values = [e for e in events if e.type.startswith("object:selection-changed") and e.role == "combo box"]
    return texts, len(values)


@case
def reader_code_combo_speaks_one_change_per_change(app):
    app.show("SelectUserCodeForm")
    app.wait_focus(lambda e: e.role == "combo box")
    app.settle()
    # One Down on the closed combo box: the code goes in once, never the
    # whole entry first.
    mark = app.mark()
    app.key("Down")
    app.settle()
    check(edit_changes(app.since(mark)) == (["17"], 1), "Down: %r" % app.since(mark))
    # Besides the entry chosen in the combo box's own (closed) list, which
    # is where a screen reader reads the value from.
    heard = [e for e in app.since(mark) if e.role != "list item"]
    check(len(heard) <= 4, "Down: %r" % app.since(mark))
    chosen = [e for e in app.since(mark) if e.role == "list item"]
    check([e.name for e in chosen if e.detail1 == 1] == ["Иванова Анна Сергеевна - 17"], "Down: %r" % chosen)

    # The open list has the focus and a name.
    mark = app.mark()
    app.key("alt+Down")
    app.wait_focus(lambda e: e.role == "list", since=mark)
    app.settle()
    lists = [e for e in app.since(mark) if focus_event(e) and e.role == "list"]
    check(lists[-1].name == "Введите код читателя", "the open list is %r" % lists[-1].name)
    app.key("Down")
    app.settle()

    # Return after the pick: one change again.
    mark = app.mark()
    app.key("Return")
    app.wait_focus(lambda e: e.role == "combo box", since=mark)
    app.settle()
    check(edit_changes(app.since(mark)) == (["18"], 1), "Return: %r" % app.since(mark))


@case
def splash_speaks_its_start_up_steps_as_a_status(app):
    window = app.show("SplashScreen")
    mark = app.mark()
    app.command("do line Проверка данных")
    e = app.wait_event(lambda e: e.type.startswith("object:property-change:accessible-name")
                       and e.role == "status bar", since=mark)
    check(e.any_data == "Проверка данных" or e.name == "Проверка данных", "status %r" % e)
    app.command("do status Создание главного окна")
    app.wait_event(lambda e: e.role == "status bar" and e.name == "Создание главного окна", since=mark)
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))


@case
def a_start_up_box_stands_in_front_of_the_splash_and_is_heard(app):
    app.show("SplashScreen")
    mark = app.mark()
    app.command("do box Хранилище D недоступно")
    ok = app.wait_focus(lambda e: e.role == "push button", since=mark)
    box = ok.source
    while box.parent is not None and box.getRoleName() not in ("alert", "dialog"):
        box = box.parent
    check(box.getRoleName() in ("alert", "dialog"), "the focus is in %s" % box.getRoleName())
    heard = [box.name, box.description] + [o.name for o in h.descendants(box)]
    check(any("Хранилище D недоступно" in (t or "") for t in heard), "box says %r" % heard)
    check(box.getState().contains(h.pyatspi.STATE_ACTIVE), "the box is not the active window")
    mark = app.mark()
    app.key("Return")
    app.wait_event(lambda e: e.type.startswith("object:state-changed:showing") and e.detail1 == 0, since=mark)


@case
def main_window_panes_are_named_and_tab_goes_through_them(app):
    app.show("ZLVMainForm")
    app.settle()
    heard = []
    for _ in range(6):
        mark = app.mark()
        app.key("Tab")
        e = app.wait_focus(lambda e: e.role not in ("table cell", "tree item"), since=mark)
        heard.append((e.role, e.name))
    check(all(name and name.strip() for _, name in heard), "unnamed stops %r" % heard)
    # Once round: the detail list, the annotation, and each roll-out's
    # caption with its tree.
    check(sorted(role for role, _ in heard) == ["push button", "push button", "text", "tree", "tree", "tree"],
          "stops %r" % heard)
    # The captions carry their pane's counts.
    for role, name in (("text", "Аннотация"), ("push button", "Каталог (книг: 0)"),
                       ("push button", "Корзина (книг: 0")):
        check(any(r == role and n.startswith(name) for r, n in heard), "%r not heard: %r" % (name, heard))


@case
def main_window_f10_opens_the_menu_bar(app):
    app.show("ZLVMainForm")
    app.settle()
    mark = app.mark()
    app.key("F10")
    item = app.wait_focus(lambda e: e.role in ("menu item", "menu"), since=mark)
    app.settle()
    check(item.name == "Файл" and item.source.parent.getRoleName() == "menu bar", "heard %r" % item)
    app.key("Escape")
    app.key("Escape")
    app.settle()


def catalogue_tree(window):
    return h.find(window, role="tree", predicate=lambda o: o.name.startswith("Каталог, книг:"))


@case
def main_window_catalogue_row_is_labelled_and_spoken_once(app):
    window = app.show("ZLVMainForm")
    app.command("do fill")
    app.settle()
    tree = catalogue_tree(window)
    check(tree is not None, "no catalogue in\n" + h.dump(window))
    t = tree.queryTable()
    names = [t.getAccessibleAt(0, c).name for c in range(t.nColumns)]
    row = names[0]
    # Every value after its caption, the storage and the date too, and no
    # comma before the first.
    check(row.startswith("Автор: Толстой Л. Н., Название: Война и мир, Хранилище: "), "row %r" % row)
    for part in (", Дата добавления: ", ", Размер: 0,00 мегабайт, Длительность: 0 часов,0 минут,0 секунд"):
        check(part in row, "%r not in row %r" % (part, row))
    # The other cells say what they show, not the row again.
    check(names[1] == "Война и мир" and names[2] == "0.00", "cells %r" % names)
    check(all(row not in n for n in names[1:]), "cells %r" % names)


def focus_moves(app, mark):
    return [(e.role, e.name) for e in app.since(mark) if focus_event(e)]


@case
def main_window_bucket_add_speaks_the_row_once(app):
    window = app.show("ZLVMainForm")
    app.command("do fill")
    app.settle()
    app.key("Down")
    app.settle()
    # Ctrl+K leaves the focus on the catalogue: its row is heard again, once,
    # and no other pane is passed on the way.
    mark = app.mark()
    app.key("ctrl+k")
    app.settle()
    heard = focus_moves(app, mark)
    check(len(heard) == 1 and heard[0][0] == "table cell" and "Название: " in heard[0][1],
          "heard %r" % app.since(mark))


@case_with_window_manager
def main_window_search_from_the_bucket_lands_on_the_listed_row_once(app):
    window = app.show("ZLVMainForm")
    app.command("do fill")
    app.settle()
    # To the bucket's book.
    for _ in range(6):
        mark = app.mark()
        app.key("Tab")
        app.settle()
        e = app.focused(mark)
        if e is not None and e.role == "table cell" and e.source.parent.name.startswith("Корзина"):
            break
    else:
        raise AssertionError("the bucket's book was not reached:\n" + h.dump(window))
    # The search dialog closed with Escape: the window manager gives the
    # focus back where it was, the bucket and its book, once.
    app.key("ctrl+f")
    app.wait_focus(lambda e: e.role == "check box" and e.name == "Добавить строку поиска")
    app.settle()
    mark = app.mark()
    app.key("Escape")
    app.wait_focus(lambda e: e.role == "table cell", since=mark)
    app.settle()
    heard = focus_moves(app, mark)
    check([r for r, _ in heard] == ["tree", "table cell"] and heard[0][1].startswith("Корзина"),
          "Escape: %r" % heard)
    # Return runs the search: the focus goes to the listed row, the
    # catalogue then its row, without a stop in the bucket first.
    app.key("ctrl+f")
    app.wait_focus(lambda e: e.role == "check box" and e.name == "Добавить строку поиска")
    app.settle()
    mark = app.mark()
    app.key("Return")
    app.wait_focus(lambda e: e.role == "table cell", since=mark)
    app.settle()
    heard = focus_moves(app, mark)
    check([r for r, _ in heard] == ["tree", "table cell"] and heard[0][1].startswith("Каталог")
          and "Название: " in heard[1][1], "Return: %r" % heard)


def to_the_bucket_book(app, window):
    for _ in range(6):
        mark = app.mark()
        app.key("Tab")
        app.settle()
        e = app.focused(mark)
        if e is not None and e.role == "table cell" and e.source.parent.name.startswith("Корзина"):
            return
    raise AssertionError("the bucket's book was not reached:\n" + h.dump(window))


@case_with_window_manager
def main_window_settings_that_restart_the_import_land_on_the_catalogue_row_once(app):
    window = app.show("ZLVMainForm")
    app.command("do fill")
    app.settle()
    to_the_bucket_book(app, window)
    # The readers' folder touched (typed and taken back): OK tells that the
    # import program is restarted, then lists the catalogue anew.
    app.key("ctrl+o")
    app.wait_focus(lambda e: e.role == "page tab list")
    app.settle()
    app.key("Right")
    app.wait_focus(lambda e: e.role == "page tab" and e.name == "Читатели")
    app.key("Tab")
    app.wait_focus(lambda e: e.role == "text")
    app.key("End", "x", "BackSpace")
    app.settle()
    finish_then_the_restart_message_lands_on_the_catalogue_row(app)


def finish_then_the_restart_message_lands_on_the_catalogue_row(app):
    """Return on a window that restarts the import program: its message's
    OK is heard alone; the message's OK then goes straight to the listed
    catalogue's row, the control the window was opened from not passed."""
    mark = app.mark()
    app.key("Return")
    app.wait_focus(lambda e: e.role == "push button" and e.name == "ОК", since=mark)
    app.settle()
    heard = focus_moves(app, mark)
    check(heard == [("push button", "ОК")], "closing: %r" % heard)
    mark = app.mark()
    app.key("Return")
    app.wait_focus(lambda e: e.role == "table cell", since=mark)
    app.settle()
    heard = focus_moves(app, mark)
    check([r for r, _ in heard] == ["tree", "table cell"] and heard[0][1].startswith("Каталог")
          and "Название: " in heard[1][1], "the message's OK: %r" % heard)
    # The window closed is still there when the screen reader asks after the
    # control it heard last in it, once the focus has left.
    check(not nameless_focus(app.events), "nameless focus: %r" % nameless_focus(app.events))


@case_with_window_manager
def main_window_wizard_lands_on_the_catalogue_row_once(app):
    window = app.show("ZLVMainForm")
    app.command("do fill")
    app.settle()
    to_the_bucket_book(app, window)
    mark = app.mark()
    app.command("do wizard")
    app.wait_focus(lambda e: e.role == "combo box", since=mark)
    app.settle()
    app.command("do wizard last")
    app.settle()
    # Finish: the message that the import program is restarted is heard,
    # nothing of the main window on the way to it.
    finish_then_the_restart_message_lands_on_the_catalogue_row(app)


@case
def main_window_book_details_speak_caption_and_value_once(app):
    window = app.show("ZLVMainForm")
    app.command("do fill")
    app.settle()
    details = None
    for _ in range(6):
        mark = app.mark()
        app.key("Tab")
        app.settle()
        e = app.focused(mark)
        if e is not None and e.role == "table cell" and e.source.parent.name == "Подробные сведения о книге":
            details = focus_moves(app, mark)
            break
    check(details is not None, "the details were not reached:\n" + h.dump(window))
    rows = [n for r, n in details if r == "table cell"]
    check(len(rows) == 1 and rows[0] == "Название: Война и мир", "heard %r" % details)


@case
def recorder_job_row_speaks_its_place_and_columns(app):
    window = app.show("MainRecordForm")
    table = h.find(window, role="tree")
    check(table is not None, "no list in\n" + h.dump(window))
    # The list takes the focus with the first job row current, the
    # placeholder being no row to stop on.
    row = app.wait_focus(lambda e: e.role == "table cell")
    check(row.name.startswith("2 из 2,Читатель,Иванова,Слот,2,Выполнено,50%,"), "row %r" % row.name)
    check(row.name.endswith(",Книг,1 (3),Скорость,1,00 КБ/с,Осталось,0:00:02,"), "row %r" % row.name)
    mark = app.mark()
    app.command("do job Петров 3")
    app.key("Down")
    row2 = app.wait_event(lambda e: focus_event(e) and e.role == "table cell", since=mark)
    check(row2.name.startswith("3 из 3,Читатель,Петров,Слот,3,"), "row %r" % row2.name)
    # Shift+F10 opens the list's context menu, with the tray menu's command
    # heard at once.
    app.settle()
    mark = app.mark()
    app.key("shift+F10")
    item = app.wait_focus(lambda e: e.role == "menu item", since=mark)
    check(item.name == "Завершить программу", "heard %r" % item)
    mark = app.mark()
    app.key("Escape")
    app.wait_focus(lambda e: e.role == "table cell", since=mark)
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))


@case
def recorder_list_answers_every_arrow_and_every_opening_of_its_menu(app):
    window = app.show("MainRecordForm")
    app.wait_focus(lambda e: e.role == "table cell")
    app.command("do job Петров 3")
    app.settle()
    # Every cell of a job row says something: the first the row with the
    # columns' captions, the others their own value.
    t = h.find(window, role="tree").queryTable()
    for r in (1, 2):
        names = [t.getAccessibleAt(r, c).name for c in range(t.nColumns)]
        check(",Читатель," in names[0] and ",Слот," in names[0], "row %d: %r" % (r, names))
        check(all(n.strip() for n in names), "unnamed cells in row %d: %r" % (r, names))
    # An arrow key at the list's end, or onto the placeholder above the jobs,
    # moves nothing, and still answers with the row the focus is on.
    for key, place in (("Down", "3 из 3,"), ("Down", "3 из 3,"), ("Up", "2 из 3,"), ("Up", "2 из 3,")):
        mark = app.mark()
        app.key(key)
        app.settle()
        moves = focus_moves(app, mark)
        check(len(moves) == 1 and moves[0][0] == "table cell" and moves[0][1].startswith(place),
              "%s: %r" % (key, moves))
    # The menu key and Shift+F10 open the context menu with its command heard,
    # each time, not only the first.
    for key in ("Menu", "Menu", "shift+F10", "Menu"):
        mark = app.mark()
        app.key(key)
        item = app.wait_focus(lambda e: e.role == "menu item", since=mark)
        check(item.name == "Завершить программу", "%s: %r" % (key, item))
        mark = app.mark()
        app.key("Escape")
        app.wait_focus(lambda e: e.role == "table cell", since=mark)
        app.settle()
    # The command heard is still there when the screen reader asks after it
    # as the focus leaves the closed menu.
    check(not nameless_focus(app.events), "nameless focus: %r" % nameless_focus(app.events))


def nameless(events):
    """Events of objects a screen reader can say nothing of when it asks: no
    role, no name (an object gone by then)."""
    return [e for e in events if (not e.role or e.role == "unknown") and not (e.name or "").strip()]


def nameless_focus(events):
    """The focus changes (gained or lost) among nameless(events)."""
    return [e for e in nameless(events) if e.type.startswith(("object:state-changed:focused", "focus:"))]


@case
def result_popup_names_its_buttons_and_reads_the_result(app):
    window = app.show("PopupResultForm")
    buttons = [o for o in h.descendants(window) if o.getRoleName() == "push button"]
    check(len(buttons) == 3, "buttons in\n" + h.dump(window))
    check(all(b.name.strip() for b in buttons), "unnamed button in\n" + h.dump(window))
    memo = h.find(window, role="text")
    check(memo is not None, "no message in\n" + h.dump(window))
    text = memo.queryText().getText(0, -1)
    check(text.startswith("Слот 2: читатель Иванова") and text.rstrip().endswith("книг: 3, записано: 3"),
          "message %r" % text)
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))


@case
def import_window_names_its_controls_and_speaks_the_task_with_its_group(app):
    window = app.show("MainImportForm")
    tree = h.find(window, role="tree")
    check(tree is not None, "no task tree in\n" + h.dump(window))
    buttons = [o for o in h.descendants(window) if o.getRoleName() == "push button"]
    check(len(buttons) >= 12, "buttons %r" % [b.name for b in buttons])
    for b in buttons:
        check(b.name.strip() != "", "unnamed button in\n" + h.dump(window))
    # The tree has a name of its own; its focused task is heard as the row:
    # its group, its place in it and every column.
    check(tree.name == "Очередь заданий", "tree %r" % tree.name)
    row = app.wait_focus(lambda e: e.role in ("table cell", "tree item"))
    check(row.name.startswith("Группа Задания,1 из 2,Название,Война и мир,"), "row %r" % row.name)
    check("Выполнено,50%," in row.name, "row %r" % row.name)
    # Moving on: the next task speaks its own text.
    mark = app.mark()
    app.key("Down")
    row = app.wait_focus(lambda e: e.role in ("table cell", "tree item") and "Анна Каренина" in e.name,
                         since=mark)
    check(row.name.startswith("Группа Задания,2 из 2,Название,Анна Каренина,"), "row %r" % row.name)
    # The arrows pass the group rows, which only hold the tasks.
    mark = app.mark()
    app.key("Down")
    app.settle()
    moves = [e for e in app.since(mark) if focus_event(e)]
    check(len(moves) == 1 and moves[0].name.startswith("Группа Завершённые,1 из 1,Название,Воскресение,"),
          "Down: %r" % moves)
    mark = app.mark()
    app.key("Up")
    app.settle()
    moves = [e for e in app.since(mark) if focus_event(e)]
    check(len(moves) == 1 and "Анна Каренина" in moves[0].name, "Up: %r" % moves)
    check(tree.name == "Очередь заданий", "tree %r" % tree.name)
    # Page Down goes to the finished group's first task.
    mark = app.mark()
    app.key("Next")
    row = app.wait_focus(lambda e: e.role in ("table cell", "tree item") and "Воскресение" in e.name,
                         since=mark)
    check(row.name.startswith("Группа Завершённые,1 из 1,"), "row %r" % row.name)


@case
def import_window_opens_with_one_announcement_of_its_task(app):
    mark = app.mark()
    app.show("MainImportForm")
    app.wait_focus(lambda e: e.role in ("table cell", "tree item"), since=mark)
    app.settle()
    # What a screen reader speaks: the focus in the window once it is active.
    events = app.since(mark)
    active = next(i for i, e in enumerate(events) if e.type.startswith("window:activate"))
    moves = [e for e in events[active:] if focus_event(e)]
    rows = [e for e in moves if e.role in ("table cell", "tree item")]
    check(len(rows) == 1 and rows[0].name.startswith("Группа Задания,1 из 2,Название,Война и мир,"),
          "focus events %r" % moves)
    check(len(moves) <= 2 and all(e.name for e in moves), "focus events %r" % moves)


@case
def import_window_in_english_speaks_one_language(app):
    window = app.show("MainImportForm")
    app.wait_focus(lambda e: e.role in ("table cell", "tree item"))
    app.command("do language English")
    app.settle()
    tree = h.find(window, role="tree")
    check(tree.name == "Task queue", "tree %r" % tree.name)
    mark = app.mark()
    app.key("Down")
    row = app.wait_focus(lambda e: e.role in ("table cell", "tree item") and "Анна Каренина" in e.name,
                         since=mark)
    # The book's own title and author are what they are; every word of ours
    # is English.
    words = row.name.replace("Анна Каренина", "").replace("Толстой", "")
    check(row.name.startswith("Group Tasks,2 of 2,Title,Анна Каренина,Author,Толстой,")
          and not cyrillic(words), "row %r" % row.name)
    check("Progress,0%," in row.name, "row %r" % row.name)


@case
def import_window_keeps_the_focus_while_a_task_runs_and_follows_it_at_its_end(app):
    window = app.show("MainImportForm")
    tree = h.find(window, role="tree")
    row = app.wait_focus(lambda e: e.role in ("table cell", "tree item"))
    check("Война и мир" in row.name, "row %r" % row.name)
    app.settle()
    # The engine starts the focused task and reports its progress: no key is
    # pressed, so the focus stays, and the list does not speak each report.
    mark = app.mark()
    for done in (600, 700, 800):
        app.command("do progress {A} %d 1000" % done)
    app.settle()
    moves = [e for e in app.since(mark) if focus_event(e)]
    check(not moves, "the focus moved by itself: %r" % moves)
    renamed = [e for e in app.since(mark) if e.type.startswith("object:property-change:accessible-name")
               and e.role == "tree"]
    check(not renamed, "progress spoken as name changes: %r" % renamed)
    check(tree.name == "Очередь заданий", "tree %r" % tree.name)
    # Asked for, the focused row tells how far it is.
    check("Выполнено,80%," in row.source.name, "row %r" % row.source.name)
    # At its end the focus goes along to its finished row, once.
    mark = app.mark()
    app.command("do finish {A}")
    app.settle()
    moves = [e for e in app.since(mark) if focus_event(e)]
    check(len(moves) == 1 and moves[0].name.startswith("Группа Завершённые,2 из 2,Название,Война и мир,"),
          "the end heard as %r" % moves)


@case
def settings_window_names_its_pages_and_speaks_a_storage_row(app):
    window = app.show("OptionsForm")
    app.settle()
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))
    tabs = [o for o in h.descendants(window) if o.getRoleName() == "page tab"]
    names = [t.name for t in tabs if t.name.strip()]
    for page in ("Хранилища", "Читатели", "Слоты", "Разное", "Язык"):
        check(page in names, "page %r not in %r" % (page, names))
    storages = h.find(window, role="tree")
    check(storages is not None, "no storage list in\n" + h.dump(window))
    check(storages.name == "Хранилища:", "storage list %r" % storages.name)
    row = storages.queryTable().getAccessibleAt(0, 0).name
    check(row.startswith("Имя хранилища,Хранилище 1,Путь,/"), "storage row %r" % row)


@case
def settings_tab_row_passes_the_hidden_page_and_the_folder_buttons_say_which_folder(app):
    window = app.show("OptionsForm")
    app.wait_focus(lambda e: e.role == "page tab list")
    app.settle()
    # The arrow keys go round the pages in sight only.
    heard = []
    for _ in range(7):
        mark = app.mark()
        app.key("Right")
        app.settle()
        e = app.focused(mark)
        check(e is not None, "Right moved no focus after %r" % heard)
        heard.append(e.name)
    check(heard == ["Читатели", "Слоты", "Разное", "Поля хранилища", "Колонки книг", "Экспорт в Excel", "Язык"],
          "pages %r" % heard)
    # The readers page's two buttons name the folder each chooses.
    for _ in range(6):
        app.key("Left")
    app.settle()
    check(app.focused().name == "Читатели", "back on %r" % app.focused())
    heard = tab_stops(app, 6, lambda role, name: role == "check box")
    buttons = [name for role, name in heard if role == "push button"]
    check(buttons == ["Выбрать папку базы читателей", "Выбрать папку базы статистики"], "stops %r" % heard)


def heard_names(app, mark, role):
    """The names a screen reader that keeps what it has read (as Orca's cache
    does) knows of an object of the role: those it was told as changes."""
    return [e.name for e in app.since(mark)
            if e.type.startswith("object:property-change:accessible-name") and e.role == role]


@case
def settings_tab_row_tells_its_new_name_with_each_page(app):
    app.show("OptionsForm")
    tabs = app.wait_focus(lambda e: e.role == "page tab list")
    check(tabs.name == "Хранилища", "tab row %r" % tabs)
    app.settle()
    # The arrows on the row: the row is named by the page's tab from then on.
    mark = app.mark()
    app.key("Right")
    app.settle()
    check(heard_names(app, mark, "page tab list") == ["Читатели"], "Right: %r" % app.since(mark))
    # Into the page, to the next page with Ctrl+Tab (the focus on the row),
    # into that page and back to the row with Shift+Tab: the row says that
    # page's tab, not the first one read.
    app.key("Tab")
    app.settle()
    mark = app.mark()
    app.key("ctrl+Tab")
    app.settle()
    check(heard_names(app, mark, "page tab list") == ["Слоты"], "Ctrl+Tab: %r" % app.since(mark))
    app.key("Tab")
    app.wait_focus(lambda e: e.role != "page tab list", since=mark)
    app.settle()
    mark = app.mark()
    app.key("shift+Tab")
    back = app.wait_focus(lambda e: e.role == "page tab list", since=mark)
    check(back.name == "Слоты", "back on %r" % back)


@case
def settings_ctrl_tab_goes_straight_to_the_new_page_row(app):
    app.show("OptionsForm")
    app.wait_focus(lambda e: e.role == "page tab list")
    app.settle()
    # Ctrl+Tab from a field: the page row, named by the next page, is heard
    # once; the OK button is not passed while the old page hides. Tab goes
    # into the page; Ctrl+Shift+Tab goes back the same way.
    for keys, page in (("ctrl+Tab", "Читатели"), ("ctrl+Tab", "Слоты"), ("ctrl+shift+Tab", "Читатели")):
        mark = app.mark()
        app.key("Tab")
        app.wait_focus(lambda e: e.role != "page tab list", since=mark)
        app.settle()
        mark = app.mark()
        app.key(keys)
        app.settle()
        heard = focus_moves(app, mark)
        check(heard == [("page tab list", page)], "%s to %s: %r" % (keys, page, heard))


def open_slot_question(app):
    """Turns to the Slots page with "Assign slot" in the focus and presses it
    with Space; answers the button's focus event once the question that asks
    for the card has the focus."""
    mark = app.mark()
    app.command("do slots")
    assign = app.wait_focus(lambda e: e.role == "push button", since=mark)
    check(assign.name == "Назначить Слот", "focus on %r" % assign)
    app.settle()
    mark = app.mark()
    app.key("space")
    app.wait_focus(lambda e: e.role == "push button" and e.name != assign.name, since=mark)
    app.settle()
    return assign


@case
def settings_slot_box_gives_the_focus_back_to_assign_slot_after_escape(app):
    app.show("OptionsForm")
    app.wait_focus(lambda e: e.role == "page tab list")
    app.settle()
    assign = open_slot_question(app)
    mark = app.mark()
    app.key("Escape")
    app.wait_event(lambda e: e.type.startswith("object:state-changed:showing") and e.detail1 == 0, since=mark)
    app.settle()
    # The settings window is active again (as a window manager makes it
    # once the box is gone): the focus is where the librarian left it.
    app.command("restore")
    back = app.wait_focus(lambda e: e.role == "push button", since=mark)
    app.settle()
    back = app.focused(mark)
    check(back.name == assign.name, "after Escape the focus is on %r: %r" % (back, app.since(mark)))


@case
def record_dialog_names_its_buttons_and_lists_and_speaks_a_card_book(app):
    window = app.show("RecBucketForm")
    app.settle()
    buttons = [o for o in h.descendants(window) if o.getRoleName() == "push button"]
    check(len(buttons) == 13 and all(b.name.strip() for b in buttons),
          "buttons %r" % [b.name for b in buttons])
    trees = [o for o in h.descendants(window) if o.getRoleName() == "tree"]
    check(len(trees) == 2, "lists in\n" + h.dump(window))
    names = sorted(t.name for t in trees)
    check(names[0].startswith("Книги для записи, книг: 0") and names[1].startswith("Книги на карте, книг: 1"),
          "lists %r" % names)
    # The free space as the status bar shows it: its digits in groups.
    check(re.fullmatch("Книги на карте, книг: 1, свободно: \\d{1,3}(\u00a0\\d{3})* байт", names[1]), "lists %r" % names)
    card = [t for t in trees if t.name.startswith("Книги на карте")][0]
    row = card.queryTable().getAccessibleAt(0, 0).name
    # Each part once, the size as the list shows it.
    check(row.startswith("Книга на карте,Первая,Размер,1\u00a0024 байт,Время,1 час,2 минуты,5 секунд"),
          "card row %r" % row)
    # Tab leaves the bucket list, passes the enabled buttons, each with its
    # name, and reaches the card list's book.
    heard = tab_stops(app, 8, lambda role, name: role == "table cell")
    check(heard[-1] == ("table cell", row), "stops %r" % heard)
    check(("push button", "Отмена") in heard, "stops %r" % heard)
    check(all(name and name.strip() for _, name in heard), "unnamed stops %r" % heard)


@case
def playlist_editor_speaks_its_lines_and_names_every_stop(app):
    window = app.show("PlayListEditForm")
    lists = [o for o in h.descendants(window) if o.getRoleName() == "list"]
    check(len(lists) == 1 and lists[0].name == "Файлы", "lists in\n" + h.dump(window))
    # The first line is current when the window opens, and heard as it reads.
    first = app.wait_focus(lambda e: e.role in ("list item", "table cell"))
    check(first.name == "BOOK_001\\0001.mp3", "first line %r" % first.name)
    heard = tab_stops(app, 6, lambda role, name: name == "Отмена")
    # Up is off on the first line; the other commands are stops with names.
    check([name for _, name in heard] == ["Удалить", "Вниз", "ОК", "Отмена"], "stops %r" % heard)


@case
def book_card_names_every_row_and_tabs_in_row_order(app):
    app.show("LibraryEditForm")
    first = app.wait_focus(lambda e: e.role in ("text", "combo box"))
    check("Название" in first.name and first.name.startswith("(обязательно"), "first field %r" % first.name)
    heard = [first.name]
    for _ in range(40):
        mark = app.mark()
        app.key("Tab")
        e = app.wait_focus(lambda e: True, since=mark)
        if e.role == "push button" and e.name.strip() in ("ОК", "OK"):
            break
        heard.append(e.name)
    else:
        raise AssertionError("Tab never reached OK: %r" % heard)
    check(all(n.strip() for n in heard), "unnamed stop in %r" % heard)
    order = ["Название", "Автор", "Тематика", "Аннотация", "Размер в килобайтах", "Выходные данные"]
    at = [next((i for i, n in enumerate(heard) if w in n), -1) for w in order]
    check(-1 not in at and at == sorted(at), "rows out of order: %r" % heard)
    check(not any("GUID" in n or "Дата добавления" in n for n in heard), "hidden column heard: %r" % heard)


@case
def statistics_window_names_its_controls_and_speaks_report_rows(app):
    window = app.show("StatisticsForm")
    app.settle()
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))
    buttons = [o for o in h.descendants(window) if o.getRoleName() == "push button"]
    # Ours, and the tab bar's scroll arrows, named by Qt.
    check({"ОК", "Удалить статистику", "Экспорт в Excel"} <= {b.name for b in buttons}
          and all(b.name.strip() for b in buttons), "buttons %r" % [b.name for b in buttons])
    # Tab goes round the pickers (Tab first moves through a date's day,
    # month and year, without a new focus), the buttons, the page tabs, the
    # report list with its totals and OK.
    heard = []
    for _ in range(14):
        mark = app.mark()
        app.key("Tab")
        try:
            e = app.wait_focus(lambda e: True, since=mark, timeout=1.5)
            heard.append(e.name)
        except h.HarnessError:
            pass
    stops = ["Конец периода", "Удалить статистику", "Экспорт в Excel", "Рабочие места", "ОК", "Начало периода"]
    places = [heard.index(s) if s in heard else -1 for s in stops]
    check(-1 not in places and places == sorted(places), "stops %r" % heard)
    # The report list speaks its row, every column with its caption, and the
    # totals list its sums.
    check(any(n.startswith("Рабочее место,Абонемент,Книг,1,Файлов,10,Мегабайт,1.50,Часов,1.50,")
              for n in heard), "report row not heard: %r" % heard)
    check(any(n == "Итого,Книг,2,Файлов,20,Мегабайт,3.00,Часов,3.00," for n in heard),
          "totals not heard: %r" % heard)


@case
def schedule_window_names_each_control_and_tab_reaches_them_in_order(app):
    window = app.show("ScheduleForm")
    check(window.name == "Расписание", "window %r" % window.name)
    first = app.wait_focus(lambda e: e.role == "check box")
    check(first.name == "Запускать в", "first %r" % first.name)
    heard = [first.name]
    for _ in range(4):
        mark = app.mark()
        app.key("Tab")
        heard.append(app.wait_focus(lambda e: e.role in ("combo box", "check box", "push button"),
                                    since=mark).name)
    # The lists carry their group and unit; the stop's lists are off while
    # its box is not checked, so Tab passes them.
    check(heard[:4] == ["Запускать в", "Запуск импорта, Часов", "Запуск импорта, Минут", "Останавливать в"],
          "heard %r" % heard)
    check(heard[4].strip() != "", "heard %r" % heard)
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))


@case
def storage_choice_names_its_list_and_buttons_and_speaks_the_alias_picked(app):
    window = app.show("frmSelectLibPath")
    check(window.name == "Выбор библиотеки", "window %r" % window.name)
    first = app.wait_focus(lambda e: e.role == "combo box")
    check(first.name == "Выберите библиотеку для импорта", "list %r" % first.name)
    app.settle()
    mark = app.mark()
    app.key("Down")
    app.settle()
    names = [e.any_data for e in app.since(mark) if e.type.startswith("object:property-change:accessible-name")]
    check("Фонд" in names or any(e.type.startswith("object:selection-changed") for e in app.since(mark)),
          "Down: %r" % app.since(mark))
    heard = []
    for _ in range(2):
        mark = app.mark()
        app.key("Tab")
        heard.append(app.wait_focus(lambda e: e.role == "push button", since=mark).name)
    check(heard == ["ОК", "Отмена"], "heard %r" % heard)
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))


@case
def wizard_starts_with_the_language_and_speaks_its_storage_rows(app):
    window = app.show("StartValsWizardForm")
    check(window.name == "Мастер настройки", "window %r" % window.name)
    app.settle()
    combos = [o for o in h.descendants(window) if o.getRoleName() == "combo box" and o.name == "Язык"]
    check(combos, "no language list in\n" + h.dump(window))
    app.command("do next 2")
    app.settle()
    trees = [o for o in h.descendants(window) if o.getRoleName() == "tree" and o.name.startswith("Хранилища")]
    check(len(trees) == 1, "storage list in\n" + h.dump(window))
    row = trees[0].queryTable().getAccessibleAt(0, 0).name
    check(row.startswith("Хранилище,") and ",Путь," in row, "storage row %r" % row)
    buttons = [o for o in h.descendants(window) if o.getRoleName() == "push button"
               and o.getState().contains(h.pyatspi.STATE_SHOWING)]
    check(all(b.name.strip() for b in buttons), "buttons %r" % [b.name for b in buttons])
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))


def combo_value(combo):
    """What a screen reader speaks as a combo box's value: the entry chosen in
    its list (Qt gives the combo box its list as its one child)."""
    lists = [combo.getChildAtIndex(i) for i in range(combo.childCount)]
    chosen = [c.name for l in lists if l is not None for c in h.descendants(l)
              if c.getState().contains(h.pyatspi.STATE_SELECTED)]
    return chosen[0] if len(chosen) == 1 else chosen


def cyrillic(text):
    return any("\u0400" <= ch <= "\u04ff" for ch in text or "")


def page_of(obj):
    """The nearest named ancestor of a control below the wizard (its page)."""
    o = obj.parent
    while o is not None and o.getRoleName() not in ("dialog", "application"):
        if o.name and o.getRoleName() in ("filler", "panel"):
            return o.name
        o = o.parent
    return None


@case
def wizard_language_combo_speaks_its_value_and_keeps_the_focus(app):
    window = app.show("StartValsWizardForm")
    combo = app.wait_focus(lambda e: e.role == "combo box").source
    app.settle()
    check(combo_value(combo) == "Русский", "value %r" % combo_value(combo))
    # Down switches the wizard to English at once: the focus stays on the
    # combo box (no list of a hidden page takes it), whose value is heard.
    mark = app.mark()
    app.key("Down")
    app.settle()
    moves = [e for e in app.since(mark) if focus_event(e)]
    check(not moves, "the focus moved: %r" % moves)
    check(combo.name == "Language" and combo_value(combo) == "English",
          "heard %r, %r" % (combo.name, combo_value(combo)))
    # The hints came in the new language, and the screen reader was told.
    buttons = [o for o in h.descendants(window) if o.getRoleName() == "push button"]
    check(all(not cyrillic(b.description) for b in buttons),
          "hints %r" % [b.description for b in buttons])
    check(any(e.type.startswith("object:property-change:accessible-description") for e in app.since(mark)),
          "no hint change heard: %r" % app.since(mark))
    mark = app.mark()
    app.key("Up")
    app.settle()
    check(not [e for e in app.since(mark) if focus_event(e)], "the focus moved: %r" % app.since(mark))
    check(combo_value(combo) == "Русский", "value %r" % combo_value(combo))


@case
def wizard_next_speaks_the_new_page_and_the_column_list_its_checks(app):
    app.show("StartValsWizardForm")
    app.wait_focus(lambda e: e.role == "combo box")
    app.key("Down")
    app.settle()
    # Next names the page the focus enters, by its explanation.
    mark = app.mark()
    app.key("alt+n")
    e = app.wait_focus(lambda e: e.role != "combo box", since=mark)
    app.settle()
    page = page_of(app.focused(mark).source)
    check(page and page.startswith("The wizard helps you"), "page %r (focus %r)" % (page, e))
    app.command("do next 7")
    # The page turned to last (its check box) is heard before the mark.
    app.settle()
    mark = app.mark()
    app.key("alt+n")
    item = app.wait_focus(lambda e: e.role in ("list item", "table cell", "check box"), since=mark)
    app.settle()
    page = page_of(item.source)
    check(page and page.startswith("The columns of the detailed book list"), "page %r" % page)
    # Each column is a check box named by its caption alone.
    check(item.role == "check box" and not item.name.startswith("Row "), "column heard as %r" % item)
    # Space on a column is heard as its new state.
    was = item.source.getState().contains(h.pyatspi.STATE_CHECKED)
    mark = app.mark()
    app.key("space")
    changed = app.wait_event(lambda e: e.type.startswith("object:state-changed:checked"), since=mark)
    check(changed.detail1 == (0 if was else 1) and changed.name == item.name, "heard %r" % changed)
    mark = app.mark()
    app.key("space")
    changed = app.wait_event(lambda e: e.type.startswith("object:state-changed:checked"), since=mark)
    check(changed.detail1 == (1 if was else 0), "heard %r" % changed)


@case
def ftp_import_lists_the_new_books_as_rows_that_speak_their_book(app):
    # The window fetches the catalogue from a local FTP server when shown;
    # the show command answers once the list is there.
    window = app.show("frmFtpImport")
    app.settle()
    trees = [o for o in h.descendants(window) if o.getRoleName() == "tree"]
    check(len(trees) == 1 and trees[0].name.strip(), "list in\n" + h.dump(window))
    rows = [trees[0].queryTable().getAccessibleAt(r, 0).name for r in range(trees[0].queryTable().nRows)]
    check("Название,Война и мир,Автор,Толстой Л. Н.,Тематика,Роман,Размер,1\u00a0536," in rows, "rows %r" % rows)
    buttons = [o for o in h.descendants(window) if o.getRoleName() == "push button"]
    check(len(buttons) == 4 and all(b.name.strip() for b in buttons), "buttons %r" % [b.name for b in buttons])
    check(not unnamed_children(window), "unnamed objects in\n" + h.dump(window))


@case_with_tray_host
def order_tool_tray_menu_is_heard_as_it_opens(app):
    app.show("ZlvOrder.MainForm")
    app.command("do start")
    # The tool has no window of its own beside its icon.
    app.command("hide")
    x, y, width, height = app.wait_tray_icon()
    # A right click on the icon opens the menu, and its first command is
    # heard at once, each time it opens.
    for _ in range(2):
        mark = app.mark()
        app.click(x + width // 2, y + height // 2, button=3)
        item = app.wait_focus(lambda e: e.role == "menu item", since=mark)
        check(item.name == "Упорядочить содержимое флэш-карты (Alt-Shift-F9)", "heard %r" % item)
        app.settle()
        check(len([e for e in focus_moves(app, mark) if e[0] == "menu item"]) == 1, "heard %r" % focus_moves(app, mark))
        # Closed. (On the bare X server, with the tool's window hidden, the
        # menu at times closes by itself before the key comes.)
        app.key("Escape")
        app.wait_event(lambda e: e.type.startswith("object:state-changed:showing") and e.detail1 == 0
                       and e.role == "popup menu", since=mark)
        app.settle()


@case_with_tray_host
def recorder_tray_menu_and_list_menu_are_heard_in_turn(app):
    app.show("MainRecordForm")
    app.wait_focus(lambda e: e.role == "table cell")
    x, y, width, height = app.wait_tray_icon()
    app.settle()
    # The tray menu and the job list's context menu hold the same command:
    # each announces it as it opens, whichever opened before.
    for opener in ("Menu", "tray", "Menu", "tray"):
        mark = app.mark()
        if opener == "tray":
            app.click(x + width // 2, y + height // 2, button=3)
        else:
            app.key(opener)
        item = app.wait_focus(lambda e: e.role == "menu item", since=mark)
        check(item.name == "Завершить программу", "%s: %r" % (opener, item))
        app.key("Escape")
        # (The list's menu is gone once closed: its event has no source.)
        app.wait_event(lambda e: e.type.startswith("object:state-changed:showing") and e.detail1 == 0
                       and e.role in ("popup menu", None), since=mark)
        app.settle()
        if opener == "tray":
            # The list takes the keyboard again, as a click on the window does.
            app.command("restore")
            app.settle()


def main(argv):
    """Runs the cases of the file started as the program (and of no file it
    imports), or those of them named after the program's path."""
    global PROGRAM
    PROGRAM = os.path.abspath(argv[1])
    wanted = argv[2:]
    failed = []
    try:
        for f in CASES:
            if f.__module__ != "__main__":
                continue
            if wanted and f.__name__ not in wanted:
                continue
            app = None
            try:
                app = h.App(PROGRAM, window_manager=getattr(f, "window_manager", False),
                            tray_host=getattr(f, "tray_host", False))
                f(app)
                print("PASS", f.__name__, flush=True)
            except Exception:
                failed.append(f.__name__)
                print("FAIL", f.__name__, flush=True)
                traceback.print_exc()
                if app is not None:
                    print("events:", app.events[-40:], flush=True)
            finally:
                if app is not None:
                    app.close()
    finally:
        h.close_desktop()
    print("%d failed" % len(failed) if failed else "all passed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
