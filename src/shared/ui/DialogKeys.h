#pragma once
// Return in the programs' dialogs. Qt makes a push button the dialog's
// default while it has the focus ("auto default") and leaves that default
// behind when the focus moves on: Return on a check box, a list or an editor
// then presses the button that last had the focus (a folder dialog opens, a
// wizard goes back) instead of the button the dialog was built with as its
// default (OK, Next, Finish). Inside a dialog embedded in another (a wizard
// in a form) Qt even clears the inner dialog's default on the way.
//
// Installed once on the application, this keeps the default where the dialog
// put it: no push button becomes the default by taking the focus, Return on
// a focused push button still presses that button, and Return anywhere else
// (outside a multi-line editor, which takes it as a line break) reaches the
// dialog, which presses its default button (Next, or Finish on a wizard's last
// page). A button built to ignore Return (auto default switched off by its
// window) keeps ignoring it.
//
// Ctrl+Tab (Ctrl+Shift+Tab back) in a dialog with pages turns to the next page
// in sight from wherever the focus is, and puts the focus on the page row,
// which names the page turned to.

class QApplication;

void InstallDialogReturnKey(QApplication& app);
