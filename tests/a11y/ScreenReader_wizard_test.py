#!/usr/bin/python3
"""What a screen reader hears of the start-values wizard: Return walks it
page by page, each new page is heard through the focus, and a language
chosen renames what the screen reader has heard.

Usage: ScreenReader_wizard_test.py WINDOW_PROGRAM [CASE ...]
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ScreenReader_test as sr  # noqa: E402
import atspi_harness as h  # noqa: E402

check = sr.check


def press(app, key, until, what):
    """Presses a key and waits for the focus to land where `until` says;
    answers the focus event (the failure names where it landed)."""
    mark = app.mark()
    app.key(key)
    try:
        e = app.wait_focus(until, since=mark)
    except h.HarnessError:
        raise AssertionError("%s: the focus went to %r; events %r" % (what, app.focused(mark), app.since(mark)[-12:]))
    app.settle()
    return app.focused(mark)


def is_control(role, name):
    return lambda e: e.role == role and e.name == name


@sr.case
def wizard_return_on_a_control_goes_to_the_next_page_whatever_button_had_the_focus(app):
    app.show("StartValsWizardForm")
    app.wait_focus(lambda e: e.role == "combo box")
    app.settle()
    # The database folders page: its two folder buttons have had the focus
    # on the way to the check box.
    app.command("do next 5")
    app.wait_focus(lambda e: e.role == "text")
    app.settle()
    stops = sr.tab_stops(app, 4, lambda role, name: role == "check box")
    check([r for r, _ in stops] == ["push button", "text", "push button", "check box"], "stops %r" % stops)
    press(app, "Return", is_control("radio button", "Использовать LAME для кодирования"),
          "Return on %r" % stops[-1][1])
    # The back button has had the focus: Return on the page still goes on.
    stops = sr.tab_stops(app, 4, lambda role, name: role == "push button" and name == "< Назад")
    press(app, "shift+Tab", lambda e: e.role == "radio button", "shift+Tab from %r" % stops[-1][1])
    press(app, "Return", is_control("check box", "Записывать файл предпрослушивания"), "Return on the radio button")
    # On to the last page, then Return is Finish: the wizard closes.
    press(app, "Return", is_control("check box", "Запретить удаление книг"), "Return on the preview box")
    press(app, "Return", lambda e: e.role in ("check box", "list"), "Return on the delete lock")
    last = press(app, "Return", lambda e: e.role == "label", "Return on the column list")
    check(sr.page_of(last.source) and sr.cyrillic(last.name), "the last page %r" % last)
    # (The window program ends with its last window.)
    app.key("Return")
    end = time.monotonic() + h.STEP_TIMEOUT
    while app.proc.poll() is None and time.monotonic() < end:
        app.pump(0.05)
    check(app.proc.poll() == 0, "Return on the last page did not finish the wizard")


@sr.case
def wizard_new_page_takes_the_focus_on_its_first_enabled_control_or_its_explanation(app):
    window = app.show("StartValsWizardForm")
    app.wait_focus(lambda e: e.role == "combo box")
    app.command("do next 2")
    app.wait_focus(lambda e: e.role == "table cell")
    app.settle()
    # With one storage the default storage page has its check box and combo
    # box off: the page is heard by its explanation.
    mark = app.mark()
    app.command("do next")
    info = app.wait_focus(lambda e: e.role == "label", since=mark)
    app.settle()
    page = sr.page_of(info.source)
    check(page and info.name and info.name == page, "heard %r on the page %r" % (info, page))
    # The next page is heard on its first control, and Back on this one.
    mark = app.mark()
    app.command("do next")
    app.wait_focus(is_control("check box", "Записывать в несколько слотов"), since=mark)
    app.settle()
    stops = sr.tab_stops(app, 6, lambda role, name: name == "< Назад")
    check(stops[-1][1] == "< Назад", "stops %r" % stops)
    press(app, "space", lambda e: e.role == "label" and e.name == page, "Back")


def heard_objects(app, window):
    """Every object of the window a screen reader has met: its tree read
    whole, as a reader's review of the window does."""
    objects = [window] + h.descendants(window)
    for o in objects:
        app.kept_name(o)
    return objects


@sr.case
def wizard_language_chosen_renames_every_object_the_screen_reader_heard(app):
    window = app.show("StartValsWizardForm")
    app.wait_focus(lambda e: e.role == "combo box")
    app.settle()
    check(app.kept_name(window) == "Мастер настройки", "window %r" % app.kept_name(window))
    objects = heard_objects(app, window)
    check(any(sr.cyrillic(app.kept_name(o)) and o.getRoleName() in ("table cell", "list item") for o in objects),
          "no row heard in Russian")
    # Down chooses English; a screen reader running since the start hears
    # the window and everything in it renamed.
    app.key("Down")
    app.settle()
    check(app.kept_name(window) == "Setup wizard", "window kept as %r (is %r)" % (app.kept_name(window), window.name))
    combo = app.focused().source
    check(combo.name == "Language", "the focus %r" % app.focused())
    stale = kept_in_russian(app, objects, combo)
    check(not stale, "kept in Russian: %r" % stale)


def kept_in_russian(app, objects, combo):
    """The objects heard before English was chosen in the combo box whose
    name the screen reader still keeps in Russian, though it is English now
    (role, kept, now); the combo box's own list names languages."""
    stale = []
    for o in objects:
        try:
            if o == combo or combo in (o.parent, o.parent.parent):
                continue
            role, now = o.getRoleName(), o.name
        except Exception:
            continue  # gone with the change: a reader meets its successor anew
        if sr.cyrillic(app.kept_name(o)) and not sr.cyrillic(now):
            stale.append((role, app.kept_name(o), now))
    return stale


@sr.case
def settings_language_tried_renames_every_object_the_screen_reader_heard(app):
    window = app.show("OptionsForm")
    app.wait_focus(lambda e: e.role == "page tab list")
    app.settle()
    objects = heard_objects(app, window)
    # The language page, its list of languages, and Down: the window is
    # shown in English at once.
    app.key(*["Right"] * 7)
    app.settle()
    combo = press(app, "Tab", lambda e: e.role == "combo box", "Tab into the language page").source
    app.key("Down")
    app.settle()
    check(sr.combo_value(combo) == "English", "the language list %r" % sr.combo_value(combo))
    check(not sr.cyrillic(app.kept_name(window)), "window kept as %r (is %r)" % (app.kept_name(window), window.name))
    stale = kept_in_russian(app, objects, combo)
    check(not stale, "kept in Russian: %r" % stale)


if __name__ == "__main__":
    sys.exit(sr.main(sys.argv))
