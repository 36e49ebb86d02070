#pragma once
// The order tool's two small windows: the wait window shown on top while a
// pass runs, and the tool's own about box.

#include <QDialog>

class AccStatusLabel;
class QLabel;
class TAccTntBitBtn;

// Shown without focus on top of everything during a pass; the pass keeps it
// painted through its progress calls. It cannot be closed by the librarian:
// it goes when the pass ends.
class TWaitDialogForm : public QDialog
{
    Q_OBJECT
public:
    explicit TWaitDialogForm(QWidget* parent = nullptr);

    // A status line: a screen reader says it as the window comes up, though
    // the window takes no focus.
    AccStatusLabel* lblWait;

    // Up and painted now, in front of the other windows.
    void ShowAndPaint();

protected:
    void reject() override {}
};

// The programs share another about window (TAboutForm of the core): this one
// lives in its own namespace so the two never meet at link time.
namespace order
{

class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* lblProgramName;
    QLabel* lblDescription;
    QLabel* lblVersion;
    TAccTntBitBtn* bnOK;

    // The version of this build as the box shows it: "%u.%u.%u.%u".
    static QString VersionText();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace order
