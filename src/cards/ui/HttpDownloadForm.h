#pragma once
// The small window of a download: a status line, a bar and Cancel. While it
// is up the program's other windows are disabled, so no other command starts
// meanwhile; the transfer itself runs in a worker thread (HttpDownload) and
// the window follows it through queued signals, so Cancel is answered at
// once.

#include <QDialog>

#include <atomic>

class AccProgressBar;
class AccStatusLabel;
class TAccTntBitBtn;

class THttpDownloadForm : public QDialog
{
    Q_OBJECT
public:
    explicit THttpDownloadForm(QWidget* parent = nullptr);

    AccStatusLabel* StatusLabel;
    AccProgressBar* DownloadProgressBar;
    TAccTntBitBtn* CancelButton;
    // Set by Cancel; the worker reads it.
    std::atomic<bool> Cancelled{false};

    // Downloads Url into FileName with the window shown under Caption;
    // returns when the file is complete and raises on every failure (a cancel
    // raises "Download terminated by user!"). FileName is only replaced by a
    // complete file. Main thread only.
    void DownloadFile(const QString& caption, const QString& url, const QString& fileName);

    void CancelButtonClick();
    // What the window shows of the worker's reports.
    void ShowConnecting(const QString& url);
    void ShowProgress(const QString& url, qint64 received, qint64 total);

Q_SIGNALS:
    // The window shows a new count (Total -1: no length known).
    void ProgressShown(qint64 received, qint64 total);

public Q_SLOTS:
    // Esc and the window manager's close count as Cancel.
    void reject() override;

private:
    // The language file's forms of the status texts (empty: the designed
    // ones).
    QString FConnectingText;
    QString FProgressText;
    QString FProgressNoTotalText;
};

// One download with a window of its own.
void DownloadFile(const QString& caption, const QString& url, const QString& fileName);
