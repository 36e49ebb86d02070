#!/usr/bin/python3
"""What a screen reader hears in the settings window and the cards: the slot
page, the column lists, the language list, the pages turned with Ctrl+Tab,
the reader card and the book card, in both languages.

Usage: ScreenReader_settings_test.py WINDOW_PROGRAM [CASE ...]
(as ScreenReader_test.py, whose helpers it uses).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_harness as h  # noqa: E402
import ScreenReader_test as sr  # noqa: E402

check = sr.check
COLUMN_PAGES = ("Поля хранилища", "Колонки книг", "Экспорт в Excel")
ARROWS = {"Выше": "▲", "Ниже": "▼", "Move up": "▲", "Move down": "▼"}


def to_page(app, name, limit=8):
    """From the settings window's tab row (which has the focus) to the page's
    tab with the arrow keys."""
    for _ in range(limit):
        if app.focused() is not None and app.focused().role == "page tab" and app.focused().name == name:
            return
        mark = app.mark()
        app.key("Right")
        app.settle()
        e = app.focused(mark)
        if e is not None and e.name == name:
            return
    raise AssertionError("the page %r was not reached" % name)


def opened_settings(app):
    window = app.show("OptionsForm")
    app.wait_focus(lambda e: e.role == "page tab list")
    app.settle()
    return window


def state(obj, bit):
    return obj.getState().contains(bit)


@sr.case_with_window_manager
def settings_slot_assigned_with_a_card_is_heard_on_its_line(app):
    opened_settings(app)
    # The question to put the card in; OK with Return.
    sr.open_slot_question(app)
    mark = app.mark()
    app.key("Return")
    line = app.wait_focus(lambda e: e.role in ("list item", "table cell"), since=mark)
    app.settle()
    check(line.name == "Слот 1 назначен", "heard %r" % line)
    # As the box goes, the list and its line are heard, not the button the
    # window had the focus on.
    heard = sr.focus_moves(app, mark)
    check([r for r, _ in heard] == ["list", line.role] and heard[-1][1] == "Слот 1 назначен",
          "after OK: %r" % heard)
    # Cleared: the line says so at once.
    app.key("Tab")
    app.settle()
    clear = app.focused()
    if clear.name != "Очистить Слот":
        app.key("Tab")
        app.settle()
        clear = app.focused()
    check(clear.role == "push button" and clear.name == "Очистить Слот", "focus on %r" % clear)
    mark = app.mark()
    app.key("space")
    line = app.wait_focus(lambda e: e.role in ("list item", "table cell"), since=mark)
    check(line.name == "Слот 1 не назначен", "heard %r" % line)


@sr.case_with_window_manager
def wizard_slot_assigned_with_a_card_is_heard_on_its_line(app):
    window = app.show("StartValsWizardForm")
    app.wait_focus(lambda e: e.role == "combo box")
    app.settle()
    app.command("do next 4")
    app.settle()

    def shown(role):
        return [o for o in h.descendants(window) if o.getRoleName() == role
                and state(o, h.pyatspi.STATE_SHOWING)]
    boxes = shown("check box")
    check(len(boxes) == 1, "check boxes %r" % [b.name for b in boxes])
    if not state(boxes[0], h.pyatspi.STATE_CHECKED):
        boxes[0].queryComponent().grabFocus()
        app.wait_focus(lambda e: e.role == "check box")
        app.key("space")
        app.settle()
    assign = [b for b in shown("push button") if b.name.startswith("Назначить")]
    check(len(assign) == 1, "buttons %r" % [b.name for b in shown("push button")])
    mark = app.mark()
    assign[0].queryComponent().grabFocus()
    app.wait_focus(lambda e: e.role == "push button" and e.name == assign[0].name, since=mark)
    app.settle()
    mark = app.mark()
    app.key("space")
    app.wait_focus(lambda e: e.role == "push button" and e.name != assign[0].name, since=mark)
    app.settle()
    mark = app.mark()
    app.key("Return")
    line = app.wait_focus(lambda e: e.role in ("list item", "table cell"), since=mark)
    app.settle()
    heard = sr.focus_moves(app, mark)
    check(line.name == "Слот 1 назначен" and [r for r, _ in heard][-2:] == ["list", line.role]
          and heard[-1][1] == line.name and len(heard) == 2, "heard %r" % heard)


def column_lines(lst):
    return [lst.getChildAtIndex(i) for i in range(lst.childCount)]


@sr.case
def settings_column_lists_are_heard_as_check_boxes(app):
    window = opened_settings(app)
    # Every line of the three lists is a check box named by its caption,
    # ticked or not (a check box that is not ticked is heard "not checked";
    # Qt's bridge gives no object the separate checkable state).
    for page in COLUMN_PAGES:
        lst = h.find(window, role="list", name=page)
        check(lst is not None, "no list %r in\n%s" % (page, h.dump(window)))
        lines = column_lines(lst)
        check(lines, "no lines in %r" % page)
        for line in lines:
            check(line.getRoleName() == "check box", "%s: line %r is a %s" % (page, line.name, line.getRoleName()))
            check(line.name.strip() and not line.name.startswith("Строка"), "%s: line %r" % (page, line.name))
        check(any(not state(l, h.pyatspi.STATE_CHECKED) for l in lines)
              and any(state(l, h.pyatspi.STATE_CHECKED) for l in lines), "%s: ticks of %r" % (page, lines))
    # Into the first list: its line is heard as a check box; Space turns it
    # and is heard as the new state, which the line then has.
    to_page(app, COLUMN_PAGES[0])
    mark = app.mark()
    app.key("Tab")
    line = app.wait_focus(lambda e: e.role not in ("list", "page tab list", "page tab"), since=mark)
    app.settle()
    check(line.role == "check box" and not line.name.startswith("Строка"), "heard %r" % line)
    for _ in range(2):
        was = state(line.source, h.pyatspi.STATE_CHECKED)
        mark = app.mark()
        app.key("space")
        changed = app.wait_event(lambda e: e.type.startswith("object:state-changed:checked"), since=mark)
        check(changed.detail1 == (0 if was else 1) and changed.name == line.name, "heard %r" % changed)
        app.settle()
        check(line.source.getRoleName() == "check box" and state(line.source, h.pyatspi.STATE_CHECKED) != was,
              "state after Space")
    # A line moved down is heard under its new place: the line the focus
    # lands on has the moved caption.
    moved = line.name
    app.key("Tab")
    down = app.wait_focus(lambda e: e.role == "push button")
    app.settle()
    app.key("space")
    app.settle()
    # Back past "Move up" (offered now) to the list.
    for _ in range(3):
        mark = app.mark()
        app.key("shift+Tab")
        app.settle()
        back = app.focused(mark)
        if back is not None and back.role == "check box":
            break
    check(back.role == "check box" and back.name == moved and back.source.getIndexInParent() == 1,
          "after the move %r (%s)" % (back, down))
    first = back.source.parent.getChildAtIndex(0)
    check(first.name != moved and first.getRoleName() == "check box", "first line %r" % first.name)


def language_combo(app):
    to_page(app, "Язык")
    mark = app.mark()
    app.key("Tab")
    combo = app.wait_focus(lambda e: e.role == "combo box", since=mark)
    app.settle()
    return combo


@sr.case
def settings_language_list_speaks_its_language_and_the_new_one(app):
    opened_settings(app)
    combo = language_combo(app)
    check(combo.name.rstrip(":") == "Язык", "name %r" % combo.name)
    check(sr.combo_value(combo.source) == "Русский", "value %r" % sr.combo_value(combo.source))
    # Down: English at once; the list keeps the focus, its new name is told
    # (not the old one again) and English is heard as its value.
    mark = app.mark()
    app.key("Down")
    app.settle()
    check(not [e for e in app.since(mark) if sr.focus_event(e)], "the focus moved: %r" % app.since(mark))
    told = [e.any_data for e in app.since(mark)
            if e.type.startswith("object:property-change:accessible-name") and e.role == "combo box"
            and isinstance(e.any_data, str)]
    check(told and all(t.rstrip(":") == "Language" for t in told), "names told %r" % app.since(mark))
    check(combo.source.name.rstrip(":") == "Language" and sr.combo_value(combo.source) == "English",
          "heard %r, %r" % (combo.source.name, sr.combo_value(combo.source)))
    check(any(e.type.startswith("object:selection-changed") and e.role == "combo box" for e in app.since(mark)),
          "the new entry not told: %r" % app.since(mark))


def named_page(obj):
    """The page a control stands on, as a screen reader names it: its nearest
    named ancestor below the window."""
    o = obj.parent
    while o is not None and o.getRoleName() not in ("dialog", "frame", "application"):
        if o.name and o.getRoleName() in ("filler", "page tab"):
            return o.name
        o = o.parent
    return None


@sr.case
def settings_pages_are_named_and_their_controls_say_what_they_are(app):
    window = opened_settings(app)
    # Ctrl+Tab from a field: the page row, named by the page turned to; the
    # control Tab goes to from there stands on a page named as its tab.
    for keys, page in (("ctrl+Tab", "Читатели"), ("ctrl+Tab", "Слоты"), ("ctrl+Tab", "Разное"),
                       ("ctrl+shift+Tab", "Слоты")):
        mark = app.mark()
        app.key("Tab")
        app.wait_focus(lambda e: e.role != "page tab list", since=mark)
        app.settle()
        mark = app.mark()
        app.key(keys)
        row = app.wait_focus(lambda e: e.role == "page tab list", since=mark)
        check(row.name == page, "%s to %s: %r" % (keys, page, row))
        mark = app.mark()
        app.key("Tab")
        e = app.wait_focus(lambda e: e.role != "page tab list", since=mark)
        app.settle()
        check(named_page(e.source) == page, "%s to %s: %r on %r" % (keys, page, e, named_page(e.source)))
    check_descriptions(window, cyrillic=True)
    # In English, chosen in the window: the same, in English.
    mark = app.mark()
    app.key("ctrl+shift+Tab")
    app.wait_focus(lambda e: e.role == "page tab list", since=mark)
    app.settle()
    combo = language_combo(app)
    app.key("Down")
    app.settle()
    check(sr.combo_value(combo.source) == "English", "value %r" % sr.combo_value(combo.source))
    check_descriptions(window, cyrillic=False)
    pages = sorted({named_page(o) for o in h.descendants(window) if o.getRoleName() == "radio button"})
    check(None not in pages and "Miscellaneous" in pages, "radio buttons on %r" % pages)


@sr.case
def every_window_with_pages_names_each_page_as_its_tab(app):
    for name in ("OptionsForm", "StatisticsForm"):
        window = app.show(name)
        app.settle()
        tabs = [o.name for o in h.descendants(window) if o.getRoleName() == "page tab"]
        pages = [o.name for o in h.descendants(window) if o.getRoleName() == "filler" and o.name]
        check(tabs and all(t in pages for t in tabs), "%s: tabs %r, named pages %r" % (name, tabs, pages))


def check_descriptions(window, cyrillic):
    """No control says its name again as its description, and the buttons
    that move a column say what they do in the window's language."""
    controls = [o for o in h.descendants(window) if o.getRoleName() in ("radio button", "push button", "check box")]
    radios = [o for o in controls if o.getRoleName() == "radio button"]
    check(len(radios) >= 2, "radio buttons in\n" + h.dump(window))
    for o in controls:
        check(not o.description or o.description != o.name, "%s %r described as its name" % (o.getRoleName(), o.name))
    movers = [o for o in controls if o.name in ARROWS]
    check(len(movers) == 6, "move buttons %r" % [(o.name, o.description) for o in movers])
    for o in movers:
        check(o.description not in ARROWS.values() and o.description.strip()
              and sr.cyrillic(o.description) == cyrillic, "%r described as %r" % (o.name, o.description))


REQUIRED = {"Русский": "(обязательно для заполнения) ", "English": "(required field) "}


@sr.case
def reader_card_names_its_required_fields_as_such_in_both_languages(app):
    for language in ("Русский", "English"):
        app.command("language " + language)
        window = app.show("UserEditForm")
        app.settle()
        fields = [o for o in h.descendants(window) if o.getRoleName() == "text" and o.parent == window]
        check(len(fields) == 12, "fields in\n" + h.dump(window))
        names = [f.name for f in fields]
        marked = [n for n in names if n.startswith(REQUIRED[language])]
        check(marked == names[:5], "%s: required %r of %r" % (language, marked, names))
        check(all(sr.cyrillic(n) == (language == "Русский") for n in names), "%s: %r" % (language, names))
        # The first field has the focus: its mark is heard at once.
        first = app.focused()
        check(first is not None and first.name == names[0], "%s: focus %r" % (language, first))


@sr.case
def book_card_buttons_speak_the_chosen_language(app):
    for language in ("English", "Русский"):
        app.command("language " + language)
        window = app.show("LibraryEditForm")
        app.settle()
        buttons = [o for o in h.descendants(window) if o.getRoleName() == "push button"]
        names = [b.name for b in buttons]
        check(len(buttons) >= 3, "buttons %r" % names)
        check(all(sr.cyrillic(n) == (language == "Русский") for n in names if n.strip(". ")),
              "%s: buttons %r" % (language, names))


if __name__ == "__main__":
    sys.exit(sr.main(sys.argv))
