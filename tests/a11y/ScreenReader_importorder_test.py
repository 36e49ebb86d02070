#!/usr/bin/python3
"""What a screen reader hears from the import window and the order tool.

Usage: ScreenReader_importorder_test.py WINDOW_PROGRAM [CASE ...]
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ScreenReader_test as sr  # noqa: E402
import atspi_harness as h  # noqa: E402
import pyatspi  # noqa: E402


def states(obj):
    """The state names of an object as the bridge gives them."""
    s = obj.getState()
    return {pyatspi.stateToString(x) for x in s.getStates()}


def heard_check(e):
    """What a screen reader says of a command that can be ticked: its
    caption and "checked" or "not checked"; None for a plain command."""
    names = states(e.source)
    if e.role not in ("check box", "check menu item") and "checkable" not in names:
        return None
    return "checked" if "checked" in names else "not checked"


def autorun_item(app, x, y):
    """Opens the tray menu with a right click on the icon at (x, y) and goes
    Down to "start at log-in"; answers its focus event. (On the bare X
    server, with the tool's window hidden, the menu at times closes by
    itself before the key comes: it is opened again.)"""
    for attempt in range(3):
        mark = app.mark()
        app.click(x, y, button=3)
        app.wait_focus(lambda e: e.role is not None and e.name.startswith("Упорядочить"), since=mark)
        app.settle()
        app.key("Down")
        try:
            return app.wait_focus(lambda e: e.name == "Запускать при входе в систему", since=mark,
                                  timeout=5)
        except h.HarnessError:
            closed = [e for e in app.since(mark) if e.type.startswith("object:state-changed:showing")
                      and e.detail1 == 0 and e.role in ("popup menu", None)]
            if not closed or attempt == 2:
                raise
            app.settle()


@sr.case_with_tray_host
def order_tool_tray_menu_says_whether_it_starts_at_log_in(app):
    app.show("ZlvOrder.MainForm")
    app.command("do start")
    app.command("hide")
    x, y, width, height = app.wait_tray_icon()
    heard = []
    # Heard as it is, toggled with Return, and heard as it is now.
    for toggle in (True, False):
        item = autorun_item(app, x + width // 2, y + height // 2)
        mark = app.mark()
        heard.append(heard_check(item))
        if toggle:
            app.key("Return")
            app.wait_event(lambda e: e.type.startswith("object:state-changed:showing") and e.detail1 == 0
                           and e.role in ("popup menu", None), since=mark)
            app.settle()
        else:
            app.key("Escape")
    sr.check(heard[0] in ("checked", "not checked") and heard[1] in ("checked", "not checked")
             and heard[0] != heard[1], "heard %r" % heard)


def row_events(events):
    return [e for e in events if sr.focus_event(e) and e.role in ("table cell", "tree item")]


@sr.case_with_window_manager
def import_window_turns_to_the_second_book_once_its_card_is_confirmed(app):
    app.show("MainImportForm")
    app.wait_focus(lambda e: e.role in ("table cell", "tree item") and "Война и мир" in e.name)
    # The first book is imported; the focus follows it to its finished row.
    app.command("do finish {A}")
    app.wait_focus(lambda e: e.role in ("table cell", "tree item") and e.name.startswith("Группа Завершённые"))
    app.settle()
    # The next book: its card comes up over the window and is confirmed.
    for guid, title in (("{D}", "Палата номер шесть"), ("{E}", "Дама с собачкой")):
        mark = app.mark()
        app.command("do queue %s %s" % (guid, title))
        app.wait_focus(lambda e: e.role == "push button" and e.name == "OK", since=mark)
        app.settle()
        mark = app.mark()
        app.key("Return")
        app.wait_focus(lambda e: e.role in ("table cell", "tree item") and title in e.name, since=mark)
        app.settle()
        # Heard once: the new task, and no finished row on the way.
        rows = row_events(app.since(mark))
        sr.check(len(rows) == 1 and rows[0].name.startswith("Группа Задания,") and title in rows[0].name,
                 "heard %r" % rows)


@sr.case_with_window_manager
def order_tool_wait_window_comes_up_by_one_name_in_either_language_without_a_tray(app):
    app.show("ZlvOrder.MainForm")
    # No tray host: the tool's window stands in for its icon, minimized.
    app.command("do start")
    app.settle()
    shown = {}
    for language, wait in (("Русский", "Пожалуйста подождите. Идет обработка"),
                           ("English", "Please wait. Processing")):
        app.command("do language " + language)
        app.settle()
        mark = app.mark()
        app.command("do pass")
        # The wait window comes up and says what it is doing.
        app.wait_event(lambda e: e.role == "status bar" and e.name == wait
                       and e.type.startswith(("object:property-change:accessible-name",
                                              "object:state-changed:showing")), since=mark)
        app.settle()
        shown[language] = [e.name for e in app.since(mark) if e.type.startswith("object:state-changed:showing")
                           and e.detail1 == 1 and e.role in ("dialog", "frame")]
        app.command("do endpass")
        app.settle()
    sr.check(shown["Русский"] == shown["English"] == ["Zelvor Order"], "windows shown %r" % shown)

def status_said(app, text, mark):
    """Waits until the status line says Text (as a screen reader hears a
    status bar: by its name, as it changes)."""
    return app.wait_event(lambda e: e.role == "status bar" and e.name == text
                          and e.type.startswith("object:property-change:accessible-name"), since=mark)


@sr.case
def import_window_says_a_pause_for_room_in_its_status_line_at_each_start_without_a_tray(app):
    window = app.show("MainImportForm")
    app.wait_focus(lambda e: e.role in ("table cell", "tree item") and "Война и мир" in e.name)
    app.command("do finish {A}")
    app.settle()
    # No tray host: the window says that the import waits for room.
    paused = "Импорт приостановлен: в хранилище /srv/books/ заканчивается свободное место. " \
             "Он продолжится, когда место освободится."
    mark = app.mark()
    app.command("do pause /srv/books/")
    status_said(app, paused, mark)
    app.settle()
    # Start, and the run pauses again: said again.
    start = h.find(window, role="push button", name="Старт")
    sr.check(start is not None, "no Start in\n" + h.dump(window))
    mark = app.mark()
    app.action(start, "Press")
    app.settle()
    app.command("do pause /srv/books/")
    status_said(app, paused, mark)
    app.settle()
    # In the language chosen meanwhile.
    app.command("do language English")
    app.settle()
    mark = app.mark()
    app.command("do pause /srv/books/")
    status_said(app, "The import is paused: the storage /srv/books/ is running out of free space. "
                "It goes on when there is room.", mark)


def tool_on_the_bus():
    desktop = pyatspi.Registry.getDesktop(0)
    return any(a is not None and a.name == "ZlvOrder" and a.childCount > 0
               for a in (desktop.getChildAtIndex(i) for i in range(desktop.childCount)))


def map_state(app, window):
    r = subprocess.run(["xwininfo", "-id", window], env=app.desktop.env, capture_output=True, text=True,
                       timeout=h.STEP_TIMEOUT)
    return r.stdout.split("Map State:")[1].split()[0] if "Map State:" in r.stdout else None


@sr.case_with_window_manager
def order_tool_starts_minimized_in_either_language_without_a_tray(app):
    """The built tool, started as at log-in on a desktop without a tray
    host: its window goes to the task bar (minimized), in either language."""
    tool = os.path.join(os.path.dirname(sr.PROGRAM), "ZlvOrder")
    sources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "locals.ini")
    with open(sources, encoding="utf-8") as f:
        language_file = f.read()
    states = {}
    for language in ("Русский", "English"):
        home = tempfile.mkdtemp(prefix="zlv-order-", dir=app.desktop.tmp)
        env = dict(app.desktop.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_STATE_HOME=os.path.join(home, "state"))
        env.pop("AT_SPI_BUS_ADDRESS", None)
        folder = os.path.join(env["XDG_CONFIG_HOME"], "Varnholt", "Zelvor")
        os.makedirs(folder)
        with open(os.path.join(folder, "locals.ini"), "w", encoding="utf-8") as f:
            f.write(language_file.replace("Default=Русский", "Default=" + language, 1))
        tool_process = subprocess.Popen([tool], env=env, start_new_session=True)
        try:
            def windows():
                return app.desktop.windows("--pid", str(tool_process.pid), "--name", "^Zelvor Order$")
            # Its window is there, and the tool and the window manager are
            # done with it.
            app._wait(lambda: windows() and tool_on_the_bus(), h.START_TIMEOUT, "the order tool's window")
            app.settle()
            states[language] = [map_state(app, w) for w in windows()]
        finally:
            tool_process.terminate()
            tool_process.wait(timeout=h.STEP_TIMEOUT)
    sr.check(states["Русский"] == states["English"] == ["IsUnMapped"], "the window in each language: %r" % states)


if __name__ == "__main__":
    sys.exit(sr.main(sys.argv))
