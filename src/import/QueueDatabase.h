#pragma once
// The import program's queue database "import.mdb" (import folder of the
// settings folder): every import or export is one task, a Queue row named by
// its GUID; a task whose files began to move also has a Done row of the same
// GUID, and a finished task keeps only its Done row (PercentDone = 100).
//
// Every operation opens and closes a connection of its own, so the
// operations may be called from any thread, and the main program may add
// export rows at the same time.
//
// A GUID names at most one unfinished task: AddToQueue refuses a GUID that
// a Queue row already holds. A GUID may still have finished Done rows of
// earlier runs (a book imported again); every look-up of "the task's Done
// row" takes only the unfinished one.

#include "cards/Mp3FilesInfo.h"
#include "shared/catalogue/BookRecordset.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/catalogue/Storage.h"
#include "shared/db/ColumnInfo.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

inline const QString QueueTableName = QStringLiteral("Queue");
inline const QString DoneTableName = QStringLiteral("Done");
inline const QString FtpServersTableName = QStringLiteral("FtpServers");

// The queue database of this computer: GetImportFolder() + "import.mdb".
QString GetQueueDatabasePath();

// Makes sure the queue database exists: creates the import folder with its
// parents and copies the template "emptyimport.mdb" when the file is
// missing (never over an existing file; a copy that loses a race with
// another program is no error). Returns the file's path. Throws ZelvorError
// when the folder or the copy cannot be made.
QString CreateQueueDatabase(const QString& importFolder);

// Brings a queue database up to date, as every start does: the catalogue
// and queue column additions on Queue and Done, then Priority, FtpBookID,
// FtpServerID, the FtpServers table, BasePath and PreviewFile. Running it
// again changes nothing. Throws DatabaseError.
void UpgradeQueueTables(const QString& queueDatabasePath);

// Storage folder + "Import/" + computer name + "/": where a storage's tasks
// keep their work folders.
QString GetStorageImportFolder(const QString& storageFolder);

// Whether Name may name a work folder inside a storage import folder: not
// empty, one path component (no "/" or "\", not "." or ".."), no control
// characters. GUIDs read from files or rows that fail this never name a
// folder to create or delete.
bool IsTaskFolderName(const QString& name);

// The work folder of a task: GetStorageImportFolder(storage) + guid + "/".
// Throws ZelvorError when the GUID is no task folder name or the storage
// folder is not absolute (an empty base would name a folder of the working
// directory).
QString GetTaskWorkFolder(const QString& storageFolder, const QString& guid);

// What the program itself knows of a book it queues: the target storage and
// the analysis of the book's files. Never read from a file or a peer, so
// the task's own columns (BasePath, FileList, BookSize, the FTP columns) are
// taken from here and from nowhere else.
struct QueueTaskData {
    QString BasePath;       // the target storage folder, with its trailing "/"
    TMP3FilesInfo BookInfo; // the analysed book (empty for an FTP book)
    // FTP books: their size and empty file list come from the server's
    // catalogue, and the two FTP columns name the server and the book.
    std::optional<qint64> BookSize;
    std::optional<QStringList> FileList;
    std::optional<qint32> FtpServerID;
    std::optional<qint32> FtpBookID;
};

// FileList lines are stored in the Windows form ("\" between folders), as
// the export rows of the main program are; what is read accepts both
// separators. The engine sees "/" paths only. A path whose names hold a "\"
// is stored as it stands, and a line holding a "/" is read as it stands.
QString QueueLineFromPath(QString path);
QString PathFromQueueLine(QString line);

// The default value of a column for a new task (names compared without
// regard to case): BasePath, FileList (lines joined by CR LF), BookSize,
// File_num, Total_size_KB (bytes / 1024, halves to even),
// Total_length_SEC, Title, Author and Announcer (the analysed announcer),
// Publish_date, Annotation, GUID (empty when the book has none),
// FtpServerID, FtpBookID. Any other column gives NULL (a null QVariant).
QVariant FillDefaultField(const QString& name, const QueueTaskData& data);

// The catalogue columns of a task: those of the Queue table that outside
// input (a book list, a playlist's tags, a server's catalogue, the book
// card) may set. Every other column is the task's own.
bool IsQueueCatalogueColumn(const QString& name);

// A source's filler: the value of one catalogue column of the new row
// (a null QVariant stores NULL). It is asked only for catalogue columns;
// a filler calls FillDefaultField for the columns it does not know.
using QueueFiller = std::function<QVariant(const QString& column, ColumnKind kind, const QueueTaskData& data)>;
// A source's validator: sees the filled catalogue columns of the new row
// (the task's own columns are not in it), may change them (the book card),
// and answers true to queue the book. It runs before any transaction opens,
// so it may ask the user.
using QueueValidator = std::function<bool(BookEditRecord& row)>;

enum class AddToQueueOutcome {
    Added,
    Rejected,      // the validator answered false
    AlreadyQueued, // a Queue row already holds the GUID
};
struct AddToQueueResult {
    AddToQueueOutcome Outcome = AddToQueueOutcome::Rejected;
    qint64 ID = 0; // the new Queue row's ID (its Priority too)
    QString GUID;  // the new row's GUID (made when the book had none)
};

// One queued task as the engine reads it.
struct QueueTask {
    TBookData Book;       // ID = the Queue row's ID; BasePath = the target storage
    qint64 TaskSize = 0;  // BookSize
    qint64 DoneBytes = 0; // Progress (NULL = 0)
    QStringList Lines;    // FileList split into lines, paths with "/"
    QString PreviewFile;
    bool Export = false; // RecordDirection = 1
    QString ExportFileName;
    qint32 ExportBookID = 0;
};

// What the queue changes are told to the rest of the program.
struct QueueHooks {
    // One line of the import program's log.
    std::function<void(const QString& line)> Log;
    // The pending sizes of the storages changed (rows added, deleted or
    // resumed): the free-space watch restarts.
    std::function<void()> PendingSizesChanged;
    // DeleteTask asks the engine to stop the task of that GUID when it runs.
    std::function<void(const QString& guid)> StopTask;
};

class QueueDatabase
{
public:
    explicit QueueDatabase(const QString& fileName, QueueHooks hooks = {});

    const QString& FileName() const noexcept { return FFileName; }

    // Adds one task. The catalogue columns come from the filler (or
    // FillDefaultField without one), the task's own columns from Data. A
    // missing or empty GUID gets a new one. The validator may refuse the
    // row; a GUID already queued is refused. Priority := ID. Errors of the
    // filler, the validator or the database propagate and store nothing.
    AddToQueueResult AddToQueue(const QueueTaskData& data, const QueueValidator& validator = {},
                                const QueueFiller& filler = {});

    // The first queued local task by Priority (no error, no FTP book);
    // nothing when there is none.
    std::optional<QueueTask> ReadNextLocalTask();
    // The first queued FTP book of a server by Priority; nothing when none.
    std::optional<QueueTask> ReadNextFtpTask(qint32 ftpServerID);
    // A downloaded FTP book is in the catalogue: its Queue row becomes a
    // finished Done row (empty FileList), in one transaction. Throws when no
    // queued FTP book has the GUID.
    void FinishFtpTask(const QString& guid);
    // The GUID of every Queue row, by ID.
    QStringList GetQueueGUIDs();

    // Progress of a task; BookSize too when bookSize > 0.
    void UpdateProgress(const QString& guid, qint64 bookSize, qint64 done);
    // One file of the running task is written: the task's unfinished Done row
    // (made from its Queue row at the first file) lists Target, and the Queue
    // row's FileList loses SourceLine.
    void MoveFileToDone(const QueueTask& task, const QString& sourceLine, const QString& targetPath);
    // The same for several files (source line, target) in one transaction,
    // with the task's progress when given.
    void MoveFilesToDone(const QueueTask& task, const QList<QPair<QString, QString>>& files,
                         std::optional<qint64> progress = std::nullopt);
    // The running task is finished: its Done row gets PercentDone = 100 and
    // its Queue row goes, in one transaction.
    void FinishDoneRow(const QueueTask& task);

    // The unfinished Done row of a GUID, as a book record (ID = the Done
    // row's ID, BasePath = the target storage); nothing when there is none.
    std::optional<TBookData> ReadDoneBook(const QString& guid);
    // The targets written so far for the GUID's unfinished task; empty
    // without a Done row.
    QStringList ReadDoneFileList(const QString& guid);
    // The values of the unfinished Done row of the GUID by column, for the
    // columns a new catalogue row takes from the finished task; empty
    // without a row.
    QList<QPair<QString, QVariant>> ReadDoneValues(const QString& guid);
    // The same of the GUID's Queue row (a downloaded FTP book has no Done
    // row before it is finished); empty without a row.
    QList<QPair<QString, QVariant>> ReadQueueValues(const QString& guid);

    // Single column writes of the engine.
    void SetPreviewFile(const QString& guid, const QString& path);    // Queue.PreviewFile
    void SetDoneTotalSizeKB(const QString& guid, qint64 totalSizeKB); // the unfinished Done row
    void SetTaskError(const QString& guid, const QString& errorText); // Queue.ErrorString

    // The main window's list commands. An empty GUID or one that is no task
    // folder name never names a folder to delete; its rows are still deleted.
    void DeleteTask(const QString& guid, const QString& storageFolder);
    void DeleteTaskData(const QString& guid, const QString& storageFolder);
    // One finished entry of the list, by its Done row: the row goes, and the
    // work folder of its GUID unless a Queue row holds the GUID (the same
    // book queued again works there). Other rows of the GUID stay.
    void DeleteDoneEntry(qint64 doneID);
    // One failed task, while its Queue row still holds its error: that row,
    // its unfinished Done row and its work folder go. A task resumed
    // meanwhile and the finished rows of earlier runs stay.
    void DeleteFailedTask(const QString& guid);
    // Finished and failed tasks go (rows and work folders); queued tasks,
    // also those that have begun, stay with their work folders.
    void DeleteAllDone();
    void ResumeTask(const QString& guid);
    // Swaps the Priority of two Queue rows; a missing row changes nothing.
    void SwapPriority(const QString& guidA, const QString& guidB);

    // Start-up sweep: in the storage import folder of every enabled storage,
    // each entry that no Queue row owns by GUID is deleted. Links are removed as links, never followed; a
    // storage whose import folder is reached through a link is skipped.
    void CleanTaskFolders(const StorageList& storages);

private:
    void Log(const QString& line) const;
    void NotifyPendingSizes() const;

    QString FFileName;
    QueueHooks FHooks;
};
