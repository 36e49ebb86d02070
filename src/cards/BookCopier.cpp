#include "cards/BookCopier.h"

#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/LogUtils.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/StatisticDatabase.h"
#include "shared/lang/MessageText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// How far the device may fall behind the copy of one file before the copy
// waits for it: four pieces.
constexpr qint64 WriteBehindLag = 4 * DefaultCopyChunkSize;

// One chunk after the other: copied inside the kernel where the file systems
// allow it (nothing passes through this process), else read and written
// through a buffer.
class ChunkCopier
{
public:
    ChunkCopier(int in, int out, qint64 chunk) : FIn(in), FOut(out), FChunk(chunk) {}

    // Bytes copied, 0 at the end, -errno on failure.
    qint64 next()
    {
        for (;;) {
            if (FInKernel) {
                const ssize_t n = ::copy_file_range(FIn, nullptr, FOut, nullptr, size_t(FChunk), 0);
                if (n >= 0) {
                    FAny = FAny || n > 0;
                    return n;
                }
                if (errno == EINTR)
                    continue;
                if (!FAny && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                    FInKernel = false;
                    continue;
                }
                return -errno;
            }
            if (!FBuffer)
                FBuffer.reset(new char[size_t(FChunk)]);
            const ssize_t n = ::read(FIn, FBuffer.get(), size_t(FChunk));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return -errno;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(FOut, FBuffer.get() + done, size_t(n - done));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return -errno;
                }
                done += w;
            }
            return n;
        }
    }

private:
    int FIn, FOut;
    qint64 FChunk;
    bool FInKernel = true;
    bool FAny = false;
    std::unique_ptr<char[]> FBuffer;
};

QString extOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 ? name.mid(dot) : QString();
}

} // namespace

CopyCancelled::CopyCancelled(const QString& message) : CardFileError(ECANCELED, message) {}

void CopyBookFile(const QString& Source, const QString& Target, const CopyCallbacks& Callbacks, qint64 ChunkSize,
                  bool Flush)
{
    const QString action = QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(Source, Target);
    const FileHandle in = FileHandle::Open(Source, O_RDONLY);
    if (!in.valid())
        RaiseFileError(errno, action);
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        RaiseFileError(errno, action);
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    FileHandle out = FileHandle::Open(Target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!out.valid())
        RaiseFileError(errno, action);
    // From here on a failure must not leave half a file behind.
    auto fail = [&](int error) {
        out.Close();
        ::unlink(NativePath(Target).constData());
        if (error == ECANCELED)
            throw CopyCancelled(action + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ECANCELED)));
        RaiseFileError(error, action);
    };

    CopyProgress progress{Source, Target, qint64(st.st_size), 0, 0};
    if (Callbacks.OnProgress)
        Callbacks.OnProgress(progress);

    const qint64 chunk = qMax<qint64>(ChunkSize, 4096);
    ChunkCopier copier(in.get(), out.get(), chunk);
    for (;;) {
        if (Callbacks.IsCancelled && Callbacks.IsCancelled())
            fail(ECANCELED);
        const qint64 n = copier.next();
        if (n < 0)
            fail(int(-n));
        if (n == 0)
            break;
        // Write-behind: the device is given each piece at once, without
        // waiting for it, so the disk writes while the next pieces and files
        // are copied and the book's one flush at the end finds little left
        // to do. Only a file that runs WriteBehindLag bytes ahead of the
        // device waits for it: otherwise a long file would go into memory in
        // a second, its progress would stand at 100% while a slow card takes
        // minutes to be flushed, and cancelling would not be possible then.
        ::sync_file_range(out.get(), progress.FileCopied, n, SYNC_FILE_RANGE_WRITE);
        if (progress.FileCopied >= WriteBehindLag)
            ::sync_file_range(out.get(), progress.FileCopied - WriteBehindLag, n,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        progress.FileCopied += n;
        progress.Delta = n;
        if (Callbacks.OnProgress)
            Callbacks.OnProgress(progress);
    }

    if (Flush && !out.Sync())
        fail(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times); // FAT keeps the time in 2-second steps; not worth failing a book for
    if (out.Close() != 0)
        fail(errno);
}

// ---------------------------------------------------------------- BookNumberHold

namespace
{

// The card's holds file, open for locking. Made on first use (readable and
// writable by every account, so that a writer of any user meets the locks)
// and never removed: a file removed while another writer opens it would
// split the holds in two. Only an empty folder in its place is cleared away;
// anything else that cannot be locked raises with its own reason.
FileHandle OpenHoldsFile(const QString& path)
{
    for (bool folderCleared = false;;) {
        // No link is followed and no pipe waited on: the card is outside
        // input.
        FileHandle file = FileHandle::Open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
        if (file.valid()) {
            struct stat st;
            if (::fstat(file.get(), &st) != 0)
                RaiseFileError(errno, FileAction::Open, path);
            if (!S_ISREG(st.st_mode))
                RaiseFileError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, FileAction::Open, path);
            return file;
        }
        const int error = errno;
        if (error == ENOENT) {
            file = FileHandle::Open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0666);
            if (file.valid()) {
                ::fchmod(file.get(), 0666); // past the umask; a card without modes refuses, no harm
                WriteFileAttributes(path, FatAttr::Hidden);
                return file;
            }
            if (errno == EEXIST)
                continue; // another writer made it a moment ago
            RaiseFileError(errno, FileAction::Open, path);
        }
        // rmdir never removes a file another writer made meanwhile; the
        // file is opened again whoever cleared the folder.
        if (error == EISDIR && !folderCleared) {
            ::rmdir(NativePath(path).constData());
            folderCleared = true;
            continue;
        }
        RaiseFileError(error, FileAction::Open, path);
    }
}

} // namespace

bool BookNumberHold::TryTake(const QString& cardRoot, int number)
{
    Release();
    const QString path = ExcludeTrailingPathDelimiter(cardRoot) + u'/' + BookHoldsFileName;
    FileHandle file = OpenHoldsFile(path);
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = off_t(number);
    range.l_len = 1;
    int rc;
    do
        rc = ::fcntl(file.get(), F_OFD_SETLK, &range);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EAGAIN || errno == EACCES)
            return false;
        RaiseFileError(errno, FileAction::Open, path);
    }
    FFile = std::move(file);
    FNumber = number;
    return true;
}

void BookNumberHold::Release() noexcept
{
    // Closing the last descriptor of the open file lets the lock go.
    FFile.Close();
    FNumber = 0;
}

// ---------------------------------------------------------------- CardBookWriter

namespace
{

const QString TempPrefix = QStringLiteral(".zlv-");

// The number of a hidden name of a writer (".zlv-BOOK_012" and its
// playlist ".zlv-BOOK_012.m3u"); 0 for any other name.
int hiddenBookNumber(const QString& name)
{
    if (!name.startsWith(TempPrefix))
        return 0;
    const QString folder = name.mid(TempPrefix.size(), 8);
    return CardLayout::IsBookFolderName(folder) ? folder.mid(5).toInt() : 0;
}

// A card with all 999 numbers taken has no room for another book.
[[noreturn]] void RaiseNoFreeNumber(const LocalizedTexts& texts, const QString& where)
{
    throw EExtraInfoException(where, MessageText(texts, QStringLiteral("NotEnoughSpaceText"),
                                                 QString::fromUtf8("На карте недостаточно места для этой книги")));
}

// A test of the writer's crash safety names the step (counted from 1 over
// the process's whole run) at which the process kills itself, as a power
// cut or a kill -9 would end it; a test of writers at once names the step
// at which it stops until another process lets it go on (SIGCONT).
void WriteStepDone()
{
    static const int killAt = qEnvironmentVariableIntValue("ZLV_TEST_KILL_AT_WRITE_STEP");
    static const int stopAt = qEnvironmentVariableIntValue("ZLV_TEST_STOP_AT_WRITE_STEP");
    static std::atomic<int> steps{0};
    if (killAt <= 0 && stopAt <= 0)
        return;
    const int step = ++steps;
    if (step == killAt)
        ::raise(SIGKILL);
    if (step == stopAt)
        ::raise(SIGSTOP);
}

QJsonObject readerJson(const TUserData& r)
{
    return {{"ID", r.ID},
            {"Code", r.Code},
            {"Surname", r.Surname},
            {"Name", r.Name},
            {"Patronymic", r.Patronymic},
            {"YearOfBirth", r.YearOfBirth},
            {"HomePhone", r.HomePhone},
            {"MobilePhone", r.MobilePhone},
            {"Education", r.Education},
            {"PlaceOfEmploymentOrStudy", r.PlaceOfEmploymentOrStudy},
            {"DegreeOfDisability", r.DegreeOfDisability},
            {"SocialPosition", r.SocialPosition},
            {"PassportData", r.PassportData},
            {"GUID", r.GUID}};
}

TUserData readerOf(const QJsonObject& o)
{
    TUserData r;
    r.ID = o["ID"].toInt();
    r.Code = o["Code"].toString();
    r.Surname = o["Surname"].toString();
    r.Name = o["Name"].toString();
    r.Patronymic = o["Patronymic"].toString();
    r.YearOfBirth = o["YearOfBirth"].toInt();
    r.HomePhone = o["HomePhone"].toString();
    r.MobilePhone = o["MobilePhone"].toString();
    r.Education = o["Education"].toString();
    r.PlaceOfEmploymentOrStudy = o["PlaceOfEmploymentOrStudy"].toString();
    r.DegreeOfDisability = o["DegreeOfDisability"].toString();
    r.SocialPosition = o["SocialPosition"].toString();
    r.PassportData = o["PassportData"].toString();
    r.GUID = o["GUID"].toString();
    return r;
}

QJsonObject bookJson(const TBookData& b)
{
    return {{"ID", b.ID},
            {"BasePath", b.BasePath},
            {"BaseAlias", b.BaseAlias},
            {"Title", b.Title},
            {"Author", b.Author},
            {"Subject", b.Subject},
            {"Publisher", b.Publisher},
            {"Publish_date", b.Publish_date},
            {"Publish_place", b.Publish_place},
            {"Udk", b.Udk},
            {"Bbk", b.Bbk},
            {"Isbn", b.Isbn},
            {"Issn", b.Issn},
            {"Page_num", b.Page_num},
            {"Annotation", b.Annotation},
            {"Announcer", b.Announcer},
            {"File_num", b.File_num},
            {"Total_size_KB", b.Total_size_KB},
            {"GUID", b.GUID},
            {"Total_length_SEC", b.Total_length_SEC}};
}

TBookData bookOf(const QJsonObject& o)
{
    TBookData b;
    b.ID = o["ID"].toInt();
    b.BasePath = o["BasePath"].toString();
    b.BaseAlias = o["BaseAlias"].toString();
    b.Title = o["Title"].toString();
    b.Author = o["Author"].toString();
    b.Subject = o["Subject"].toString();
    b.Publisher = o["Publisher"].toString();
    b.Publish_date = o["Publish_date"].toString();
    b.Publish_place = o["Publish_place"].toString();
    b.Udk = o["Udk"].toString();
    b.Bbk = o["Bbk"].toString();
    b.Isbn = o["Isbn"].toString();
    b.Issn = o["Issn"].toString();
    b.Page_num = o["Page_num"].toString();
    b.Annotation = o["Annotation"].toString();
    b.Announcer = o["Announcer"].toString();
    b.File_num = o["File_num"].toInt();
    b.Total_size_KB = o["Total_size_KB"].toInt();
    b.GUID = o["GUID"].toString();
    b.Total_length_SEC = o["Total_length_SEC"].toInt();
    return b;
}

// A pending entry's bytes; empty when it cannot be read.
QByteArray ReadBytesOrEmpty(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One pending-issue entry: the card, the book's hidden names and its
// number, and the issue row to write once the book is placed.
struct PendingBook {
    QString CardRoot;
    QString TempFolder;   // name in the card root
    QString TempPlayList; // name in the card root
    int Number = 0;
    BookIssue Issue;
};

QByteArray pendingJson(const PendingBook& p)
{
    const QJsonObject o{{"CardRoot", p.CardRoot},
                        {"TempFolder", p.TempFolder},
                        {"TempPlayList", p.TempPlayList},
                        {"Number", p.Number},
                        {"StatisticDatabaseFile", p.Issue.StatisticDatabaseFile},
                        {"Workstation", p.Issue.Workstation},
                        // Text keeps every bit of the double: the row is
                        // found again by this exact time.
                        {"Issued", QString::number(p.Issue.Issued, 'g', 17)},
                        {"Reader", readerJson(p.Issue.Reader)},
                        {"Book", bookJson(p.Issue.Book)}};
    return QJsonDocument(o).toJson();
}

std::optional<PendingBook> pendingOf(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    PendingBook p;
    p.CardRoot = o["CardRoot"].toString();
    p.TempFolder = o["TempFolder"].toString();
    p.TempPlayList = o["TempPlayList"].toString();
    p.Number = o["Number"].toInt();
    p.Issue.StatisticDatabaseFile = o["StatisticDatabaseFile"].toString();
    p.Issue.Workstation = o["Workstation"].toString();
    bool ok = false;
    p.Issue.Issued = o["Issued"].toString().toDouble(&ok);
    p.Issue.Reader = readerOf(o["Reader"].toObject());
    p.Issue.Book = bookOf(o["Book"].toObject());
    // Only names of the writer's own making are ever removed or renamed.
    if (!ok || p.CardRoot.isEmpty() || p.Number < 1 || p.Number > MaxBookNumber ||
        !p.TempFolder.startsWith(TempPrefix) || !p.TempPlayList.startsWith(TempPrefix) || p.TempFolder.contains(u'/') ||
        p.TempPlayList.contains(u'/'))
        return std::nullopt;
    return p;
}

// Writes the entry (flushed) and returns its file.
QString writePending(const PendingBook& p, const QString& file = {})
{
    const QString folder = PendingIssueFolder();
    if (!QDir().mkpath(folder))
        RaiseFileError(errno ? errno : EACCES, FileAction::CreateFolder, folder);
    const QString name =
        file.isEmpty() ? folder + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json") : file;
    ReplaceFileAtomically(name, pendingJson(p));
    return name;
}

void removePending(const QString& file)
{
    if (file.isEmpty())
        return;
    RemoveFileOrRaise(file);
    SyncPath(PendingIssueFolder());
}

// Records the issue unless a writer cut short after the row already did.
void writeIssueRow(const BookIssue& issue, bool unlessRecorded)
{
    TStatisticDatabase statistics(issue.StatisticDatabaseFile);
    if (unlessRecorded && statistics.HasOrder(issue.Reader, issue.Book, issue.Issued))
        return;
    statistics.AddOrder(issue.Workstation, issue.Reader, issue.Book, issue.Issued);
}

bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(NativePath(path).constData(), &st) == 0;
}

} // namespace

CardBookWriter::CardBookWriter(const CardLayout& layout, const LocalizedTexts& texts, CopyCallbacks callbacks)
    : FLayout(layout), FTexts(texts), FCallbacks(std::move(callbacks))
{
}

CardBookWriter::~CardBookWriter()
{
    if (FNumber > 0 && !FFinished)
        Abort();
}

QString CardBookWriter::FolderPath() const
{
    return FNumber > 0 ? FLayout.BookFolderPath(FNumber) : QString();
}

QString CardBookWriter::PlayListPath() const
{
    return FNumber > 0 ? FLayout.BookPlayListPath(FNumber) : QString();
}

QString CardBookWriter::TempFolderPath() const
{
    return FLayout.CardRoot() + u'/' + FTempName;
}

QString CardBookWriter::TempPlayListPath() const
{
    return FLayout.CardRoot() + u'/' + FTempName + FLayout.PlayListFileExt();
}

QStringList CardBookWriter::Entries() const
{
    QStringList entries;
    const QString name = CardLayout::BookFolderName(FNumber);
    for (int i = 0; i < FExts.size(); ++i)
        entries.append(CardLayout::BookEntry(name, i + 1, FExts[i]));
    return entries;
}

int CardBookWriter::Begin(const QString& caption)
{
    // mkdir of the hidden folder is the claim: a number whose hidden folder
    // another writer made a moment ago fails with EEXIST and the next free
    // one is tried. The card root itself is never created: a missing mount
    // point must not become a folder on the computer's own disk.
    // A number another writer holds is passed over even when nothing of its
    // book shows on the card yet.
    const QSet<int> taken = FLayout.TakenBookNumbers();
    for (int n = 1; n <= MaxBookNumber; ++n) {
        if (taken.contains(n) || !FHold.TryTake(FLayout.CardRoot(), n))
            continue;
        const QString name = TempPrefix + CardLayout::BookFolderName(n);
        const QString folder = FLayout.CardRoot() + u'/' + name;
        if (::mkdir(NativePath(folder).constData(), 0755) == 0) {
            FNumber = n;
            FTempName = name;
            FPlaced = false;
            FPlayListPlaced = false;
            FFinished = false;
            FHasPlayList = false;
            FExts.clear();
            FUnflushed.clear();
            WriteStepDone();
            return n;
        }
        const int error = errno;
        FHold.Release();
        if (error != EEXIST)
            RaiseFileError(error, FileAction::CreateFolder, folder);
    }
    WriteLog(QStringLiteral("No free book number on %1 for %2").arg(FLayout.CardRoot(), caption));
    RaiseNoFreeNumber(FTexts, QStringLiteral("CardBookWriter.Begin"));
}

void CardBookWriter::CopyFiles(const QStringList& files)
{
    const QString folder = TempFolderPath();
    for (const QString& source : files) {
        const int index = int(FExts.size()) + 1;
        const QString ext = extOf(source);
        const QString target = folder + u'/' + CardLayout::AudioFileName(index, ext);
        CopyBookFile(source, target, FCallbacks, DefaultCopyChunkSize, false);
        FUnflushed.append(target);
        FExts.append(ext);
        WriteStepDone();
    }
}

void CardBookWriter::FlushFiles()
{
    // One flush of the card's file system writes every file of the book and
    // waits for the device, far quicker than one flush per file, each of
    // which waits for the device on its own. Where it fails, each file is
    // flushed by itself.
    const QString folder = FPlaced ? FolderPath() : TempFolderPath();
    bool synced = FUnflushed.isEmpty();
    if (!synced) {
        const FileHandle handle = FileHandle::Open(folder, O_RDONLY | O_DIRECTORY);
        synced = handle.valid() && ::syncfs(handle.get()) == 0;
    }
    if (!synced)
        for (const QString& file : std::as_const(FUnflushed))
            SyncPath(file);
    FUnflushed.clear();
    SyncPath(folder);
}

void CardBookWriter::WriteTempPlayList()
{
    ReplaceFileAtomically(TempPlayListPath(), EncodeBookPlayList(FTags, Entries()));
}

void CardBookWriter::WritePlayList(const PlaylistTags& tags)
{
    FlushFiles();
    FTags = tags;
    FHasPlayList = true;
    WriteTempPlayList();
    WriteStepDone();
}

void CardBookWriter::CopyPreview(const QString& previewFile)
{
    const QString target = TempFolderPath() + u'/' + QFileInfo(previewFile).fileName();
    CopyBookFile(previewFile, target, FCallbacks, DefaultCopyChunkSize, false);
    FUnflushed.append(target);
    WriteStepDone();
}

void CardBookWriter::Place(const QString& journal)
{
    // The folder first, then the playlist: until the playlist is there the
    // folder is no book to the player, the card list or the next writer.
    for (;;) {
        try {
            RenameNoReplace(TempFolderPath(), FolderPath());
            break;
        } catch (const FileSystemError& e) {
            if (e.ErrorCode() != EEXIST && e.ErrorCode() != ENOTEMPTY)
                throw;
        }
        // Another book took the number meanwhile: the next free one that no
        // other writer holds, with the playlist's entries and the pending
        // entry made for it.
        const QSet<int> taken = FLayout.TakenBookNumbers();
        int n = 1;
        while (n <= MaxBookNumber && (taken.contains(n) || !FMovedHold.TryTake(FLayout.CardRoot(), n)))
            ++n;
        if (n > MaxBookNumber)
            RaiseNoFreeNumber(FTexts, QStringLiteral("CardBookWriter.Finish"));
        FNumber = n;
        if (FHasPlayList)
            WriteTempPlayList();
        SyncPath(FLayout.CardRoot());
        if (!journal.isEmpty()) {
            const std::optional<PendingBook> entry = pendingOf(ReadBytesOrEmpty(journal));
            if (entry) {
                PendingBook moved = *entry;
                moved.Number = n;
                writePending(moved, journal);
            }
        }
    }
    FPlaced = true;
    SyncPath(FLayout.CardRoot());
    WriteStepDone();
    if (FHasPlayList) {
        RenameNoReplace(TempPlayListPath(), PlayListPath());
        FPlayListPlaced = true;
        SyncPath(FLayout.CardRoot());
        WriteStepDone();
    }
}

void CardBookWriter::Finish(BookIssue* issue)
{
    const QString folder = TempFolderPath();
    CardLayout::SetFileAttributesTree(folder, QStringLiteral("*.*"), true, FatAttr::Normal);
    WriteFileAttributes(folder, FatAttr::Normal);
    FlushFiles();
    SyncPath(FLayout.CardRoot());
    WriteStepDone();

    // From the pending entry on, a killed program leaves the book to the
    // next start: placed and issued, or gone.
    QString journal;
    if (issue) {
        issue->Issued = Now();
        journal = writePending({FLayout.CardRoot(), FTempName, FTempName + FLayout.PlayListFileExt(), FNumber, *issue});
        WriteStepDone();
    }
    try {
        Place(journal);
        if (issue) {
            // A row that cannot be written takes the book off the card again,
            // so that card and statistics agree.
            writeIssueRow(*issue, false);
            WriteStepDone();
        }
    } catch (...) {
        Abort();
        try {
            removePending(journal);
        } catch (const std::exception&) {
            // The entry finds no book at the next start and goes then.
        }
        throw;
    }
    FFinished = true;
    try {
        removePending(journal);
    } catch (const std::exception& e) {
        // The next start finds the row written and drops the entry then.
        WriteLog(QStringLiteral("A pending issue could not be removed: ") + ExceptionLogText(e));
    }
    FMovedHold.Release();
    FHold.Release();
    WriteStepDone();
}

void CardBookWriter::Abort() noexcept
{
    if (FNumber <= 0)
        return;
    try {
        ::unlink(NativePath(TempPlayListPath()).constData());
        CardLayout::DeleteFolder(TempFolderPath());
        if (FPlayListPlaced)
            ::unlink(NativePath(PlayListPath()).constData());
        if (FPlaced)
            CardLayout::DeleteFolder(FolderPath());
        SyncPath(FLayout.CardRoot());
    } catch (const std::exception&) {
    }
    FNumber = 0;
    FPlaced = false;
    FPlayListPlaced = false;
    FExts.clear();
    FUnflushed.clear();
    FMovedHold.Release();
    FHold.Release();
}

int WriteBookToCard(const CardLayout& layout, const LocalizedTexts& texts, const QStringList& files,
                    const PlaylistTags& tags, const QString& previewFile, const CopyCallbacks& callbacks,
                    BookIssue* issue, const QString& caption)
{
    CardBookWriter writer(layout, texts, callbacks);
    writer.Begin(caption);
    writer.CopyFiles(files);
    writer.WritePlayList(tags);
    if (!previewFile.isEmpty())
        writer.CopyPreview(previewFile);
    writer.Finish(issue);
    return writer.BookNumber();
}

// ---------------------------------------------------------------- books cut short

QString PendingIssueFolder()
{
    return GetSettingsFolder() + QStringLiteral("PendingIssues/");
}

namespace
{

// Gives the hidden playlist Name (held as Number) of a writer that ended
// after placing its book folder, and before the playlist, its book name.
// True when the book is whole now or is being placed by a running writer;
// false when the playlist belongs to no such book: its book was never
// placed (its hidden folder is still there), or the folder it names has a
// playlist, is gone or lacks a file.
bool PlaceHiddenPlayList(const QString& root, const QString& name, int number)
{
    const QString hiddenFolder = name.left(TempPrefix.size() + 8);
    const QString ext = name.mid(hiddenFolder.size());
    if (ext.isEmpty() || exists(root + u'/' + hiddenFolder))
        return false;
    const QString path = root + u'/' + name;
    QString folder;
    for (const QString& line : CardLayout::LoadPlayList(path)) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString entryFolder = line.section(u'\\', 0, 0);
        if (!CardLayout::IsBookFolderName(entryFolder) || (!folder.isEmpty() && entryFolder != folder) ||
            !exists(root + u'/' + QString(line).replace(u'\\', u'/')))
            return false;
        folder = entryFolder;
    }
    const QString playList = root + u'/' + folder + ext;
    if (folder.isEmpty() || !QFileInfo(root + u'/' + folder).isDir() || exists(playList))
        return false;
    // A book that moved to another number at its end: a writer that is
    // placing it now holds that number too.
    BookNumberHold placing;
    const int placedNumber = folder.mid(5).toInt();
    if (placedNumber != number && !placing.TryTake(root, placedNumber))
        return true;
    try {
        RenameNoReplace(path, playList);
    } catch (const FileSystemError& e) {
        if (e.ErrorCode() == EEXIST)
            return false;
        throw;
    }
    WriteLog(QStringLiteral("A book cut short got its playlist: ") + playList);
    return true;
}

} // namespace

void FinishInterruptedBooks(const QStringList& cardRoots, const QString& playListFileExt)
{
    QStringList roots;
    for (const QString& root : cardRoots)
        if (!root.isEmpty())
            roots.append(ExcludeTrailingPathDelimiter(QDir::cleanPath(root)));
    QSet<QString> named; // hidden names entries still hold, per card
    const QDir folder(PendingIssueFolder());
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const QString file = folder.filePath(name);
        QStringList hidden; // the entry's hidden names, kept while it stays
        try {
            const std::optional<PendingBook> entry = pendingOf(ReadBytesOrEmpty(file));
            if (!entry) {
                WriteLog(QStringLiteral("A pending issue that cannot be read is dropped: ") + file);
                removePending(file);
                continue;
            }
            const QString root = ExcludeTrailingPathDelimiter(QDir::cleanPath(entry->CardRoot));
            hidden = {root + u'/' + entry->TempFolder, root + u'/' + entry->TempPlayList};
            // The entry of a book that a running writer is finishing is that
            // writer's to remove; and a book that moved to another number
            // at its end is not touched while a writer holds that number.
            BookNumberHold hold, moved;
            const int hiddenNumber = hiddenBookNumber(entry->TempFolder);
            if (!roots.contains(root) || !hold.TryTake(root, hiddenNumber) ||
                (entry->Number != hiddenNumber && !moved.TryTake(root, entry->Number))) {
                for (const QString& path : std::as_const(hidden))
                    named.insert(path);
                continue; // the card is elsewhere, or the book is being written
            }
            const CardLayout layout(root, playListFileExt);
            const QString tempFolder = root + u'/' + entry->TempFolder;
            const QString tempPlayList = root + u'/' + entry->TempPlayList;
            const QString ext = entry->TempPlayList.mid(entry->TempFolder.size());
            const QString bookFolder = layout.BookFolderPath(entry->Number);
            const QString playList = bookFolder + ext;
            if (exists(tempFolder)) {
                // Cut short before it was placed: the book goes.
                ::unlink(NativePath(tempPlayList).constData());
                CardLayout::DeleteFolder(tempFolder);
                SyncPath(root);
                WriteLog(QStringLiteral("A book cut short was removed from the card: ") + entry->Issue.Book.Title);
            } else if (exists(bookFolder)) {
                // Placed: its playlist goes beside it, then the row.
                if (exists(tempPlayList) && PlaceHiddenPlayList(root, entry->TempPlayList, entry->Number))
                    SyncPath(root);
                bool ours = false;
                if (layout.IsValidBookPlayList(playList))
                    for (const QString& line : CardLayout::LoadPlayList(playList))
                        ours = ours || line.compare(QStringLiteral("#GUID=") + entry->Issue.Book.GUID,
                                                    Qt::CaseInsensitive) == 0;
                if (ours) {
                    writeIssueRow(entry->Issue, true);
                    WriteLog(QStringLiteral("The issue of a book cut short was recorded: ") + entry->Issue.Book.Title);
                } else {
                    WriteLog(QStringLiteral("A pending issue names a book the card does not hold: ") + bookFolder);
                }
            } else {
                ::unlink(NativePath(tempPlayList).constData());
            }
            removePending(file);
        } catch (const std::exception& e) {
            for (const QString& path : std::as_const(hidden))
                named.insert(path);
            WriteLog(QStringLiteral("A pending issue could not be finished (") + file + QStringLiteral("): ") +
                     ExceptionLogText(e));
        }
    }

    // Hidden books no entry of this computer's user names: a writer killed
    // before its entry was made, one of another user or session, or one that
    // is writing them now, which holds their number. A hidden folder is a
    // book never placed and goes, its playlist first; a hidden playlist
    // beside no hidden folder belongs to a placed book and gets its name, so
    // that the book is whole for the player and for its writer's next start.
    for (const QString& root : std::as_const(roots)) {
        QStringList names;
        if (!ReadFolderNames(root, names))
            continue;
        bool changed = false;
        for (const QString& name : std::as_const(names)) {
            const QString path = root + u'/' + name;
            if (!name.startsWith(TempPrefix + QStringLiteral("BOOK_")) || named.contains(path) || !exists(path))
                continue;
            BookNumberHold hold;
            try {
                const int number = hiddenBookNumber(name);
                if (number > 0 && !hold.TryTake(root, number))
                    continue;
                if (QFileInfo(path).isDir()) {
                    if (number > 0)
                        for (const QString& other : std::as_const(names))
                            if (other.size() > name.size() && other.startsWith(name) &&
                                !named.contains(root + u'/' + other))
                                ::unlink(NativePath(root + u'/' + other).constData());
                    CardLayout::DeleteFolder(path);
                } else if (number == 0 || !PlaceHiddenPlayList(root, name, number)) {
                    ::unlink(NativePath(path).constData());
                }
                changed = true;
            } catch (const std::exception& e) {
                WriteLog(QStringLiteral("A hidden book is left on the card: ") + ExceptionLogText(e));
            }
        }
        if (changed) {
            try {
                SyncPath(root);
            } catch (const std::exception&) {
            }
        }
    }
}
