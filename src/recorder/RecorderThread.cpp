#include "RecorderThread.h"

#include "cards/BookCopier.h"
#include "cards/Mp3FilesInfo.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"

TRecorderThread::TRecorderThread(const TRecordParameters& job, RecordingSettings settings, const LocalizedTexts& texts,
                                 QObject* parent)
    : QThread(parent), FJob(job), FSettings(std::move(settings)), FTexts(texts)
{
}

TRecorderThread::~TRecorderThread()
{
    wait();
}

QString BookStorageFolder(const TBookData& book)
{
    QString folder = book.BasePath;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QString::number(book.ID);
}

BookTagValues BookTagValuesOf(const TBookData& book)
{
    BookTagValues v;
    v.Title = book.Title;
    v.Author = book.Author;
    v.Subject = book.Subject;
    v.Publisher = book.Publisher;
    v.Publish_date = book.Publish_date;
    v.Publish_place = book.Publish_place;
    v.Udk = book.Udk;
    v.Bbk = book.Bbk;
    v.Isbn = book.Isbn;
    v.Issn = book.Issn;
    v.Page_num = book.Page_num;
    v.Announcer = book.Announcer;
    v.File_num = book.File_num;
    v.Total_size_KB = book.Total_size_KB;
    v.Total_length_SEC = book.Total_length_SEC;
    v.GUID = book.GUID;
    return v;
}

void TRecorderThread::run()
{
    // The thread's edge: whatever ends the job is kept for the end-of-job
    // handler, which logs it and shows it in the pop-up.
    try {
        Execute();
    } catch (const std::exception& e) {
        FFailed = true;
        FErrorText = UserErrorText(FTexts, e);
    } catch (...) {
        FFailed = true;
        FErrorText = QStringLiteral("Unknown error");
    }
}

void TRecorderThread::Execute()
{
    // Sizes first, so that the tray shows the share of the whole job. The
    // measure reads every file's frames; the books are written from it, not
    // measured a second time.
    QList<QStringList> bookFiles;
    for (const TBookData& book : std::as_const(FJob.Books)) {
        TMP3FilesInfo info;
        BuildMP3Info(FTexts, info, BookStorageFolder(book), QString(), false, 0);
        FTotalBytes += info.TotalSize;
        bookFiles.append(info.FilePaths());
    }
    Q_EMIT Progress(FJob.JobID, FJob.BooksDone, FTotalBytes, FBytesDone);
    for (qsizetype i = 0; i < FJob.Books.size(); ++i) {
        WriteBook(FJob.Books[i], bookFiles[i]);
        ++FJob.BooksDone;
        Q_EMIT Progress(FJob.JobID, FJob.BooksDone, FTotalBytes, FBytesDone);
    }
}

void TRecorderThread::WriteBook(const TBookData& book, const QStringList& files)
{
    const QString folder = BookStorageFolder(book);
    const QString preview = FSettings.WritePreview ? CardLayout::FindBookPreview(folder) : QString();

    CopyCallbacks callbacks;
    // The preview is not part of the measured book: its bytes stay out of
    // the job's share.
    callbacks.OnProgress = [this, &preview](const CopyProgress& progress) {
        if (progress.Source == preview)
            return;
        FBytesDone += progress.Delta;
        if (progress.Delta > 0)
            Q_EMIT Progress(FJob.JobID, FJob.BooksDone, FTotalBytes, FBytesDone);
    };
    // The issue row comes last, once the book is whole on the card: a card
    // pulled out before that leaves no row for a book the reader does not
    // have, and a recorder killed after it finds the row pending at its
    // next start. A row that cannot be written takes the finished book off
    // the card again, so that card and statistics agree.
    const CardLayout layout(FJob.Drive, FSettings.PlayListFileExt);
    CardBookWriter writer(layout, FTexts, callbacks);
    writer.Begin(book.Title);
    writer.CopyFiles(files);
    writer.WritePlayList(BookTagsOf(BookTagValuesOf(book)));
    if (!preview.isEmpty())
        writer.CopyPreview(preview);
    BookIssue issue{FSettings.StatisticDatabaseFile, FSettings.Workstation, FJob.User, book, 0};
    writer.Finish(&issue);
}
