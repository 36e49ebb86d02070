#!/usr/bin/python3
"""What a screen reader hears from the about window of the help menu.

Usage: ScreenReader_help_test.py WINDOW_PROGRAM [CASE ...]
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ScreenReader_test as sr  # noqa: E402


@sr.case
def about_window_opens_on_its_button_and_return_closes_it(app):
    # The librarian opens the window and presses Return at once, as with any
    # box: the button is heard with the figures, and the window closes
    # (a link in the focus would open the web site instead).
    app.show("AboutForm")
    ok = app.wait_focus(lambda e: e.role == "push button").source
    sr.check(ok.name == "ОК", "the focus is on %r" % ok.name)
    figures = ok.description
    sr.check("Версия: " in figures and " КБ" in figures, "description %r" % figures)
    # The system as a person reads it: no kernel build text ("#1 SMP ...").
    sr.check("#" not in figures, "description %r" % figures)
    app.key("Return")
    # The window closes, and the program, which showed nothing else, ends.
    try:
        app.proc.wait(timeout=sr.h.STEP_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise AssertionError("Return left the window open")
    sr.check(app.proc.returncode == 0, "the program ended with %s" % app.proc.returncode)


if __name__ == "__main__":
    sys.exit(sr.main(sys.argv))
