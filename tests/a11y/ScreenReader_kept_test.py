#!/usr/bin/python3
"""A window closed a moment ago is kept, hidden, for the screen reader's
questions about what it heard last in it: every object of every window of
the program, the kept ones included, answers every question a screen reader
may ask (role, name, description, states, attributes, relations, value,
text, actions, table cells, selection), and the program runs on.

Usage: ScreenReader_kept_test.py WINDOW_PROGRAM [CASE ...]
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_harness as h  # noqa: E402
import ScreenReader_mainwin_test as mw  # noqa: E402
import ScreenReader_recorder_test as recorder  # noqa: E402
import ScreenReader_test as sr  # noqa: E402

check = sr.check

# Enough rows and columns of a list to meet the kept row and the headers;
# the rest of a long list asks nothing new.
TABLE_ROWS = 12
TABLE_COLUMNS = 8
# ZLV_TRACE=FILE writes every question asked to FILE, with the errors
# answered: the last one before "disconnected" ended the program.
TRACE = open(os.environ["ZLV_TRACE"], "w") if os.environ.get("ZLV_TRACE") else None


class Reader:
    """Reads every property of every object it is given and of all their
    children, asking the program each time (nothing from libatspi's cache),
    as a screen reader's review of a window does. Errors (an interface an
    object lacks, an object gone) are answers too; only the program must
    stay."""

    def __init__(self, app):
        from gi.repository import Atspi
        self.Atspi = Atspi
        self.app = app
        self.seen = set()
        self.objects = 0
        self.windows = []  # (role, name, showing) of the program's windows
        # The question the program gave no answer to in time: it hangs, and
        # nothing more is asked.
        self.hung = None
        # No property from the cache: every question goes to the program.
        try:
            app.root.set_cache_mask(Atspi.Cache.NONE)
        except Exception:
            pass

    def ask(self, f, *args):
        if TRACE:
            TRACE.write("%s %r\n" % (getattr(f, "__name__", f), args))
            TRACE.flush()
        if self.hung:
            return None
        try:
            return f(*args)
        except Exception as e:
            if TRACE:
                TRACE.write("  -> %s\n" % e)
            text = str(e).lower()
            if "timeout" in text or "timed out" in text or "noreply" in text:
                self.hung = "%s%r" % (getattr(f, "__name__", f), args)
            return None

    def read_all(self, extra=()):
        """The program's whole tree, hidden windows included, then the
        objects given (those a screen reader heard of and still holds). A
        window still in sight that an earlier reading of this program read
        whole is asked only for itself: what closed is in the others."""
        root = self.app.root
        read_before = self.app.__dict__.setdefault("windows_read_in_sight", set())
        self.read(root, 0, children=False)
        for i in range(self.ask(root.get_child_count) or 0):
            window = self.ask(root.get_child_at_index, i)
            if window is None:
                continue
            states = self.ask(lambda: window.get_state_set().get_states()) or []
            showing = self.Atspi.StateType.SHOWING in states
            self.windows.append((self.ask(window.get_role_name), self.ask(window.get_name), showing))
            path = self.ask(lambda: window.path)
            self.read(window, 1, children=not (showing and path in read_before))
            if showing:
                read_before.add(path)
        for obj in extra:
            self.read(obj, 0, children=False)

    def read(self, obj, depth, children=True):
        if obj is None or depth > 40 or self.hung or self.app.proc.poll() is not None:
            return
        key = self.ask(lambda: obj.path) or id(obj)
        if key in self.seen:
            return
        self.seen.add(key)
        self.objects += 1
        self.ask(obj.clear_cache)
        Atspi = self.Atspi
        a = self.ask
        for f in (obj.get_role_name, obj.get_name, obj.get_description, obj.get_attributes,
                  obj.get_index_in_parent, obj.get_parent, obj.get_accessible_id):
            a(f)
        a(lambda: obj.get_state_set().get_states())
        for relation in a(obj.get_relation_set) or []:
            a(relation.get_relation_type)
            for t in range(a(relation.get_n_targets) or 0):
                target = a(relation.get_target, t)
                if target is not None:
                    a(target.get_name)
        interfaces = set(a(obj.get_interfaces) or [])
        if "Component" in interfaces:
            a(obj.get_extents, Atspi.CoordType.SCREEN)
            a(obj.get_layer)
        if "Text" in interfaces:
            count = a(obj.get_character_count) or 0
            a(obj.get_text, 0, -1)
            a(obj.get_caret_offset)
            a(obj.get_default_attributes)
            # The first and last characters, and the end, where the caret
            # of a field typed into stands.
            for offset in sorted({0, max(count - 1, 0), count}):
                a(obj.get_text_attributes, offset)
                a(obj.get_character_at_offset, offset)
                a(obj.get_character_extents, offset, Atspi.CoordType.SCREEN)
                for granularity in (Atspi.TextGranularity.CHAR, Atspi.TextGranularity.WORD,
                                    Atspi.TextGranularity.SENTENCE, Atspi.TextGranularity.LINE,
                                    Atspi.TextGranularity.PARAGRAPH):
                    a(obj.get_string_at_offset, offset, granularity)
                for boundary in (Atspi.TextBoundaryType.CHAR, Atspi.TextBoundaryType.WORD_START,
                                 Atspi.TextBoundaryType.WORD_END, Atspi.TextBoundaryType.SENTENCE_START,
                                 Atspi.TextBoundaryType.LINE_START):
                    a(obj.get_text_at_offset, offset, boundary)
                    a(obj.get_text_before_offset, offset, boundary)
                    a(obj.get_text_after_offset, offset, boundary)
            for s in range(a(obj.get_n_selections) or 0):
                a(obj.get_selection, s)
        if "Value" in interfaces:
            for f in (obj.get_current_value, obj.get_minimum_value, obj.get_maximum_value,
                      obj.get_minimum_increment):
                a(f)
        if "Action" in interfaces:
            for i in range(a(obj.get_n_actions) or 0):
                for f in (obj.get_action_name, obj.get_action_description, obj.get_key_binding):
                    a(f, i)
        if "Image" in interfaces:
            a(obj.get_image_description)
            a(obj.get_image_size)
        if "Hypertext" in interfaces:
            a(obj.get_n_links)
        if "TableCell" in interfaces:
            for f in (obj.get_position, obj.get_row_column_span, obj.get_row_span, obj.get_column_span,
                      obj.get_row_header_cells, obj.get_column_header_cells, obj.get_table):
                a(f)
        cells = []
        if "Table" in interfaces:
            rows = min(a(obj.get_n_rows) or 0, TABLE_ROWS)
            columns = min(a(obj.get_n_columns) or 0, TABLE_COLUMNS)
            for f in (obj.get_caption, obj.get_summary, obj.get_n_selected_rows, obj.get_n_selected_columns,
                      obj.get_selected_rows, obj.get_selected_columns):
                a(f)
            for r in range(rows):
                a(obj.get_row_description, r)
                a(obj.get_row_header, r)
                a(obj.is_row_selected, r)
                for c in range(columns):
                    cells.append(a(obj.get_accessible_at, r, c))
                    index = a(obj.get_index_at, r, c)
                    if index is not None:
                        a(obj.get_row_at_index, index)
                        a(obj.get_column_at_index, index)
                    a(obj.is_selected, r, c)
                    a(obj.get_row_extent_at, r, c)
            for c in range(columns):
                a(obj.get_column_description, c)
                a(obj.get_column_header, c)
                a(obj.is_column_selected, c)
        children = a(obj.get_child_count) or 0
        if "Table" in interfaces:
            # The row and column of every child index: those of the first
            # rows and of the last one, and the index past the last child.
            width = max(a(obj.get_n_columns) or 0, 1)
            first = min(children, (TABLE_ROWS + 1) * width)
            for index in sorted(set(range(first)) | set(range(max(children - width, 0), children + 1))):
                a(obj.get_row_column_extents_at_index, index)
        if "Selection" in interfaces:
            for i in range(a(obj.get_n_selected_children) or 0):
                cells.append(a(obj.get_selected_child, i))
            for i in range(min(children, TABLE_ROWS * TABLE_COLUMNS)):
                a(obj.is_child_selected, i)
        if not children:
            return
        for cell in cells:
            self.read(cell, depth + 1)
        # A long list's rows after the first ones ask nothing new.
        for i in range(min(children, 400)):
            self.read(a(obj.get_child_at_index, i), depth + 1)


def heard_objects(app):
    """The objects the screen reader heard of so far, as it keeps them."""
    out = []
    for e in app.events:
        if e.source is not None and e.source not in out:
            out.append(e.source)
    return out


def read_everything(app, what):
    """Reads every object of the program's windows and every object heard
    of; the program must answer afterwards. Answers the program's windows
    as read: (role, name, showing)."""
    reader = Reader(app)
    started = time.monotonic()
    reader.read_all(heard_objects(app))
    print("%s: read %d objects in %.1f s; hidden windows %r"
          % (what, reader.objects, time.monotonic() - started, hidden_windows(reader.windows)), flush=True)
    # The program answers again.
    alive = False
    try:
        app.root.clear_cache()
        alive = app.root.get_name() == app.name and app.root.get_child_count() > 0
    except Exception:
        pass
    if reader.hung:
        raise AssertionError("%s: the program stopped answering at %s while a screen reader read its %d objects"
                             % (what, reader.hung, reader.objects))
    if not alive or app.proc.poll() is not None:
        try:
            code = app.proc.wait(timeout=h.STEP_TIMEOUT)
        except Exception:
            code = None
        raise AssertionError("%s: the program ended (exit %r) while a screen reader read its %d objects"
                             % (what, code, reader.objects))
    return reader.windows


def hidden_windows(windows):
    return [(role, name) for role, name, showing in windows if not showing]


def main_window_filled(app):
    window = app.show("ZLVMainForm")
    app.command("do fill")
    app.wait_focus(lambda e: e.role in ("table cell", "tree"))
    app.settle()
    return window


def into_dialog(app, window, keys, what, predicate=lambda e: True):
    """Keys that open a window over the main window; answers the focus
    heard in it."""
    mark = app.mark()
    app.key(*keys)
    e = app.wait_focus(lambda e: not mw.in_main_window(e, window) and predicate(e), since=mark)
    app.settle()
    check(e is not None, "%s: no focus in a new window" % what)
    return e


def back_to_main(app, window, keys):
    """Keys that close the window in front; answers once the main window
    has the focus again."""
    mark = app.mark()
    app.key(*keys)
    app.wait_focus(lambda e: mw.in_main_window(e, window), since=mark)
    app.settle()


def closed_and_read(app, what, closed):
    """Reads everything once the window titled Closed has closed; it must
    be among the windows read, hidden."""
    windows = read_everything(app, what)
    check(closed in [name for _, name in hidden_windows(windows)],
          "%s: the closed window %r is not among the program's windows: %r" % (what, closed, windows))


@sr.case_with_window_manager
def closed_book_card_answers_every_question_of_a_screen_reader(app):
    window = main_window_filled(app)
    # Twice: the second card closing lets the first one go.
    for turn in range(2):
        into_dialog(app, window, ["ctrl+e"], "Ctrl+E", lambda e: e.role in ("text", "combo box"))
        back_to_main(app, window, ["Escape"])
        closed_and_read(app, "book card, Esc (%d)" % turn, "Карточка книги")


@sr.case_with_window_manager
def closed_settings_window_answers_every_question_of_a_screen_reader(app):
    window = main_window_filled(app)
    into_dialog(app, window, ["ctrl+o"], "Ctrl+O", lambda e: e.role == "page tab list")
    # Each page shown once, so that each has made its controls.
    for _ in range(8):
        mark = app.mark()
        app.key("ctrl+Tab")
        app.wait_focus(lambda e: True, since=mark)
    app.settle()
    back_to_main(app, window, ["Escape"])
    closed_and_read(app, "settings, Esc", "Настройка")


@sr.case_with_window_manager
def closed_wizard_and_its_box_answer_every_question_of_a_screen_reader(app):
    window = main_window_filled(app)
    mark = app.mark()
    app.command("do wizard")
    app.wait_focus(lambda e: e.role == "combo box", since=mark)
    app.settle()
    app.command("do wizard last")
    app.settle()
    # Finish: the wizard closes; the box that says the import program is
    # restarted stands over the main window.
    mark = app.mark()
    app.key("Return")
    app.wait_focus(lambda e: e.role == "push button" and e.name == "ОК", since=mark)
    app.settle()
    closed_and_read(app, "wizard, Finish", "Мастер настройки")
    back_to_main(app, window, ["Return"])
    closed_and_read(app, "the wizard's box, OK", "Varnholt Zelvor")


@sr.case_with_window_manager
def closed_reader_windows_answer_every_question_of_a_screen_reader(app):
    window = main_window_filled(app)
    mw.add_reader(app)
    # The reader list, then the card of the reader chosen in it.
    mw.readers_menu(app, "Редактировать читателя")
    into_dialog(app, window, ["Return"], "Readers > Edit", lambda e: e.role == "table cell")
    mark = app.mark()
    app.key("Return")
    app.wait_focus(lambda e: not mw.in_main_window(e, window) and e.role == "text", since=mark)
    app.settle()
    closed_and_read(app, "reader list, Return", "Выбор читателя")
    back_to_main(app, window, ["Escape"])
    closed_and_read(app, "reader card, Esc", "Карточка читателя")
    # A new reader's card.
    mw.readers_menu(app, "Новый читатель")
    into_dialog(app, window, ["Return"], "Readers > New", lambda e: e.role == "text")
    back_to_main(app, window, ["Escape"])
    closed_and_read(app, "new reader's card, Esc", "Карточка читателя")


@sr.case_with_window_manager
def closed_reader_code_window_and_boxes_answer_every_question_of_a_screen_reader(app):
    window = main_window_filled(app)
    mw.add_reader(app)
    # Ctrl+K on a book in the bucket already: a box, closed with Return.
    into_dialog(app, window, ["ctrl+k"], "Ctrl+K", lambda e: e.role == "push button")
    back_to_main(app, window, ["Return"])
    closed_and_read(app, "box, OK", "Varnholt Zelvor")
    # Ctrl+R: the question about slots, then the reader's code window.
    into_dialog(app, window, ["ctrl+r"], "Ctrl+R", lambda e: e.role == "push button")
    into_dialog(app, window, ["Escape"], "Нет", lambda e: e.role == "combo box")
    closed_and_read(app, "slot question, No", "Varnholt Zelvor")
    app.type("17")
    app.settle()
    # The code taken: the window closes, and the next one asks on.
    into_dialog(app, window, ["Return"], "the reader's code")
    closed_and_read(app, "reader code window, Return", "Код читателя")
    for _ in range(4):
        if mw.in_main_window(app.focused(), window):
            break
        mark = app.mark()
        app.key("Escape")
        app.wait_focus(lambda e: True, since=mark)
        app.settle()
    check(mw.in_main_window(app.focused(), window), "the main window never came back: %r" % app.focused())


@sr.case_with_window_manager
def closed_download_window_answers_every_question_of_a_screen_reader(app):
    window = main_window_filled(app)
    server = recorder.SilentServer()
    try:
        mark = app.mark()
        app.command("do firmware " + server.url)
        app.wait_focus(lambda e: e.role == "push button", since=mark)
        app.settle()
        # Esc cancels: the box that says so stands over the main window.
        mark = app.mark()
        app.key("Escape")
        app.wait_focus(lambda e: e.role == "push button" and e.name in ("ОК", "OK"), since=mark, timeout=20)
        app.settle()
        closed_and_read(app, "download window, Esc", "Обновление прошивки")
        back_to_main(app, window, ["Return"])
        closed_and_read(app, "the download's box, OK", "Varnholt Zelvor")
    finally:
        server.close()


@sr.case
def rows_kept_after_they_left_their_list_answer_every_question_of_a_screen_reader(app):
    app.show("RecBucketForm")
    app.command("do fill")
    app.wait_focus(lambda e: e.role == "table cell" and "Книга 2" in (e.name or ""))
    app.settle()
    # Each command moves the focused book to the other list: the row it
    # left stays, hidden, for the screen reader's questions, until the next
    # one of its list takes its place (the rows heard before are asked too).
    for key in ("ctrl+b", "ctrl+r", "ctrl+a", "ctrl+s"):
        mark = app.mark()
        app.key(key)
        app.wait_focus(lambda e: e.role == "table cell" and "Книга 2" in (e.name or ""), since=mark)
        app.settle()
        if key in ("ctrl+r", "ctrl+s"):
            read_everything(app, key)


if __name__ == "__main__":
    sys.exit(sr.main(sys.argv))
