#!/usr/bin/python3
"""What a screen reader hears of the recorder: its result window, its job
window while it stays in the tray, its error boxes; and of the card windows
it shares with the main program.

Usage: ScreenReader_recorder_test.py WINDOW_PROGRAM [CASE ...]
The cases that need the built recorder (ZlvRecorder beside the window
program) start it on the test's private bus and X server, as the bus starts
it for the main program.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_harness as h  # noqa: E402
import ScreenReader_test as sr  # noqa: E402

RECORDER_BUS_NAME = "org.varnholt.ZlvRecorder"


def showing(e, shown):
    return e.type.startswith("object:state-changed:showing") and e.detail1 == (1 if shown else 0)


def program_of(e):
    try:
        return e.source.getApplication().name
    except Exception:
        return None


# ---- the built recorder on the test's bus ----

class Recorder:
    """The built ZlvRecorder, started as the bus starts it for a job call
    (its job window comes up once the call is answered), with every
    accessibility event of it kept as it comes: program, kind, role, name."""

    def __init__(self, app):
        self.app = app
        self.heard = []
        self._listener = self._hear
        for t in h.EVENT_TYPES:
            h.pyatspi.Registry.registerEventListener(self._listener, t)
        env = dict(app.desktop.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1", DBUS_STARTER_BUS_TYPE="session")
        env.pop("AT_SPI_BUS_ADDRESS", None)
        self.env = env
        program = os.path.join(os.path.dirname(sr.PROGRAM), "ZlvRecorder")
        self.proc = subprocess.Popen([program], env=env, start_new_session=True, preexec_fn=h._die_with_parent,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            app._wait(self._owns_name, h.START_TIMEOUT, "the recorder on the bus")
        except BaseException:
            self.close()
            raise

    def _hear(self, e):
        try:
            program = e.source.getApplication().name
            role, name = e.source.getRoleName(), e.source.name
        except Exception:
            program = role = name = None
        if program == "ZlvRecorder":
            self.heard.append((str(e.type), e.detail1, role, name))

    def _owns_name(self):
        r = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:" + RECORDER_BUS_NAME], env=self.env, capture_output=True, text=True,
                           timeout=h.STEP_TIMEOUT)
        return self.proc.poll() is None and "true" in r.stdout

    def call(self, method, *args):
        interface = "RecorderServer2" if method == "AddNewRecording2" else "RecorderServer"
        subprocess.run(["dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                        "--dest=" + RECORDER_BUS_NAME, "/RecorderServer",
                        "org.varnholt.ZlvRecorder.%s.%s" % (interface, method)] + list(args),
                       env=self.env, check=True, capture_output=True, timeout=h.STEP_TIMEOUT)

    def root(self):
        desktop = h.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == "ZlvRecorder":
                return a
        return None

    def windows(self, role):
        """The recorder's windows of that role on screen."""
        root = self.root()
        if root is None:
            return []
        found = []
        for i in range(root.childCount):
            w = root.getChildAtIndex(i)
            if w is not None and w.getRoleName() == role and w.getState().contains(h.pyatspi.STATE_SHOWING):
                found.append(w)
        return found

    def tray_icon(self):
        """The recorder's icon docked in the tray host (a small window)."""
        for w in self.app.desktop.windows("--classname", "ZlvRecorder"):
            g = self.app.desktop.geometry(w)
            if g is not None and g[2] <= 48 and g[3] <= 48:
                return g
        return None

    def log(self):
        path = os.path.join(self.env["XDG_STATE_HOME"], "Varnholt", "Zelvor", "ZlvRecorder.log")
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except OSError:
            return ""

    def close(self):
        try:
            for t in h.EVENT_TYPES:
                h.pyatspi.Registry.deregisterEventListener(self._listener, t)
        except Exception:
            pass
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=5)


def with_recorder(app, body):
    recorder = Recorder(app)
    try:
        body(recorder)
    finally:
        recorder.close()


# ---- the result window ----

@sr.case_with_window_manager
def result_window_comes_up_without_the_keyboard_and_reads_its_result(app):
    window = app.show("MainRecordForm")
    row = app.wait_focus(lambda e: e.role == "table cell")
    app.settle()
    mark = app.mark()
    app.command("do result 2 3")
    shown = app.wait_event(lambda e: showing(e, True) and e.role == "notification", since=mark)
    app.settle()
    # Named by what it is, and read out as it shows: the request and the
    # result.
    popup = shown.source
    sr.check(popup.name == "Результат записи", "window %r" % popup.name)
    sr.check(popup.description == "ИЗВЛЕКИТЕ СЪЕМНЫЙ НОСИТЕЛЬ. Слот 2: читатель Иванова, книг: 3, записано: 3",
             "description %r" % popup.description)
    # The keyboard stays where the librarian works.
    moves = [e for e in app.since(mark) if sr.focus_event(e) or e.type.startswith("window:activate")]
    sr.check(not moves, "the result window took the focus: %r" % moves)
    sr.check(row.source.getState().contains(h.pyatspi.STATE_FOCUSED), "the job row lost the focus")
    # A second result waits behind the first; Return closes the first and
    # reads out the second, Esc closes that one and the window.
    app.command("do result 3 1")
    app.command("do popup")
    app.wait_event(lambda e: e.type.startswith("window:activate") and e.role == "notification", since=mark)
    app.settle()
    mark = app.mark()
    app.key("Return")
    app.wait_event(lambda e: e.type.startswith("object:property-change:accessible-description")
                   and e.role == "notification", since=mark)
    sr.check(popup.description.endswith("Слот 3: читатель Иванова, книг: 1, записано: 1"),
             "description %r" % popup.description)
    mark = app.mark()
    app.key("Escape")
    app.wait_event(lambda e: showing(e, False) and e.role == "notification", since=mark)
    # The window the result came over is heard again.
    app.wait_focus(lambda e: e.role == "table cell", since=mark)
    sr.check(h.find(window, role="tree") is not None, "job window in\n" + h.dump(window))


# ---- the recorder's own windows ----

@sr.case_with_window_manager
def refused_jobs_are_one_box_that_counts_them(app):
    app.show("SelectUserForm")
    app.wait_focus(lambda e: e.role == "table cell")

    def body(recorder):
        # Twenty calls for a book of no library onto a card that is none:
        # each is refused, logged, and told in one box.
        for i in range(20):
            recorder.call("AddNewRecording2", "string:{11111111-1111-1111-1111-%012d}" % i, "string:/nowhere/",
                          "string:{00000000-0000-0000-0000-000000000000}", "string:/nowhere", "int32:1")
        app._wait(lambda: recorder.log().count("Could not add new recording") == 20, h.STEP_TIMEOUT,
                  "twenty refusals in the log")
        app._wait(lambda: recorder.windows("alert"), h.STEP_TIMEOUT, "the error box")
        app.settle()
        boxes = recorder.windows("alert")
        sr.check(len(boxes) == 1, "%d boxes stacked" % len(boxes))
        texts = [o.name for o in h.descendants(boxes[0]) if o.getRoleName() == "label"]
        # (In the language the recorder found in its settings.)
        sr.check(any(t.startswith("Invalid Drive Letter") and t.endswith((": 19 (see the log)",
                                                                          ": 19 (подробности в журнале)"))
                     for t in texts),
                 "the box says %r" % texts)
        # One key closes it: nothing of the twenty is left on screen.
        app.key("Return")
        app._wait(lambda: not recorder.windows("alert"), h.STEP_TIMEOUT, "the box to close")

    with_recorder(app, body)


def case_on_a_desktop(f):
    """A case under a window manager (which gives a new window the focus)
    beside a tray host, as on a librarian's desktop."""
    f.window_manager = True
    return sr.case_with_tray_host(f)


@case_on_a_desktop
def recorder_started_for_a_call_stays_silent_in_the_tray(app):
    app.show("SelectUserForm")
    app.wait_focus(lambda e: e.role == "table cell")
    app.settle()
    mark = app.mark()

    def body(recorder):
        # The main program asks for the busy slots; the recorder's job
        # window goes to the tray without a word.
        recorder.call("GetBusySlotNumbers")
        app._wait(lambda: recorder.tray_icon(), h.STEP_TIMEOUT, "the recorder's icon")
        app.settle()
        spoken = [e for e in recorder.heard if e[0].startswith(("object:state-changed:focused", "focus:",
                                                                "window:activate"))]
        sr.check(not spoken, "the hidden recorder spoke: %r" % spoken)
        moves = [e for e in app.since(mark) if sr.focus_event(e)]
        sr.check(not moves, "the focus moved: %r" % moves)

    with_recorder(app, body)


# ---- the card windows shared with the main program ----

class SilentServer:
    """A web server on this machine that takes connections and never
    answers: a download waits until it is cancelled."""

    def __init__(self):
        import socket
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.url = "http://127.0.0.1:%d/firmware.zip" % self.sock.getsockname()[1]

    def close(self):
        self.sock.close()


@sr.case_with_window_manager
def firmware_download_window_is_named_and_every_focus_has_a_name(app):
    app.show("ZLVMainForm")
    app.command("do fill")
    app.wait_focus(lambda e: e.role in ("table cell", "tree"))
    app.settle()
    server = SilentServer()
    try:
        mark = app.mark()
        app.command("do firmware " + server.url)
        cancel = app.wait_focus(lambda e: e.role == "push button", since=mark)
        app.settle()
        window = cancel.source.parent
        while window.getRoleName() not in ("dialog", "frame", "window"):
            window = window.parent
        sr.check(window.name == "Обновление прошивки", "window %r" % window.name)
        sr.check(cancel.name == "Отмена", "focus %r" % cancel)
        sr.check(not sr.nameless_focus(app.since(mark)), "unnamed focus: %r" % app.since(mark))
        # Esc cancels; the box that says so is heard, then the main window.
        mark = app.mark()
        app.key("Escape")
        ok = app.wait_focus(lambda e: e.role == "push button" and e.name in ("ОК", "OK"), since=mark,
                            timeout=20)
        app.settle()
        app.key("Return")
        app.wait_focus(lambda e: e.role in ("table cell", "tree"), since=mark)
        app.settle()
        sr.check(not sr.nameless_focus(app.since(mark)), "unnamed focus: %r" % app.since(mark))
        sr.check(ok is not None, "no box")
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(sr.main(sys.argv))
