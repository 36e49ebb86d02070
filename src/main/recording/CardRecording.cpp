/*
 * Writes each chosen book onto the card inside the worker thread and reports progress as signals.
 * Run first sums the sizes of every book's files, then hands the books one by one to WriteBook.
 * WriteBook drives a CardBookWriter through callbacks that read the shared cancel flag and turn
 * copy progress into FileStarted and Progress signals. FTotalCopied and FTotalSize span all books,
 * so the total bar covers the whole run. Any exception stops the loop and is kept for the caller
 * to raise again.
 */
#include "main/recording/CardRecording.h"

#include "cards/BookCopier.h"
#include "cards/CardLayout.h"
#include "main/recording/BookTagText.h"
#include "shared/base/GuidUtils.h"
#include "shared/catalogue/CatalogueEdits.h"

#include <QFileInfo>

#include <cmath>

// A GUID text that fails to parse never counts as the default reader.
bool IsDefaultReader(const TUserData& reader)
{
    const std::optional<QUuid> guid = TryParseGuid(reader.GUID);
    return guid && guid->isNull();
}

// Title T, author A, surname S and code 7 give "Start recording: T, A. User: S(7)"; for the
// default reader the code in brackets is left out.
QString StartRecordingLogLine(const QString& title, const QString& author, const TUserData& reader)
{
    QString line = QStringLiteral("Start recording: ") + title + QStringLiteral(", ") + author +
                   QStringLiteral(". User: ") + reader.Surname;
    if (!IsDefaultReader(reader))
        line += u'(' + reader.Code + u')';
    return line;
}

namespace
{

// Rounds to the nearest percent, so 1 of 3 gives 33 and 2 of 3 gives 67; a whole of zero or less
// gives 0 instead of dividing by zero.
int Percent(qint64 part, qint64 whole)
{
    return whole > 0 ? int(std::lround(double(part) * 100.0 / double(whole))) : 0;
}

} // namespace

// Texts and Cancelled are kept as references, so both must outlive the run; everything else is
// moved in.
CardRecording::CardRecording(QList<RecBucketEntry> items, TUserData reader, CardRecordingSettings settings,
                             const LocalizedTexts& texts, ProgramLog log, const std::atomic<bool>& cancelled)
    : FItems(std::move(items)), FReader(std::move(reader)), FSettings(std::move(settings)), FTexts(texts),
      FLog(std::move(log)), FCancelled(cancelled)
{
}

void CardRecording::Run()
{
    try {
        // The books' bytes as copied: the bar then ends exactly at 100.
        for (const RecBucketEntry& item : std::as_const(FItems))
            for (const QString& file : item.Files)
                FTotalSize += QFileInfo(file).size();
        // FBooksDone grows only after WriteBook returns, so after a failure it counts just the
        // books written whole.
        for (int i = 0; i < FItems.size(); ++i) {
            Q_EMIT BookStarted(i, FItems[i].Caption);
            WriteBook(FItems[i]);
            ++FBooksDone;
        }
    } catch (...) {
        // Any exception, not only std ones, is stored here rather than left to escape the worker
        // thread.
        FError = std::current_exception();
    }
}

void CardRecording::Report(qint64 fileCopied, qint64 fileSize)
{
    Q_EMIT Progress(Percent(fileCopied, fileSize), Percent(FTotalCopied, FTotalSize));
}

void CardRecording::WriteBook(const RecBucketEntry& item)
{
    const PlaylistTags tags = BookRowTags(item.ID, item.BasePath);
    const TBookData book = ReadBookDataByID(item.ID, item.BasePath, FSettings.Storages);
    const QString preview = FSettings.WritePreview ? item.PreviewFile : QString();

    CopyCallbacks callbacks;
    // Reads the atomic each time the copier asks, so a cancel takes effect at the next chunk.
    callbacks.IsCancelled = [this] { return FCancelled.load(); };
    callbacks.OnProgress = [this, &preview](const CopyProgress& progress) {
        // The preview is not one of the measured files.
        if (progress.Source == preview)
            return;
        // A report with nothing yet copied is taken as the start of a file, and the file label
        // changes there.
        if (progress.FileCopied == 0)
            Q_EMIT FileStarted(QFileInfo(progress.Target).fileName());
        // The chunk is added before Report, so the total percent already includes it.
        FTotalCopied += progress.Delta;
        Report(progress.FileCopied, progress.FileSize);
    };

    const CardLayout layout(FSettings.CardRoot, FSettings.PlayListFileExt);
    CardBookWriter writer(layout, FTexts, callbacks);
    writer.Begin(item.Caption);
    FLog.Write(StartRecordingLogLine(book.Title, book.Author, FReader));
    writer.CopyFiles(item.Files);
    writer.WritePlayList(tags);
    if (!preview.isEmpty())
        writer.CopyPreview(preview);
    // Card and statistics agree: a book without its issue row goes, and a
    // program killed before the row finds it pending at its next recording.
    BookIssue issue{FSettings.StatisticDatabaseFile, FSettings.Workstation, FReader, book, 0};
    writer.Finish(&issue);
    FLog.Write(QStringLiteral("Book recorded"));
}
