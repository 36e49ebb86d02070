#!/usr/bin/python3
# The main program's peers on a private bus, for its start check: a recorder
# that offers both of its interfaces and an import program that already runs
# (so the check starts none). Prints "ready" once both names are owned and
# ends when the bus goes.
import sys

from gi.repository import Gio, GLib

RECORDER_XML = """
<node>
  <interface name="org.varnholt.ZlvRecorder.RecorderServer">
    <method name="GetBusySlotNumbers"><arg type="ai" direction="out"/></method>
  </interface>
  <interface name="org.varnholt.ZlvRecorder.RecorderServer2">
    <method name="AddNewRecording2"/>
  </interface>
</node>
"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.set_exit_on_close(False)
for interface in Gio.DBusNodeInfo.new_for_xml(RECORDER_XML).interfaces:
    bus.register_object("/RecorderServer", interface, None, None, None)
for name in ("org.varnholt.ZlvRecorder", "org.varnholt.ZlvImport"):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (name, 4)), None, Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit("cannot own " + name)
print("ready", flush=True)
loop = GLib.MainLoop()
bus.connect("closed", lambda *args: loop.quit())
loop.run()
