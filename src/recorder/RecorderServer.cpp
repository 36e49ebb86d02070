#include "RecorderServer.h"

#include "MainRecordForm.h"
#include "RecorderThread.h"
#include "cards/BookCopier.h"
#include "recorder_adaptor.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/CatalogueSearch.h"
#include "shared/catalogue/UserDatabase.h"
#include "shared/devices/RemovableMedia.h"
#include "shared/lang/MessageText.h"

#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>

#include <climits>

namespace
{

// Lines of a multi-line argument; CR LF or LF between them, and a line end
// after the last one is no extra line.
QStringList argumentLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The book with this GUID in one storage; "Invalid book GUID " + GUID when
// the storage has none.
TBookData ReadBookData(const QString& guid, const Storage& storage)
{
    Storage one = storage;
    one.Enabled = true; // named by the caller: asked even when the last check missed it
    BookRecordset rows = SelectBooksByGUID({one}, guid);
    rows.CheckComplete();
    if (rows.RecordCount() < 1)
        throw ZelvorError(QStringLiteral("Invalid book GUID ") + guid);
    TBookData book = rows.BookData(0);
    book.BasePath = storage.Folder;
    book.BaseAlias = storage.Alias;
    return book;
}

// What one job can hold at most: a card takes MaxBookNumber books, a GUID
// text is 38 characters (some slack for blanks), a folder or a card's mount
// path is a path. An argument beyond that is no bucket; it is refused before
// anything reads it, so that it cannot hold up the calls behind it.
constexpr qsizetype MaxGuidText = 64;
constexpr qsizetype MaxLineEnd = 2; // CR LF

// The first characters of an oversized argument, for the log.
QString Excerpt(const QString& text)
{
    constexpr qsizetype ExcerptLength = 80;
    QString part = text.left(ExcerptLength);
    part.replace(u'\r', u' ').replace(u'\n', u' ');
    return text.size() > ExcerptLength ? part + QStringLiteral("...") : part;
}

// Why the arguments of one AddNewRecording2 call cannot be a job; empty
// when they may be.
QString OversizedArguments(const QString& BookGUIDs, const QString& BasePaths, const QString& UserGUID,
                           const QString& DriveLetter)
{
    const struct {
        const char* name;
        const QString& value;
        qsizetype maxLines;
        qsizetype maxLine;
    } arguments[] = {
        {"BookGUIDs", BookGUIDs, MaxBookNumber, MaxGuidText},
        {"BasePaths", BasePaths, MaxBookNumber, PATH_MAX},
        {"UserGUID", UserGUID, 1, MaxGuidText},
        {"DriveLetter", DriveLetter, 1, PATH_MAX},
    };
    for (const auto& a : arguments) {
        const bool tooLong = a.value.size() > a.maxLines * (a.maxLine + MaxLineEnd);
        if (tooLong || a.value.count(u'\n') > a.maxLines)
            return QStringLiteral("The argument %1 is too large for a job (%2 characters): %3")
                .arg(QLatin1String(a.name))
                .arg(a.value.size())
                .arg(Excerpt(a.value));
    }
    return {};
}

const QString ResultFallback = QString::fromUtf8("Слот %d: %sчитатель %s\nкниг: %d, записано: %d");
const QString ErrorFallback = QString::fromUtf8("ошибка: %s\n");

} // namespace

TRecorderServer::TRecorderServer(ProgramContext& context, RecordingJobList& jobs, RecordingResults& results,
                                 QObject* parent)
    : QObject(parent), FContext(context), FJobs(jobs), FResults(results)
{
    new RecorderServerAdaptor(this);
    new RecorderServer2Adaptor(this);
    new RecorderControlAdaptor(this);
}

TRecorderServer::~TRecorderServer() = default;

bool TRecorderServer::Register(QDBusConnection bus)
{
    return bus.registerObject(ObjectPath, this);
}

QString TRecorderServer::GetBusySlotNumbers()
{
    QString text;
    for (int slot : std::as_const(FBusySlots))
        text += QString::number(slot) + QStringLiteral("\r\n");
    QMetaObject::invokeMethod(this, &TRecorderServer::CallAnswered, Qt::QueuedConnection);
    return text;
}

void TRecorderServer::AddNewRecording(const QString&, const QString&, const QString&, int)
{
    if (calledFromDBus())
        sendErrorReply(QDBusError::Failed, QStringLiteral("Not implemented any more"));
}

QString TRecorderServer::CheckCardPath(const QString& path, int slot)
{
    // A card is the mount of a removable medium that is in its reader now;
    // with the slot bound to a port, the reader on that port. Anything else
    // (a folder of the computer's own disk, a card in another slot) is
    // refused.
    const QString wanted = withoutTrailingSlash(QDir::cleanPath(path));
    const QString port = FContext.Settings().CardSlots().SlotPort(slot);
    if (QFileInfo(path).isAbsolute() && !path.contains(u'\0')) {
        for (const RemovableCard& card : FContext.RemovableMedia().ListRemovableDrives()) {
            if (!card.MediumPresent || card.MountPath.isEmpty() ||
                withoutTrailingSlash(QDir::cleanPath(card.MountPath)) != wanted)
                continue;
            if (!port.isEmpty() && card.PortId != port)
                break;
            return wanted.endsWith(u'/') ? wanted : wanted + u'/';
        }
    }
    throw ZelvorError(QStringLiteral("Invalid Drive Letter"));
}

TRecordParameters TRecorderServer::CheckNewRecording(const QString& BookGUIDs, const QString& BasePaths,
                                                     const QString& UserGUID, const QString& DriveLetter,
                                                     int SlotNumber)
{
    // Folders and options changed in the main program since the recorder
    // started count for this job.
    if (!FContext.Settings().LoadSettings())
        throw ZelvorError(QStringLiteral("The settings could not be loaded"));

    if (SlotNumber < 1 || SlotNumber > SlotCount)
        throw ZelvorError(QStringLiteral("Invalid slot number %1").arg(SlotNumber));
    if (FBusySlots.contains(SlotNumber))
        throw ZelvorError(QStringLiteral("Slot%1 is already busy").arg(SlotNumber));

    TRecordParameters job;
    job.Drive = CheckCardPath(DriveLetter, SlotNumber);
    const QString userGuid = NormalizeGuid(UserGUID);

    // Every text is checked before any database is read.
    const QStringList guids = argumentLines(BookGUIDs);
    const QStringList folders = argumentLines(BasePaths);
    if (folders.size() < guids.size())
        throw ZelvorError(
            QStringLiteral("Storage folders are missing for %1 of the books").arg(guids.size() - folders.size()));
    const QList<Storage> storages = FContext.Settings().Storages();
    QList<Storage> bookStorages;
    for (qsizetype i = 0; i < guids.size(); ++i) {
        NormalizeGuid(guids[i]);
        const Storage* storage = FindStorageByFolder(storages, folders[i]);
        if (!storage)
            throw ZelvorError(QStringLiteral("Not a storage of this library: ") + folders[i]);
        bookStorages.append(*storage);
    }

    const CommonSettings values = FContext.Settings().Values();
    job.User = GetReaderByGUID(values.UserDatabasePath + UsersDatabaseFileName, userGuid);
    const std::optional<QUuid> readerGuid = TryParseGuid(job.User.GUID);
    job.ReaderName = readerGuid && readerGuid->isNull()
                         ? MessageText(FContext.Texts(), QStringLiteral("UnknownUserText"),
                                       QString::fromUtf8("Неизвестный читатель"))
                         : job.User.Surname + u' ' + job.User.Name + u' ' + job.User.Patronymic;
    for (qsizetype i = 0; i < guids.size(); ++i)
        job.Books.append(ReadBookData(guids[i], bookStorages[i]));

    job.JobID = NewGuidString();
    job.StartTick = RecorderTickCount();
    job.Slot = SlotNumber;
    job.BookCount = qint32(job.Books.size());
    job.BooksDone = 0;
    return job;
}

void TRecorderServer::AddNewRecording2(const QString& BookGUIDs, const QString& BasePaths, const QString& UserGUID,
                                       const QString& DriveLetter, int SlotNumber)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (const QString refusal = OversizedArguments(BookGUIDs, BasePaths, UserGUID, DriveLetter); !refusal.isEmpty()) {
        // No bucket comes this large: the caller is told at once, and the
        // recorder shows no box for it.
        FContext.WriteLog(QStringLiteral("Could not add new recording(AddNewRecording2). Exception: ") + refusal);
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, refusal);
        QMetaObject::invokeMethod(this, &TRecorderServer::CallAnswered, Qt::QueuedConnection);
        return;
    }
    // The caller has its answer before anything here may ask the librarian
    // (a settings reload that finds a database folder gone shows a warning).
    // The work stays in this call, so the next call finds its result.
    if (calledFromDBus()) {
        setDelayedReply(true);
        connection().send(message().createReply());
    }
    try {
        const TRecordParameters job = CheckNewRecording(BookGUIDs, BasePaths, UserGUID, DriveLetter, SlotNumber);
        // The slot is busy from now on, so a second call for it is refused
        // even before the thread runs; the tray row and the thread follow
        // once the caller has its answer.
        FBusySlots.append(job.Slot);
        LogAcceptedJob(job);
        QMetaObject::invokeMethod(
            this, [this, job] { StartJob(job); }, Qt::QueuedConnection);
    } catch (const std::exception& e) {
        const QString text = FContext.UserText(e);
        FContext.WriteLog(QStringLiteral("Could not add new recording(AddNewRecording2). Exception: ") +
                          ExceptionLogText(e));
        // The box waits for the librarian; the caller must not.
        QMetaObject::invokeMethod(
            this, [this, text] { ShowErrorBox(text); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, &TRecorderServer::CallAnswered, Qt::QueuedConnection);
}

void TRecorderServer::ShowErrorBox(const QString& text)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (FErrorBox.IsOpen()) {
        // Twenty refused calls are one box to close, not twenty stacked.
        ++FErrorsMeanwhile;
        const QString counted =
            FErrorBoxFirst + QStringLiteral("\n\n") +
            MessageText(FContext.Texts(), QStringLiteral("RecordErrorsMeanwhileText"),
                        QStringLiteral("Further errors while this box was open: %d (see the log)"), {FErrorsMeanwhile});
        if (FContext.Prompts().ReplaceOpenMessageText(FErrorBoxShown, counted))
            FErrorBoxShown = counted;
        return;
    }
    FErrorBoxFirst = FErrorBoxShown = text;
    FErrorsMeanwhile = 0;
    FErrorBox.Run([this, text] { ShowError(FContext.Prompts(), text); });
}

void TRecorderServer::LogAcceptedJob(const TRecordParameters& job)
{
    QString line = QStringLiteral("Added to record(count): %1. User: %2").arg(job.BookCount).arg(job.User.Surname);
    const std::optional<QUuid> readerGuid = TryParseGuid(job.User.GUID);
    if (!readerGuid || !readerGuid->isNull())
        line += u'(' + job.User.Code + u')';
    FContext.WriteLog(line);
    for (const TBookData& book : job.Books)
        FContext.WriteLog(QStringLiteral("  Book: ") + book.Title + QStringLiteral(", ") + book.Author);
}

void TRecorderServer::FinishBooksCutShort()
{
    QStringList cards;
    try {
        for (const RemovableCard& card : FContext.RemovableMedia().ListRemovableDrives())
            if (card.MediumPresent && !card.MountPath.isEmpty())
                cards.append(card.MountPath);
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    }
    FinishBooksCutShort(cards);
}

void TRecorderServer::FinishBooksCutShort(const QStringList& cards)
{
    if (!cards.isEmpty())
        FinishInterruptedBooks(cards, FContext.Settings().Values().PlayListFileExt);
}

void TRecorderServer::StartJob(const TRecordParameters& job)
{
    // Only this job writes on its card: what a killed recorder left there is
    // finished first.
    FinishBooksCutShort({job.Drive});
    const CommonSettings values = FContext.Settings().Values();
    RecordingSettings settings{values.PlayListFileExt, values.WritePreview,
                               values.StatisticDatabasePath + StatisticsDatabaseFileName, GetComputerName()};
    auto* thread = new TRecorderThread(job, std::move(settings), FContext.Texts(), this);
    connect(thread, &TRecorderThread::Progress, this,
            [this](const QString& jobId, qint32 booksDone, qint64 totalBytes, qint64 bytesDone) {
                FJobs.UpdateRecordingJob(jobId, booksDone, totalBytes, bytesDone);
            });
    connect(thread, &QThread::finished, this, [this, thread] { RecordingThreadTerminated(thread); });
    try {
        FJobs.AddRecordingJob(job);
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    }
    thread->start();
}

void TRecorderServer::RecordingThreadTerminated(TRecorderThread* thread)
{
    Q_ASSERT(QThread::currentThread() == this->thread());
    const TRecordParameters& job = thread->Job();
    FBusySlots.removeOne(job.Slot);
    try {
        FJobs.RemoveRecordingJob(job.JobID);
        QString errorPart;
        if (thread->Failed()) {
            FContext.WriteLog(QStringLiteral("Error while recording. Exception: ") + thread->ErrorText());
            errorPart =
                MessageText(FContext.Texts(), QStringLiteral("RecordErrorText"), ErrorFallback, {thread->ErrorText()});
        }
        const QString result = MessageText(FContext.Texts(), QStringLiteral("RecordResultText"), ResultFallback,
                                           {job.Slot, errorPart, job.ReaderName, job.BookCount, job.BooksDone});
        FResults.AddResult(result, job);
        QString line = result;
        line.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
        FContext.WriteLog(line);
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception in OnThreadTerminate: ") + ExceptionLogText(e));
        const QString text = FContext.UserText(e);
        QMetaObject::invokeMethod(
            this, [this, text] { ShowErrorBox(text); }, Qt::QueuedConnection);
    }
    const QString jobId = job.JobID;
    thread->deleteLater();
    Q_EMIT JobEnded(jobId);
}

void TRecorderServer::Quit()
{
    Q_EMIT QuitRequested();
}
