"""A screen reader's view of a window of ours, for tests.

Starts a private X server (Xvfb), a private session bus with the
accessibility bus launcher, and a window program that speaks the harness's
line protocol (see A11yWindows.cpp); then reads the window's accessible tree
and records its events through libatspi (pyatspi), as Orca does, and types
keys through XTest (xdotool).

Every wait is bounded; whatever was started is stopped on close, also after a
failure. Run with /usr/bin/python3 (pyatspi is a Debian module).
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

START_TIMEOUT = 20.0  # seconds; a loaded 2-core machine starts Qt slowly
STEP_TIMEOUT = 10.0


class HarnessError(Exception):
    pass


def _die_with_parent():
    """Runs in each child before exec: the kernel stops it when this test
    process dies, also when a time-out kills it without a chance to clean up."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def _deadline(seconds):
    return time.monotonic() + seconds


def _read_line(pipe, deadline, what):
    """One line from a child's pipe, or HarnessError when none comes in time."""
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise HarnessError("no answer from %s in time (got %r)" % (what, line))
        ready, _, _ = select.select([pipe], [], [], left)
        if ready:
            chunk = os.read(pipe.fileno(), 1)
            if not chunk:
                raise HarnessError("%s ended (got %r)" % (what, line))
            line += chunk
    return line.decode("utf-8").rstrip("\n")


class Desktop:
    """Xvfb, a session bus and the accessibility bus for one test program."""

    def __init__(self):
        self._procs = []
        self._wm = None
        self._tray = None
        self.tmp = tempfile.mkdtemp(prefix="zlv-a11y-")
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _spawn(self, args, env, **kw):
        p = subprocess.Popen(args, env=env, start_new_session=True, preexec_fn=_die_with_parent, **kw)
        self._procs.append(p)
        return p

    def _start(self):
        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                            "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM", "XAUTHORITY")}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_STATE_HOME=os.path.join(home, ".local/state"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"))

        # The X server picks a free display and tells it on a pipe.
        rd, wr = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(wr), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-noreset"], env, pass_fds=(wr,),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wr)
        with os.fdopen(rd, "rb", buffering=0) as pipe:
            display = _read_line(pipe, _deadline(START_TIMEOUT), "Xvfb")
        env["DISPLAY"] = ":" + display.strip()

        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        env["DBUS_SESSION_BUS_ADDRESS"] = _read_line(bus.stdout, _deadline(START_TIMEOUT),
                                                     "dbus-daemon")
        launcher = "/usr/libexec/at-spi-bus-launcher"
        self._spawn([launcher, "--launch-immediately", "--a11y=1"], env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.a11y_address = self._a11y_address(env)
        self.env = env

    def _a11y_address(self, env):
        deadline = _deadline(START_TIMEOUT)
        while time.monotonic() < deadline:
            r = subprocess.run(["dbus-send", "--session", "--print-reply=literal",
                                "--reply-timeout=2000", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"], env=env, capture_output=True,
                               text=True, timeout=5)
            if r.returncode == 0 and r.stdout.strip():
                return r.stdout.strip()
            time.sleep(0.1)
        raise HarnessError("the accessibility bus did not start")

    def start_window_manager(self):
        """Starts a window manager on the X server (once; it stays until
        stop_window_manager) and answers when it manages the screen: it then
        activates windows and gives the focus back to the window a closed
        dialog came from, as a librarian's desktop does."""
        if self._wm is not None:
            return
        marker = "zlv-window-manager-ready"
        self._wm = self._spawn(["openbox", "--sm-disable", "--startup", "echo " + marker],
                               self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        deadline = _deadline(START_TIMEOUT)
        while _read_line(self._wm.stdout, deadline, "openbox") != marker:
            pass

    def start_tray_host(self):
        """Starts a tray host (a notification area) in the screen's top left
        corner, once; it stays until stop_tray_host."""
        if self._tray is not None:
            return
        self._tray = self._spawn(["trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                                  "--width", "96", "--heighttype", "pixel", "--height", "32",
                                  "--SetDockType", "false", "--SetPartialStrut", "false"],
                                 self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = _deadline(START_TIMEOUT)
        while not self.windows("--classname", "trayer"):
            if time.monotonic() > deadline:
                raise HarnessError("the tray host did not start")
            if self._tray.poll() is not None:
                raise HarnessError("the tray host ended with %s" % self._tray.returncode)
            time.sleep(0.05)

    def windows(self, *search):
        """The X windows xdotool's search finds (its arguments), as ids."""
        r = subprocess.run(["xdotool", "search"] + list(search), env=self.env, capture_output=True,
                           text=True, timeout=STEP_TIMEOUT)
        return r.stdout.split()

    def geometry(self, window):
        """A window's (x, y, width, height) on the screen."""
        r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                           capture_output=True, text=True, timeout=STEP_TIMEOUT)
        values = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
        try:
            return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        except (KeyError, ValueError):
            return None

    def stop_window_manager(self):
        if self._wm is None:
            return
        self._stop(self._wm)
        self._procs.remove(self._wm)
        self._wm = None

    def stop_tray_host(self):
        if self._tray is None:
            return
        self._stop(self._tray)
        self._procs.remove(self._tray)
        self._tray = None

    def _stop(self, p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait(timeout=5)

    def close(self):
        for p in reversed(self._procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in reversed(self._procs):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait(timeout=5)
        self._procs.clear()
        self._wm = None
        self._tray = None
        shutil.rmtree(self.tmp, ignore_errors=True)


_desktop = None
pyatspi = None
GLib = None


def open_desktop():
    """The one desktop of this test process. libatspi connects once, at import,
    to the accessibility bus it finds in the environment, so the bus comes
    first and pyatspi after it."""
    global _desktop, pyatspi, GLib
    if _desktop is None:
        _desktop = Desktop()
        os.environ["AT_SPI_BUS_ADDRESS"] = _desktop.a11y_address
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = _desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = _desktop.env["DISPLAY"]
        import pyatspi as _pyatspi  # noqa: E402  (needs the bus above)
        from gi.repository import GLib as _GLib
        pyatspi, GLib = _pyatspi, _GLib
    return _desktop


def close_desktop():
    global _desktop
    if _desktop is not None:
        _desktop.close()
        _desktop = None


class Event:
    def __init__(self, e):
        self.type = str(e.type)
        self.detail1 = e.detail1
        self.detail2 = e.detail2
        try:
            self.any_data = e.any_data if isinstance(e.any_data, (str, int)) else None
        except Exception:
            self.any_data = None
        src = e.source
        self.source = src
        try:
            self.name = src.name
            self.role = src.getRoleName()
        except Exception:
            self.name, self.role = None, None

    def __repr__(self):
        return "%s(%s %r, %r, %r)" % (self.type, self.role, self.name, self.detail1, self.any_data)


EVENT_TYPES = ("focus:", "object:state-changed:focused", "object:state-changed:selected",
               "object:state-changed:checked", "object:state-changed:expanded",
               "object:state-changed:enabled",
               "object:property-change:accessible-name",
               "object:property-change:accessible-description",
               "object:property-change:accessible-value", "object:value-changed",
               "object:text-changed", "object:text-caret-moved", "object:selection-changed",
               "object:active-descendant-changed", "object:children-changed",
               "object:state-changed:showing", "window:activate")


class KeptNames:
    """The names a screen reader keeps: the name an object had when it was
    first heard (as an event's source, or read when met), changed only by a
    property-change:accessible-name event about that object. A program that
    relabels an object without telling leaves the old name here, as it does
    in a screen reader running since before the change."""

    def __init__(self):
        self._names = {}

    def hear(self, event):
        """Takes an Event (or any object with type, source and name)."""
        source = getattr(event, "source", None)
        if source is None:
            return
        try:
            if event.type.startswith("object:property-change:accessible-name"):
                data = getattr(event, "any_data", None)
                self._names[source] = data if isinstance(data, str) and data else event.name
            elif source not in self._names:
                self._names[source] = event.name
        except TypeError:
            pass  # an object that cannot be told apart from others

    def name(self, obj):
        """The name kept for obj; an object not heard yet is read now."""
        try:
            if obj not in self._names:
                self._names[obj] = obj.name
            return self._names[obj]
        except TypeError:
            return obj.name


class App:
    """One window program on the desktop, seen through the accessibility bus."""

    def __init__(self, program, timeout=START_TIMEOUT, window_manager=False, tray_host=False):
        """With window_manager the program runs under a window manager, with
        tray_host beside a tray host; each is stopped again when the program
        closes."""
        self.desktop = open_desktop()
        self._window_manager = window_manager
        self._tray_host = tray_host
        try:
            if window_manager:
                self.desktop.start_window_manager()
            if tray_host:
                self.desktop.start_tray_host()
            env = dict(self.desktop.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       QT_ACCESSIBILITY="1")
            env.pop("AT_SPI_BUS_ADDRESS", None)
            self.name = os.path.basename(program)
            self.events = []
            self.kept = KeptNames()
            # The listener runs before the program starts, as a screen
            # reader's does: it hears the program's first window come up.
            self._listener = self._hear
            for t in EVENT_TYPES:
                pyatspi.Registry.registerEventListener(self._listener, t)
            self.proc = subprocess.Popen([program], env=env, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=None, start_new_session=True,
                                         preexec_fn=_die_with_parent)
        except BaseException:
            # What was started for this program alone does not outlive it.
            self._deregister()
            self._stop_helpers()
            raise
        try:
            line = _read_line(self.proc.stdout, _deadline(timeout), self.name)
            if line != "ready":
                raise HarnessError("unexpected first line %r" % line)
            self.root = self._wait(lambda: self._find_app(), timeout, "the program on the bus")
        except BaseException:
            self.close()
            raise

    def _hear(self, e):
        event = Event(e)
        self.events.append(event)
        self.kept.hear(event)

    def kept_name(self, obj):
        """The name a screen reader running since the program's start keeps
        for obj (see KeptNames)."""
        return self.kept.name(obj)

    def _deregister(self):
        try:
            for t in EVENT_TYPES:
                pyatspi.Registry.deregisterEventListener(self._listener, t)
        except Exception:
            pass

    def _find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == self.name:
                return a
        return None

    # ---- the line protocol ----
    def command(self, line, timeout=STEP_TIMEOUT):
        self.proc.stdin.write((line + "\n").encode("utf-8"))
        self.proc.stdin.flush()
        answer = _read_line(self.proc.stdout, _deadline(timeout), self.name)
        if answer != "ok " + line:
            raise HarnessError("%s: %s" % (line, answer))
        self.pump(0.05)

    def show(self, window, timeout=START_TIMEOUT):
        """Shows a window by its object name; answers its accessible object."""
        self.command("show " + window, timeout)
        return self._wait(lambda: self.root.childCount > 0 and self.root.getChildAtIndex(0),
                          timeout, "the window " + window)

    # ---- events ----
    def pump(self, seconds):
        """Turns the event loop for a while, collecting events."""
        context = GLib.MainContext.default()
        end = _deadline(seconds)
        while time.monotonic() < end:
            if not context.iteration(False):
                time.sleep(0.01)

    def settle(self, quiet=0.4, limit=3 * STEP_TIMEOUT):
        """Collects events until none came for `quiet` seconds. The limit only
        catches a program that never falls silent: on a loaded machine the
        events of one key can take many seconds to come through."""
        end = _deadline(limit)
        while time.monotonic() < end:
            count = len(self.events)
            self.pump(quiet)
            if len(self.events) == count:
                return
        raise HarnessError("events did not stop within %s s" % limit)

    def mark(self):
        return len(self.events)

    def since(self, mark):
        return self.events[mark:]

    def wait_event(self, predicate, timeout=STEP_TIMEOUT, since=0):
        def found():
            for e in self.events[since:]:
                if predicate(e):
                    return e
            return None
        return self._wait(found, timeout, "an event")

    def wait_until(self, get, what, timeout=STEP_TIMEOUT):
        """Waits, turning the event loop, until get() answers something."""
        return self._wait(get, timeout, what)

    def _wait(self, get, timeout, what):
        end = _deadline(timeout)
        while True:
            try:
                value = get()
            except Exception:
                value = None
            if value:
                return value
            if time.monotonic() > end:
                raise HarnessError("timed out waiting for " + what)
            if self.proc.poll() is not None:
                raise HarnessError("%s ended with %s" % (self.name, self.proc.returncode))
            self.pump(0.05)

    # ---- keys ----
    def key(self, *keys):
        """Types keys (xdotool names: Tab, shift+Tab, Down, Return, alt+Down)."""
        subprocess.run(["xdotool", "key", "--delay", "30"] + list(keys), env=self.desktop.env,
                       check=True, timeout=STEP_TIMEOUT)

    def action(self, obj, name):
        """Carries out an object's AT-SPI action by name ("Press", "Toggle",
        "ShowMenu"), as a screen reader's commands do."""
        actions = obj.queryAction()
        names = [actions.getName(i) for i in range(actions.nActions)]
        if name not in names:
            raise HarnessError("%s %r has no action %r (has %r)" % (obj.getRoleName(), obj.name, name, names))
        actions.doAction(names.index(name))
        self.pump(0.05)

    def tray_icons(self):
        """The program's icons docked in the tray host: its small windows."""
        icons = []
        for w in self.desktop.windows("--classname", self.name):
            g = self.desktop.geometry(w)
            if g is not None and g[2] <= 48 and g[3] <= 48:
                icons.append(g)
        return icons

    def wait_tray_icon(self, timeout=STEP_TIMEOUT):
        """The (x, y, width, height) of the program's first icon in the tray,
        once it has docked there."""
        return self._wait(lambda: self.tray_icons() and self.tray_icons()[0], timeout, "the icon in the tray")

    def click(self, x, y, button=1):
        """Moves the pointer to the screen point and clicks the button there."""
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)],
                       env=self.desktop.env, check=True, timeout=STEP_TIMEOUT)
        self.pump(0.05)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "30", text], env=self.desktop.env,
                       check=True, timeout=STEP_TIMEOUT)

    # ---- the focus, as a screen reader follows it ----
    def focused(self, since=0):
        """The object the last focus event (since the mark) named, if any."""
        for e in reversed(self.events[since:]):
            if e.type.startswith("object:state-changed:focused") and e.detail1 == 1:
                return e
        return None

    def wait_focus(self, predicate, timeout=STEP_TIMEOUT, since=0):
        """Waits until the focus (the last focus event) is on an object the
        predicate accepts; answers that event."""
        def get():
            e = self.focused(since)
            return e if e is not None and predicate(e) else None
        return self._wait(get, timeout, "the focus")

    def close(self):
        self._deregister()
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.flush()
                self.proc.wait(timeout=5)
            except Exception:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(timeout=5)
        self._stop_helpers()

    def _stop_helpers(self):
        if self._window_manager:
            self.desktop.stop_window_manager()
        if self._tray_host:
            self.desktop.stop_tray_host()


def descendants(o):
    out = []
    for i in range(o.childCount):
        c = o.getChildAtIndex(i)
        if c is not None:
            out.append(c)
            out.extend(descendants(c))
    return out


def find(o, role=None, name=None, predicate=None):
    """The first object under o (o included) with the role name and name given."""
    for c in [o] + descendants(o):
        if role is not None and c.getRoleName() != role:
            continue
        if name is not None and c.name != name:
            continue
        if predicate is not None and not predicate(c):
            continue
        return c
    return None


def dump(o, depth=0):
    lines = ["%s%s %r" % ("  " * depth, o.getRoleName(), o.name)]
    for i in range(o.childCount):
        c = o.getChildAtIndex(i)
        if c is not None:
            lines.extend(dump(c, depth + 1))
    return lines if depth else "\n".join(lines)
