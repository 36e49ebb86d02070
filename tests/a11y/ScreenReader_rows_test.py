#!/usr/bin/python3
"""What a screen reader hears of list rows, of the main window's pane
captions and of a menu command that is ticked: each told as it is now, in
either language.

Usage: ScreenReader_rows_test.py WINDOW_PROGRAM [CASE ...]
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ScreenReader_test as sr  # noqa: E402
import ScreenReader_importorder_test as order  # noqa: E402
import atspi_harness as h  # noqa: E402

ROWS = ("table cell", "tree item")


def well_parted(text):
    """A spoken row parted by single commas: no comma first, no empty part,
    no blank beside a comma, a comma at the end."""
    return (text and not text.startswith(",") and text.endswith(",") and ",," not in text
            and not re.search(r"\s,|,\s", text))


def kept_states(app, obj, first, since):
    """The states a screen reader keeps of obj: those it read when it first
    met obj (the set First), changed since then only by the state-changed
    events about obj (a screen reader's accessibility library keeps them so
    for every object but list rows)."""
    states = set(first)
    for e in app.since(since):
        if e.type.startswith("object:state-changed:") and e.source == obj:
            name = e.type.split(":")[2]
            (states.add if e.detail1 else states.discard)(name)
    return states


@sr.case
def reader_list_rows_are_parted_by_single_commas_in_both_languages(app):
    heard = {}
    for language, row in (("Русский", "Читатель,Фамилия,Иванова,код,17,Имя,Анна,Отчество,Сергеевна,"
                                      "Год рождения,1948,"),
                          ("English", "Reader,Surname,Иванова,code,17,Name,Анна,Patronymic,Сергеевна,"
                                      "Year of birth,1948,")):
        app.command("language " + language)
        mark = app.mark()
        app.show("SelectUserForm")
        heard[language] = app.wait_focus(lambda e: e.role in ROWS, since=mark).name
        sr.check(heard[language] == row and well_parted(heard[language]), "heard %r" % heard)


@sr.case
def import_rows_say_sizes_without_a_comma_inside_in_both_languages(app):
    app.show("MainImportForm")
    row = app.wait_focus(lambda e: e.role in ROWS and "Война и мир" in e.name)
    sr.check(well_parted(row.name) and ",Размер,1\u00a0000," in row.name, "heard %r" % row.name)
    # English groups thousands with a comma on screen: the spoken row keeps
    # its commas for the pauses between its parts.
    app.command("do language English")
    app.settle()
    mark = app.mark()
    app.key("Down")
    row = app.wait_focus(lambda e: e.role in ROWS and "Анна Каренина" in e.name, since=mark)
    sr.check(well_parted(row.name) and ",Size,2\u00a0000," in row.name, "heard %r" % row.name)


def to_bucket_caption(app):
    """Tabs to the bucket pane's caption; answers its focus event."""
    for _ in range(8):
        mark = app.mark()
        app.key("Tab")
        app.settle()
        e = app.focused(mark)
        if e is not None and e.name and e.name.startswith(("Корзина (", "Bucket (")):
            return e
    raise AssertionError("the bucket's caption was not reached")


def megabytes(text):
    found = re.search(r"(\d+[.,]\d\d) (МБ|MB|мегабайт|megabytes)", text)
    return found and found.group(1)


@sr.case
def main_window_pane_captions_are_heard_expanded_or_collapsed_in_both_languages(app):
    for language, point in (("Русский", ","), ("English", ".")):
        app.command("language " + language)
        window = app.show("ZLVMainForm")
        app.command("do fill")
        app.settle()
        caption = to_bucket_caption(app)
        first = {h.pyatspi.stateToString(s) for s in caption.source.getState().getStates()}
        # A caption that folds its pane: a button that is expanded, not a
        # check box that is checked.
        sr.check(caption.role == "push button" and {"expandable", "expanded"} <= first
                 and "checked" not in first, "%s: heard %r %r" % (language, caption, first))
        # Its size as the pane's list says it, with the language's decimal
        # separator.
        bucket = [o for o in h.descendants(window) if o.getRoleName() == "tree"
                  and o.name.startswith(("Корзина", "Bucket"))]
        sr.check(bucket and megabytes(caption.name) and megabytes(caption.name) == megabytes(bucket[0].name)
                 and point in megabytes(caption.name), "%s: %r, list %r" % (language, caption.name,
                                                                            [b.name for b in bucket]))
        # Space folds the pane and unfolds it: each time the caption tells
        # its new state, and no check of anything.
        mark = app.mark()
        for expanded in (0, 1):
            step = app.mark()
            app.key("space")
            app.wait_event(lambda e: e.type.startswith("object:state-changed:expanded") and e.source == caption.source
                           and e.detail1 == expanded, since=step)
            app.settle()
            kept = kept_states(app, caption.source, first, mark)
            sr.check(("expanded" in kept) == bool(expanded) and "expandable" in kept,
                     "%s: kept %r" % (language, kept))
            live = caption.source.getState()
            sr.check(live.contains(h.pyatspi.STATE_EXPANDED) == bool(expanded), "%s: state" % language)
        checks = [e for e in app.since(mark) if e.type.startswith("object:state-changed:checked")]
        moves = [e for e in app.since(mark) if sr.focus_event(e)]
        sr.check(checks == [] and moves == [], "%s: checks %r, moves %r" % (language, checks, moves))


@sr.case_with_tray_host
def order_tool_tray_menu_tells_the_check_mark_it_has_now_at_each_opening(app):
    app.show("ZlvOrder.MainForm")
    app.command("do start")
    app.command("hide")
    x, y, width, height = app.wait_tray_icon()
    item = order.autorun_item(app, x + width // 2, y + height // 2)
    # What a screen reader keeps of the command from its first opening on.
    met, first = item.source, order.states(item.source)
    since = app.mark()
    was = "checked" in first
    for _ in range(2):
        # Toggled with Return; the menu closes.
        mark = app.mark()
        app.key("Return")
        app.wait_event(lambda e: e.type.startswith("object:state-changed:showing") and e.detail1 == 0
                       and e.role in ("popup menu", None), since=mark)
        app.settle()
        # The very next opening tells the new state.
        item = order.autorun_item(app, x + width // 2, y + height // 2)
        app.settle()
        kept = kept_states(app, met, first, since) if item.source == met else order.states(item.source)
        live = order.states(item.source)
        sr.check(("checked" in kept) != was and ("checked" in live) != was,
                 "was %s; kept %r, now %r" % ("checked" if was else "not checked", kept, live))
        was = not was
        # Escape, and it is still so at the opening after.
        app.key("Escape")
        app.settle()
        item = order.autorun_item(app, x + width // 2, y + height // 2)
        app.settle()
        kept = kept_states(app, met, first, since) if item.source == met else order.states(item.source)
        sr.check(("checked" in kept) == was, "after Escape: kept %r" % kept)


if __name__ == "__main__":
    sys.exit(sr.main(sys.argv))
