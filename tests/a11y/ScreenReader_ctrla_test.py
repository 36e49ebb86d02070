#!/usr/bin/python3
"""What a screen reader hears when the record dialog moves books between its
two lists: the list the books went to and their row, each once, nothing of
the list they left, and every object told of has its role and name.

Usage: ScreenReader_ctrla_test.py WINDOW_PROGRAM [CASE ...]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_harness as h  # noqa: E402
import ScreenReader_test as sr  # noqa: E402

check = sr.check

BUCKET = "Книги для записи"
CARD = "Книги на карте"


def gained(events):
    """(role, name) of each object heard taking the focus."""
    return [(e.role, e.name or "") for e in events
            if e.type.startswith("object:state-changed:focused") and e.detail1 == 1]


@sr.case
def record_dialog_moving_books_is_heard_once_in_the_list_they_go_to(app):
    app.show("RecBucketForm")
    app.command("do fill")
    # The bucket list has the focus on its second book.
    app.wait_focus(lambda e: e.role == "table cell" and "Книга 2" in (e.name or ""))
    app.settle()
    # Each command leaves the focus on "Книга 2" in the list it went to:
    # one book, then all books, to the card and back.
    for key, to in (("ctrl+b", CARD), ("ctrl+r", BUCKET), ("ctrl+a", CARD), ("ctrl+s", BUCKET)):
        mark = app.mark()
        app.key(key)
        app.wait_focus(lambda e: e.role == "table cell" and "Книга 2" in (e.name or ""), since=mark)
        app.settle()
        heard = gained(app.since(mark))
        check(len(heard) == 2 and heard[0][0] == "tree" and heard[0][1].startswith(to)
              and heard[1][0] == "table cell" and "Книга 2" in heard[1][1],
              "%s: heard %r" % (key, heard))
        # The row that had the focus is asked after as it loses it, by then
        # out of its list; nor is any row that goes told of.
        check(not sr.nameless(app.since(mark)), "%s: nameless %r" % (key, sr.nameless(app.since(mark))))


if __name__ == "__main__":
    sys.exit(sr.main(sys.argv))
