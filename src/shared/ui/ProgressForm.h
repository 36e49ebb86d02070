#pragma once
// The progress window of long operations (recording a bucket in-process,
// writing the bucket as an XML list): one bar for books, one for files, and a
// cancel button the operation polls. One window is created at start-up and
// reused by every operation.

#include <QDialog>

#include <atomic>

class QLabel;
class QProgressBar;
class TAccTntBitBtn;

class TFormProgress : public QDialog
{
    Q_OBJECT
public:
    explicit TFormProgress(QWidget* parent = nullptr);

    // The operation sets the bars' maxima and positions and the labels' texts
    // directly (from the GUI thread).
    QLabel* BooksLabel;
    QProgressBar* BooksProgress;
    QLabel* FilesLabel;
    QProgressBar* FilesProgress;
    TAccTntBitBtn* bnCancel;

    // Whether the window may be closed; false while it is shown for work.
    bool CanClose = true;
    // Set by the cancel button; safe to read from a worker thread.
    std::atomic<bool> Cancelled{false};

    // Ends the operation's showing: closing is allowed again and the window hides.
    void HideProgress();

    void bnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public Q_SLOTS:
    // Esc and the window manager's close end in here; both are refused while
    // the work runs.
    void reject() override;
};
