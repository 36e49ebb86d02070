/*
 * Shows a download in progress and runs it. DownloadFile disables the program's other windows,
 * shows the form, and runs an HttpDownload on a worker thread while a local event loop keeps the
 * interface working. The job's Connecting and Progress signals arrive through queued connections
 * and update the label and bar. Cancel, Escape and the close button only set Cancelled, which the
 * job shares by reference. When the thread ends, the form hides and any error from the job is
 * raised again on the calling thread.
 */
#include "cards/ui/HttpDownloadForm.h"

#include "shared/base/DelphiFormat.h"
#include "shared/base/Paths.h"
#include "shared/lang/Language.h"
#include "shared/net/HttpDownload.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FormLanguage.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace
{

// The program's other windows are disabled while the download runs, and
// given back as they were: the ones that were disabled already stay so, and
// the window that was active gets the activation and its focus back.
class OtherWindowsDisabled
{
public:
    // The active window and focus widget are taken before anything is disabled, so the destructor
    // can give them back.
    explicit OtherWindowsDisabled(const QWidget* keep)
        : FActive(QApplication::activeWindow()), FFocus(QApplication::focusWidget())
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != keep && window->isEnabled()) {
                // Only windows that were enabled are recorded, so the destructor never enables a
                // window that was disabled before.
                window->setEnabled(false);
                FDisabled.append(window);
            }
        }
    }
    ~OtherWindowsDisabled()
    {
        // QPointer becomes null when its window is destroyed, so windows closed during the
        // download are skipped.
        for (const QPointer<QWidget>& window : std::as_const(FDisabled))
            if (window)
                window->setEnabled(true);
        if (FActive)
            FActive->activateWindow();
        if (FFocus)
            FFocus->setFocus();
    }
    OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
    OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

private:
    QList<QPointer<QWidget>> FDisabled;
    QPointer<QWidget> FActive;
    QPointer<QWidget> FFocus;
};

} // namespace

THttpDownloadForm::THttpDownloadForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("HttpDownloadForm"));
    resize(409, 136);
    StatusLabel = new AccStatusLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setTextFormat(Qt::PlainText);
    StatusLabel->setWordWrap(true);
    DownloadProgressBar = new AccProgressBar(this);
    DownloadProgressBar->setObjectName(QStringLiteral("DownloadProgressBar"));
    DownloadProgressBar->setRange(0, 100);
    DownloadProgressBar->setValue(0);
    StatusLabel->setBuddy(DownloadProgressBar);
    CancelButton = new TAccTntBitBtn(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setText(QStringLiteral("Cancel"));
    // With auto-default off, Enter does not press Cancel.
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, &THttpDownloadForm::CancelButtonClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(StatusLabel);
    layout->addWidget(DownloadProgressBar);
    layout->addStretch();
    layout->addWidget(CancelButton, 0, Qt::AlignHCenter);

    // ApplyLanguage translates the widgets; the three messages are read here as formats and filled
    // in at run time, and a blank one means the built-in text.
    ApplyLanguage(GetDefaultLanguage(), QString(), GetLanguageFilePath(), this);
    TiniQuenbyLanguage language(GetLanguageFilePath());
    FConnectingText = language.ReadText(QStringLiteral("HttpDownloadForm.Messages.Connecting"), QString());
    FProgressText = language.ReadText(QStringLiteral("HttpDownloadForm.Messages.Progress"), QString());
    FProgressNoTotalText = language.ReadText(QStringLiteral("HttpDownloadForm.Messages.ProgressNoTotal"), QString());
}

void THttpDownloadForm::CancelButtonClick()
{
    Cancelled = true;
}

// Escape and the close button only ask for cancellation, so the form stays shown until the worker
// thread ends.
void THttpDownloadForm::reject()
{
    CancelButtonClick();
}

void THttpDownloadForm::ShowConnecting(const QString& url)
{
    const QString text = FConnectingText.trimmed().isEmpty()
                             ? DownloadConnectingText(url)
                             : FormatText(FConnectingText, QStringLiteral("Connecting to %s"), {url});
    StatusLabel->setText(text);
    StatusLabel->SetSpokenText(text);
}

void THttpDownloadForm::ShowProgress(const QString& url, qint64 received, qint64 total)
{
    // A total of 0 or more picks the format with a total; a negative total means the length is
    // unknown.
    const QString text = total >= 0 ? FProgressText : FProgressNoTotalText;
    if (text.trimmed().isEmpty())
        StatusLabel->setText(DownloadProgressText(url, received, total));
    else if (total >= 0)
        StatusLabel->setText(FormatText(text, QStringLiteral("Downloading \n%s\n%s of %s bytes"),
                                        {url, QString::number(received), QString::number(total)}));
    else
        StatusLabel->setText(
            FormatText(text, QStringLiteral("Downloading \n%s\n%s bytes"), {url, QString::number(received)}));
    // For example, 512 of 2048 bytes sets the bar to 25. The range is set again because an earlier
    // unknown total may have made it 0..0.
    if (total > 0) {
        DownloadProgressBar->setRange(0, 100);
        DownloadProgressBar->setValue(static_cast<int>(std::lround(double(received) / double(total) * 100)));
    } else if (total < 0) {
        // No length: the bar only shows that something arrives.
        DownloadProgressBar->setRange(0, 0);
    } else {
        DownloadProgressBar->setValue(100);
    }
    Q_EMIT ProgressShown(received, total);
}

void THttpDownloadForm::DownloadFile(const QString& caption, const QString& url, const QString& fileName)
{
    // The form's widgets are touched and a nested event loop runs, so the call must be made on the
    // form's thread.
    Q_ASSERT(QThread::currentThread() == thread());
    // Restores the other windows at every exit, including the rethrow below.
    const OtherWindowsDisabled others(this);
    // Reset so that a cancel from an earlier download does not stop this one.
    Cancelled = false;
    setWindowTitle(caption);
    DownloadProgressBar->setRange(0, 100);
    DownloadProgressBar->setValue(0);
    if (QScreen* place = screen())
        move(place->availableGeometry().center() - rect().center());
    show();

    HttpDownload job(url, fileName, Cancelled);
    // Queued connections run the slots on this thread, never on the worker.
    connect(&job, &HttpDownload::Connecting, this, &THttpDownloadForm::ShowConnecting, Qt::QueuedConnection);
    connect(
        &job, &HttpDownload::Progress, this,
        [this, url](qint64 received, qint64 total) { ShowProgress(url, received, total); }, Qt::QueuedConnection);
    QEventLoop loop;
    // The worker is destroyed before job and loop, and wait() below ensures Run has returned by
    // then.
    std::unique_ptr<QThread> worker(QThread::create([&job] { job.Run(); }));
    worker->setObjectName(QStringLiteral("HttpDownload"));
    // The worker's end quits the local loop.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // Waiting ensures Run has returned before the job's error is read.
    worker->wait();
    // The last counts still queued belong to this download: show them now.
    QCoreApplication::sendPostedEvents(this);
    // The form is hidden before any error is raised, so it is not left on screen.
    hide();
    if (job.Error())
        std::rethrow_exception(job.Error());
}

void DownloadFile(const QString& caption, const QString& url, const QString& fileName)
{
    // Its Cancel had the focus: the window stays, hidden, until the next
    // window closes (the box that tells the outcome).
    auto* form = new THttpDownloadForm;
    const auto kept = KeepUntilAnotherCloses(form);
    form->DownloadFile(caption, url, fileName);
}
