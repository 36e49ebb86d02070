/*
 * Keeps the import queue in a database file: the Queue table holds tasks still to run, the Done
 * table holds the written files of a running task and the rows of finished ones, and each task has
 * a work folder named by its GUID under the storage import folder. A task enters through
 * AddToQueue, and a worker takes it with ReadNextLocalTask or ReadNextFtpTask. MoveFilesToDone
 * moves each written file's line from the Queue row into the task's unfinished Done row, and
 * FinishDoneRow or FinishFtpTask then marks that Done row finished and drops the Queue row. Every
 * method opens its own connection, and changes that span several statements run in one
 * transaction. The delete methods remove rows first and only then, with the connection closed, the
 * task folder, through one guarded helper.
 */
#include "QueueDatabase.h"

#include "ImportCatalogue.h"

#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Paths.h"
#include "shared/base/WideFileUtils.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/db/DatabaseUpgrade.h"
#include "shared/options/DatabaseFiles.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace
{

// Stored file lists are joined with CR LF; SplitLines also accepts bare LF line breaks.
const QString CrLf = QStringLiteral("\r\n");
// Used by CopyQueueRowToDone when no Queue row matches its condition.
const QString UnknownTaskText = QStringLiteral("The task %1 is no longer queued");

// The columns of a task that outside input may set: the book's catalogue
// fields. Everything else in Queue and Done steers the task (its target,
// its files, its direction) and is set by the program alone.
const QStringList CatalogueColumns = {QStringLiteral("GUID"),
                                      QStringLiteral("Title"),
                                      QStringLiteral("Author"),
                                      QStringLiteral("Subject"),
                                      QStringLiteral("Publisher"),
                                      QStringLiteral("Publish_date"),
                                      QStringLiteral("Publish_place"),
                                      QStringLiteral("Udk"),
                                      QStringLiteral("Bbk"),
                                      QStringLiteral("Isbn"),
                                      QStringLiteral("Issn"),
                                      QStringLiteral("Page_num"),
                                      QStringLiteral("Annotation"),
                                      QStringLiteral("Announcer"),
                                      QStringLiteral("File_num"),
                                      QStringLiteral("Total_size_KB"),
                                      QStringLiteral("Total_length_SEC"),
                                      QStringLiteral("AddDate"),
                                      QStringLiteral("SubTitle"),
                                      QStringLiteral("RecordSource"),
                                      QStringLiteral("BookPrintInfo")};

// GUIDs compare as the old engine compared text.
QString GuidIs()
{
    // Gives one "?" placeholder, so callers must bind the GUID at that placeholder's place among
    // the statement's parameters.
    return QStringLiteral("GUID = ? COLLATE ") + UnicodeNoCaseCollation;
}

// The Done row of a task still running or interrupted; finished rows of
// earlier runs of the same GUID never answer for it.
QString UnfinishedDoneRow()
{
    // PercentDone NULL counts as unfinished, and a new Done row is created with NULL. If several
    // unfinished rows exist, ORDER BY ID DESC picks the newest.
    return QStringLiteral("SELECT * FROM Done WHERE %1 AND (PercentDone IS NULL OR PercentDone <> 100) "
                          "ORDER BY ID DESC LIMIT 1")
        .arg(GuidIs());
}

// Example: "a\r\nb\r\n" becomes "a\nb\n", splits into ["a", "b", ""] and loses the empty tail,
// giving ["a", "b"]. Empty text gives an empty list rather than one empty line.
QStringList SplitLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString t = text;
    t.replace(CrLf, QStringLiteral("\n"));
    QStringList lines = t.split(u'\n');
    // A list written with a closing line break has no empty last line.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Turns a stored list into paths, each line decoded the way PathFromQueueLine reads it.
QStringList LinesAsPaths(const QString& text)
{
    QStringList lines = SplitLines(text);
    for (QString& line : lines)
        line = PathFromQueueLine(line);
    return lines;
}

// lstat does not follow links, so a link to a folder yields false. The trailing delimiter is
// removed first, since a path ending in "/" would make lstat resolve the link.
bool IsRealFolder(const QString& path)
{
    struct stat st {
    };
    return ::lstat(NativePath(ExcludeTrailingPathDelimiter(path)).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The storage import folder, when neither "Import" nor the computer's folder
// in it is a link: a sweep or a delete inside it then stays inside it.
bool HasOwnImportFolder(const QString& storageFolder)
{
    // Both levels are checked, so a link at either level makes this false.
    const QString import = IncludeTrailingPathDelimiter(storageFolder) + QStringLiteral("Import");
    return IsRealFolder(import) && IsRealFolder(GetStorageImportFolder(storageFolder));
}

// Deletes one entry of a storage import folder: a folder with its tree, a
// link as a link.
void DeleteImportEntry(const QString& storageFolder, const QString& name)
{
    // Does nothing unless the name is a single entry (no separators, not "." or "..") and the
    // storage folder is absolute with real import folders, so the computed path cannot leave the
    // import folder.
    if (!IsTaskFolderName(name) || !QDir::isAbsolutePath(storageFolder) || !HasOwnImportFolder(storageFolder))
        return;
    const QString path = GetStorageImportFolder(storageFolder) + name;
    // Tested before IsRealFolder, so DelTreeW is never started on a link, and only the link itself
    // is removed.
    if (QFileInfo(path).isSymLink()) {
        RemoveFileW(path);
        return;
    }
    // Entries that are neither a link nor a folder, or are missing, are left alone.
    if (IsRealFolder(path))
        DelTreeW(path);
}

// Case-insensitive, so GUIDs and folder names that differ only in letter case count as equal.
bool ContainsNoCase(const QStringList& list, const QString& text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

} // namespace

QString GetQueueDatabasePath()
{
    return GetImportFolder() + ImportDatabaseFileName;
}

// An existing file is returned untouched; otherwise the folder path is made and the database is
// copied from its template.
QString CreateQueueDatabase(const QString& importFolder)
{
    const QString path = IncludeTrailingPathDelimiter(importFolder) + ImportDatabaseFileName;
    if (QFileInfo::exists(path))
        return path;
    MakeFolderPath(importFolder);
    try {
        CreateDatabaseFromTemplate(ImportDatabaseFileName, path);
    } catch (const ZelvorError&) {
        // Another program made it meanwhile: that copy is as good.
        if (!QFileInfo(path).isFile())
            throw;
    }
    return path;
}

// Each column list is added to both Queue and Done, which makes four AddMissingColumns calls,
// before the later columns are added one by one in a single transaction.
void UpgradeQueueTables(const QString& queueDatabasePath)
{
    for (const QString& list : {CatalogueColumnsList, QueueColumnsList})
        for (const QString& table : {QueueTableName, DoneTableName})
            AddMissingColumns(queueDatabasePath, table, list);

    const std::unique_ptr<Database> db = OpenADOConnection(queueDatabasePath);
    Transaction t(*db);
    // HasColumn is checked first, so running the upgrade again on an upgraded file changes
    // nothing.
    const auto add = [&](const QString& table, const QString& column, const QString& type) {
        if (!db->HasColumn(table, column))
            db->Execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                            .arg(QuoteIdentifier(table), QuoteIdentifier(column), type));
    };
    const QString integer = QStringLiteral("INTEGER");
    const QString text255 = QStringLiteral("TEXT(255)");
    add(QueueTableName, QStringLiteral("Priority"), integer);
    add(QueueTableName, QStringLiteral("FtpBookID"), integer);
    add(QueueTableName, QStringLiteral("FtpServerID"), integer);
    // An empty resolved name means the table is absent, and only then is it created.
    if (db->ResolveTableName(FtpServersTableName).isEmpty())
        db->Execute(QStringLiteral("CREATE TABLE FtpServers (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT(255), "
                                   "Host TEXT(255), Port INTEGER, UserName TEXT(255), Password TEXT(255), "
                                   "Folder TEXT(255), PassiveMode BOOLEAN)"));
    add(QueueTableName, QStringLiteral("BasePath"), text255);
    add(QueueTableName, QStringLiteral("PreviewFile"), text255);
    add(DoneTableName, QStringLiteral("BasePath"), text255);
    // Every look-up of a task's Done row tells finished from unfinished rows.
    add(DoneTableName, QStringLiteral("PercentDone"), integer);
    t.Commit();
}

// Example: storage "/mnt/s" gives "/mnt/s/Import/" + computer name + "/", and the result always
// ends in "/".
QString GetStorageImportFolder(const QString& storageFolder)
{
    return IncludeTrailingPathDelimiter(storageFolder) + QStringLiteral("Import/") + GetComputerName() +
           QLatin1Char('/');
}

// Accepts a name only if it is one entry of at most 200 UTF-16 units with no "/", "\", control
// character or DEL. Example: "{A1B2}" passes, while "a/b", ".." and "" fail.
bool IsTaskFolderName(const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || name.size() > 200)
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

// Throws LocalizedError when the GUID cannot name a folder or the storage folder is not absolute;
// otherwise returns the import folder, then the GUID, then "/".
QString GetTaskWorkFolder(const QString& storageFolder, const QString& guid)
{
    if (!IsTaskFolderName(guid))
        throw LocalizedError(QStringLiteral("GetTaskWorkFolder"),
                             QStringLiteral("The task's GUID \"%1\" cannot name a folder").arg(guid),
                             QStringLiteral("QueueDatabase.Messages.GuidNoFolder"),
                             QStringLiteral("GUID книги «%s» не может быть именем папки задания"), {guid});
    if (!QDir::isAbsolutePath(storageFolder))
        throw LocalizedError(QStringLiteral("GetTaskWorkFolder"),
                             QStringLiteral("The task has no storage folder: \"%1\"").arg(storageFolder),
                             QStringLiteral("QueueDatabase.Messages.NoStorageFolder"),
                             QStringLiteral("У задания нет папки хранилища: «%s»"), {storageFolder});
    return GetStorageImportFolder(storageFolder) + guid + QLatin1Char('/');
}

// Example: "/books/a/b.mp3" is stored as "\books\a\b.mp3"; "/x/a\b.mp3" is stored unchanged.
QString QueueLineFromPath(QString path)
{
    // A "\" inside a name would be read back as a folder separator: such a
    // path is stored as it stands, and its "/" tells the reader so.
    if (path.contains(u'\\'))
        return path;
    return path.replace(u'/', u'\\');
}

// Example: "\books\a\b.mp3" is read back as "/books/a/b.mp3", while "/x/a\b.mp3" keeps its "\"
// inside the name.
QString PathFromQueueLine(QString line)
{
    // A line in the Windows form holds no "/" (every one became "\"); a line
    // that holds one is a path as it stands, whatever "\" its names hold.
    if (line.contains(u'/'))
        return line;
    return line.replace(u'\\', u'/');
}

// Gives the default value for a column of the Queue row, matching the column name
// case-insensitively; unknown columns, and the FTP columns when their data is unset, get a null
// QVariant.
QVariant FillDefaultField(const QString& name, const QueueTaskData& data)
{
    const auto is = [&](const char* column) { return name.compare(QLatin1String(column), Qt::CaseInsensitive) == 0; };
    const TMP3FilesInfo& info = data.BookInfo;
    if (is("BasePath"))
        return data.BasePath;
    if (is("FileList")) {
        // An explicit FileList in data wins over the book's file paths; each entry is stored in
        // queue-line form.
        QStringList lines = data.FileList.value_or(info.FilePaths());
        for (QString& line : lines)
            line = QueueLineFromPath(line);
        return lines.join(CrLf);
    }
    if (is("BookSize"))
        return data.BookSize.value_or(info.TotalSize);
    if (is("File_num"))
        return qint64(info.Files.size());
    if (is("Total_size_KB"))
        return SizeInKB(info.TotalSize);
    if (is("Total_length_SEC"))
        return info.TotalSeconds;
    if (is("Title"))
        return info.Title;
    if (is("Author") || is("Announcer"))
        return info.Announcer;
    if (is("Publish_date"))
        return info.PublishDate;
    if (is("Annotation"))
        return info.Annotation;
    if (is("GUID"))
        return info.GUID;
    if (is("FtpServerID") && data.FtpServerID)
        return *data.FtpServerID;
    if (is("FtpBookID") && data.FtpBookID)
        return *data.FtpBookID;
    return {};
}

bool IsQueueCatalogueColumn(const QString& name)
{
    return CatalogueColumns.contains(name, Qt::CaseInsensitive);
}

// Opens no connection here; each method opens the file named by FFileName when it is called.
QueueDatabase::QueueDatabase(const QString& fileName, QueueHooks hooks) : FFileName(fileName), FHooks(std::move(hooks))
{
}

namespace
{

// Appends a Done row holding every column that Done also has of the Queue
// row meeting Condition (one "?" for Value); the new row's ID is
// LastInsertRowId().
void CopyQueueRowToDone(Database& db, const QString& condition, const QVariant& value, const QString& operation,
                        const QString& guid)
{
    // Only non-autonumber Queue columns that Done also has are copied, so Done gets its own new
    // ID.
    QStringList names;
    for (const ColumnInfo& c : db.Columns(QueueTableName))
        if (c.Kind != ColumnKind::AutoNumber && db.HasColumn(DoneTableName, c.Name))
            names.append(QuoteIdentifier(c.Name));
    const QString list = names.join(QStringLiteral(", "));
    // LIMIT 1 copies a single row even if the condition matches several.
    db.Execute(QStringLiteral("INSERT INTO Done (%1) SELECT %1 FROM Queue WHERE %2 LIMIT 1").arg(list, condition),
               {value});
    // No matching Queue row means no insert; the error names the operation and the GUID.
    if (db.Changes() != 1)
        throw EExtraInfoException(operation, UnknownTaskText.arg(guid));
}

// Each list of a task is read and written once for a whole batch of files: a
// book of many files would otherwise rewrite both growing lists once for each
// file.

// Appends the targets of Files (source line, target) to the task's unfinished
// Done row, which the first written file makes as a copy of the Queue row.
// Returns how many such rows there were before (0 or 1).
int AppendDoneTargets(Database& db, const QueueTask& task, const QList<QPair<QString, QString>>& files)
{
    // Targets are stored in queue-line form, as the Queue list is.
    QStringList targets;
    for (const auto& file : files)
        targets.append(QueueLineFromPath(file.second));
    const QString guid = task.Book.GUID;
    const Recordset done = db.Select(UnfinishedDoneRow(), {guid});
    if (done.IsEmpty()) {
        // First batch of the task: the copied row carries the Queue's source list, so FileList is
        // replaced by this batch's targets, BookSize by the task size, and PercentDone is set to
        // NULL to mark the row unfinished.
        CopyQueueRowToDone(db, QStringLiteral("ID = ?"), qint64(task.Book.ID), QStringLiteral("MoveFileToDone"), guid);
        db.Execute(QStringLiteral("UPDATE Done SET FileList = ?, BookSize = ?, PercentDone = NULL WHERE ID = ?"),
                   {targets.join(CrLf), task.TaskSize, db.LastInsertRowId()});
    } else {
        // Later batches append. Example: stored "a\r\nb" with new target c gives "a\r\nb\r\nc".
        const QStringList lines = SplitLines(done.GetText(0, QStringLiteral("FileList"))) + targets;
        db.Execute(QStringLiteral("UPDATE Done SET FileList = ? WHERE ID = ?"),
                   {lines.join(CrLf), done.GetInt64(0, QStringLiteral("ID"))});
    }
    // The count comes from the select made before any insert, and its LIMIT 1 keeps it at 0 or 1.
    return done.RecordCount();
}

// Each written file takes from the Queue row's list the first line that
// names its source, in either separator.
void RemoveQueueLines(Database& db, const QueueTask& task, const QList<QPair<QString, QString>>& files)
{
    // A Queue row that is gone leaves nothing to remove.
    const qint64 id = task.Book.ID;
    const Recordset queued = db.Select(QStringLiteral("SELECT FileList FROM Queue WHERE ID = ?"), {id});
    if (queued.IsEmpty())
        return;
    QStringList lines = SplitLines(queued.GetText(0, 0));
    QStringList paths;
    // Lines are compared in path form, so a stored line matches a source written with either
    // separator.
    for (const QString& line : std::as_const(lines))
        paths.append(PathFromQueueLine(line));
    const qsizetype before = lines.size();
    for (const auto& file : files) {
        const qsizetype i = paths.indexOf(PathFromQueueLine(file.first));
        // Only the first matching line goes for each file; a source listed twice needs two entries
        // in files to leave the list entirely.
        if (i >= 0) {
            lines.removeAt(i);
            paths.removeAt(i);
        }
    }
    // The row is written back only if at least one line was removed.
    if (lines.size() != before)
        db.Execute(QStringLiteral("UPDATE Queue SET FileList = ? WHERE ID = ?"), {lines.join(CrLf), id});
}

// The task in the first row of a Queue query.
QueueTask ReadTask(const Recordset& rs)
{
    QueueTask task;
    ReadBookDataFromQuery(task.Book, rs, 0);
    task.TaskSize = rs.GetInt64(0, QStringLiteral("BookSize"));
    task.DoneBytes = rs.GetInt64(0, QStringLiteral("Progress"));
    task.Lines = LinesAsPaths(rs.GetText(0, QStringLiteral("FileList")));
    task.PreviewFile = rs.GetText(0, QStringLiteral("PreviewFile"));
    // Only RecordDirection 1 marks an export; any other value, NULL included, reads as an import.
    task.Export = rs.GetInt64(0, QStringLiteral("RecordDirection")) == 1;
    task.ExportFileName = rs.GetText(0, QStringLiteral("ExportFileName"));
    task.ExportBookID = rs.GetInt(0, QStringLiteral("ExportBookID"));
    return task;
}

bool IsGuidQueued(Database& db, const QString& guid)
{
    return !db.Select(QStringLiteral("SELECT ID FROM Queue WHERE %1 LIMIT 1").arg(GuidIs()), {guid}).IsEmpty();
}

} // namespace

AddToQueueResult QueueDatabase::AddToQueue(const QueueTaskData& data, const QueueValidator& validator,
                                           const QueueFiller& filler)
{
    const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
    const QList<ColumnInfo> columns = db->Columns(QueueTableName);

    // Outside input reaches only the catalogue columns of the row.
    QList<ColumnInfo> bookColumns;
    for (const ColumnInfo& c : columns)
        if (c.Kind != ColumnKind::AutoNumber && IsQueueCatalogueColumn(c.Name))
            bookColumns.append(c);
    BookEditRecord row(bookColumns, QVariantList(bookColumns.size()));
    for (int i = 0; i < row.FieldCount(); ++i) {
        const ColumnInfo& c = row.Field(i);
        // When a filler is given it replaces FillDefaultField entirely for the catalogue columns.
        row.SetValue(i, filler ? filler(c.Name, c.Kind, data) : FillDefaultField(c.Name, data));
    }
    // Only a row that has a GUID column gets one, and only when its value is blank after trimming.
    const auto ensureGuid = [&row] {
        if (row.FieldIndex(QStringLiteral("GUID")) >= 0 &&
            row.Value(QStringLiteral("GUID")).toString().trimmed().isEmpty())
            row.SetValue(QStringLiteral("GUID"), NewGuidString());
    };
    ensureGuid();

    AddToQueueResult result;
    result.GUID = row.Value(QStringLiteral("GUID")).toString();
    // Refused before the validator asks the user anything.
    if (IsGuidQueued(*db, result.GUID)) {
        result.Outcome = AddToQueueOutcome::AlreadyQueued;
        return result;
    }
    if (validator && !validator(row)) {
        result.Outcome = AddToQueueOutcome::Rejected;
        return result;
    }
    // Repeated after the validator, and the GUID read again, so the checks below use the row as it
    // stands after validation.
    ensureGuid();
    result.GUID = row.Value(QStringLiteral("GUID")).toString();
    // The GUID later names the task's work folder, so a GUID that cannot be a folder name stops
    // the add with an error.
    if (!IsTaskFolderName(result.GUID))
        throw LocalizedError(QStringLiteral("AddToQueue"),
                             QStringLiteral("The book's GUID \"%1\" cannot name a task").arg(result.GUID),
                             QStringLiteral("QueueDatabase.Messages.GuidNoTask"),
                             QStringLiteral("GUID книги «%s» не может быть именем задания"), {result.GUID});

    QStringList names;
    QStringList marks;
    QVariantList values;
    for (const ColumnInfo& c : columns) {
        if (c.Kind == ColumnKind::AutoNumber)
            continue;
        names.append(QuoteIdentifier(c.Name));
        marks.append(QStringLiteral("?"));
        // Catalogue columns take the row's validated values; steering columns are always filled
        // from data.
        values.append(IsQueueCatalogueColumn(c.Name) ? row.Value(c.Name) : FillDefaultField(c.Name, data));
    }

    Transaction t(*db);
    // Checked again inside the transaction: the main program may have
    // queued the book meanwhile.
    if (IsGuidQueued(*db, result.GUID)) {
        result.Outcome = AddToQueueOutcome::AlreadyQueued;
        return result;
    }
    // An unfinished Done row without its task (left by a crash between the
    // two steps of an older finish) would hand the new task its old list.
    db->Execute(
        QStringLiteral("DELETE FROM Done WHERE %1 AND (PercentDone IS NULL OR PercentDone <> 100)").arg(GuidIs()),
        {result.GUID});
    db->Execute(QStringLiteral("INSERT INTO Queue (%1) VALUES (%2)")
                    .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                values);
    // The new ID becomes the row's Priority. Since IDs grow, ordering by Priority then ID puts the
    // new row last until SwapPriority exchanges values.
    result.ID = db->LastInsertRowId();
    // Rows are processed by Priority: a new row comes last.
    db->Execute(QStringLiteral("UPDATE Queue SET Priority = ? WHERE ID = ?"), {result.ID, result.ID});
    t.Commit();
    result.Outcome = AddToQueueOutcome::Added;

    // Logged only after the commit, so a refused or failed add logs nothing.
    Log(QStringLiteral("Added to queue: ") + row.Value(QStringLiteral("Title")).toString() + QStringLiteral(", ") +
        row.Value(QStringLiteral("Author")).toString());
    NotifyPendingSizes();
    return result;
}

// Takes only rows with no error and no FtpBookID, with the lowest Priority first and ID breaking
// ties.
std::optional<QueueTask> QueueDatabase::ReadNextLocalTask()
{
    const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
    const Recordset rs =
        db->Select(QStringLiteral("SELECT * FROM Queue WHERE ErrorString IS NULL AND FtpBookID IS NULL "
                                  "ORDER BY Priority, ID LIMIT 1"));
    if (rs.IsEmpty())
        return std::nullopt;
    return ReadTask(rs);
}

// Lists every queued GUID, failed and FTP tasks included, in ID order.
QStringList QueueDatabase::GetQueueGUIDs()
{
    const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
    const Recordset rs = db->Select(QStringLiteral("SELECT GUID FROM Queue ORDER BY ID"));
    QStringList guids;
    for (int i = 0; i < rs.RecordCount(); ++i)
        guids.append(rs.GetText(i, 0));
    return guids;
}

void QueueDatabase::UpdateProgress(const QString& guid, qint64 bookSize, qint64 done)
{
    const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
    // A size of zero or less leaves the stored BookSize as it is. The parameters follow the
    // placeholders: progress, size, then the GUID.
    if (bookSize > 0)
        db->Execute(QStringLiteral("UPDATE Queue SET Progress = ?, BookSize = ? WHERE %1").arg(GuidIs()),
                    {done, bookSize, guid});
    else
        db->Execute(QStringLiteral("UPDATE Queue SET Progress = ? WHERE %1").arg(GuidIs()), {done, guid});
}

// Single-file form of MoveFilesToDone; it leaves Progress unchanged.
void QueueDatabase::MoveFileToDone(const QueueTask& task, const QString& sourceLine, const QString& targetPath)
{
    MoveFilesToDone(task, {{sourceLine, targetPath}});
}

// The Done append and the Queue line removal share one transaction, so a file's line is never in
// both lists or in neither. An empty batch still stores the progress.
void QueueDatabase::MoveFilesToDone(const QueueTask& task, const QList<QPair<QString, QString>>& files,
                                    std::optional<qint64> progress)
{
    Log(QStringLiteral("MoveFileToDone"));
    const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
    Transaction t(*db);
    if (!files.isEmpty()) {
        const int doneRows = AppendDoneTargets(*db, task, files);
        Log(QStringLiteral("Query.RecordCount ") + QString::number(doneRows));
        Log(FFileName);
        RemoveQueueLines(*db, task, files);
    }
    if (progress)
        db->Execute(QStringLiteral("UPDATE Queue SET Progress = ? WHERE ID = ?"), {*progress, qint64(task.Book.ID)});
    t.Commit();
    Log(QStringLiteral("MoveFileToDone Finish"));
}

// Marks every unfinished Done row of the GUID as finished, not just the newest. A task that wrote
// no files has no Done row, and only its Queue row goes.
void QueueDatabase::FinishDoneRow(const QueueTask& task)
{
    const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
    // One transaction: a task is never both finished and still queued.
    Transaction t(*db);
    db->Execute(
        QStringLiteral("UPDATE Done SET PercentDone = 100 WHERE %1 AND (PercentDone IS NULL OR PercentDone <> 100)")
            .arg(GuidIs()),
        {task.Book.GUID});
    db->Execute(QStringLiteral("DELETE FROM Queue WHERE ID = ?"), {qint64(task.Book.ID)});
    t.Commit();
}

// Same choice as ReadNextLocalTask, but only FTP rows of the given server.
std::optional<QueueTask> QueueDatabase::ReadNextFtpTask(qint32 ftpServerID)
{
    const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
    const Recordset rs =
        db->Select(QStringLiteral("SELECT * FROM Queue WHERE ErrorString IS NULL AND FtpBookID IS NOT NULL "
                                  "AND FtpServerID = ? ORDER BY Priority, ID LIMIT 1"),
                   {qint64(ftpServerID)});
    if (rs.IsEmpty())
        return std::nullopt;
    return ReadTask(rs);
}

// The Done row is finished at once with an empty list; if no FTP row exists for the GUID,
// CopyQueueRowToDone throws and nothing changes. All Queue rows of the GUID are then deleted.
void QueueDatabase::FinishFtpTask(const QString& guid)
{
    const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
    Transaction t(*db);
    CopyQueueRowToDone(*db, GuidIs() + QStringLiteral(" AND FtpBookID IS NOT NULL"), guid,
                       QStringLiteral("FinishFtpTask"), guid);
    db->Execute(QStringLiteral("UPDATE Done SET FileList = '', PercentDone = 100 WHERE ID = ?"),
                {db->LastInsertRowId()});
    db->Execute(QStringLiteral("DELETE FROM Queue WHERE %1").arg(GuidIs()), {guid});
    t.Commit();
}

// Reads only the unfinished Done row, so a task with only finished rows yields nullopt.
std::optional<TBookData> QueueDatabase::ReadDoneBook(const QString& guid)
{
    const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
    const Recordset rs = db->Select(UnfinishedDoneRow(), {guid});
    if (rs.IsEmpty())
        return std::nullopt;
    TBookData book;
    ReadBookDataFromQuery(book, rs, 0);
    return book;
}

QStringList QueueDatabase::ReadDoneFileList(const QString& guid)
{
    const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
    const Recordset rs = db->Select(UnfinishedDoneRow(), {guid});
    // No unfinished row gives an empty list.
    return rs.IsEmpty() ? QStringList() : LinesAsPaths(rs.GetText(0, QStringLiteral("FileList")));
}

namespace
{

// The values of the first row the select gives, by column, without the
// automatic key and the empty ones: what a task's row carries over.
QList<QPair<QString, QVariant>> FirstRowValues(const QString& fileName, const QString& table, const QString& select,
                                               const QString& guid)
{
    const std::unique_ptr<Database> db = OpenADOConnection(fileName);
    const QList<ColumnInfo> columns = db->Columns(table);
    const Recordset rs = db->Select(select, {guid});
    QList<QPair<QString, QVariant>> values;
    if (rs.IsEmpty())
        return values;
    for (const ColumnInfo& c : columns)
        if (c.Kind != ColumnKind::AutoNumber && !rs.IsNull(0, c.Name))
            values.append({c.Name, rs.GetValue(0, c.Name)});
    return values;
}

} // namespace

QList<QPair<QString, QVariant>> QueueDatabase::ReadDoneValues(const QString& guid)
{
    return FirstRowValues(FFileName, DoneTableName, UnfinishedDoneRow(), guid);
}

QList<QPair<QString, QVariant>> QueueDatabase::ReadQueueValues(const QString& guid)
{
    return FirstRowValues(FFileName, QueueTableName,
                          QStringLiteral("SELECT * FROM Queue WHERE %1 LIMIT 1").arg(GuidIs()), guid);
}

void QueueDatabase::SetPreviewFile(const QString& guid, const QString& path)
{
    OpenADOConnection(FFileName)->Execute(QStringLiteral("UPDATE Queue SET PreviewFile = ? WHERE %1").arg(GuidIs()),
                                          {path, guid});
}

// Changes only the unfinished Done row, never finished rows of earlier runs.
void QueueDatabase::SetDoneTotalSizeKB(const QString& guid, qint64 totalSizeKB)
{
    OpenADOConnection(FFileName)->Execute(
        QStringLiteral("UPDATE Done SET Total_size_KB = ? WHERE %1 AND (PercentDone IS NULL OR PercentDone <> 100)")
            .arg(GuidIs()),
        {totalSizeKB, guid});
}

// A row with a non-null ErrorString is skipped by both ReadNext methods until ResumeTask clears
// it.
void QueueDatabase::SetTaskError(const QString& guid, const QString& errorText)
{
    OpenADOConnection(FFileName)->Execute(QStringLiteral("UPDATE Queue SET ErrorString = ? WHERE %1").arg(GuidIs()),
                                          {errorText, guid});
}

// The StopTask hook, when set, is called before the task's rows and folder are removed.
void QueueDatabase::DeleteTask(const QString& guid, const QString& storageFolder)
{
    if (FHooks.StopTask)
        FHooks.StopTask(guid);
    DeleteTaskData(guid, storageFolder);
    NotifyPendingSizes();
}

// Removes all Done rows of the GUID, finished ones included, together with its Queue row; the
// folder goes only after the commit and with the connection closed.
void QueueDatabase::DeleteTaskData(const QString& guid, const QString& storageFolder)
{
    {
        const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
        Transaction t(*db);
        db->Execute(QStringLiteral("DELETE FROM Done WHERE %1").arg(GuidIs()), {guid});
        db->Execute(QStringLiteral("DELETE FROM Queue WHERE %1").arg(GuidIs()), {guid});
        t.Commit();
    }
    DeleteImportEntry(storageFolder, guid);
}

// Acts only on a finished row; a missing or unfinished ID returns without change. If the same GUID
// is queued again, its folder is kept for the new task.
void QueueDatabase::DeleteDoneEntry(qint64 doneID)
{
    QString guid;
    QString storageFolder;
    bool owned = false;
    {
        const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
        Transaction t(*db);
        const Recordset row =
            db->Select(QStringLiteral("SELECT GUID, BasePath FROM Done WHERE ID = ? AND PercentDone = 100"), {doneID});
        if (row.IsEmpty())
            return;
        guid = row.GetText(0, 0);
        storageFolder = row.GetText(0, 1);
        owned = IsGuidQueued(*db, guid);
        db->Execute(QStringLiteral("DELETE FROM Done WHERE ID = ?"), {doneID});
        t.Commit();
    }
    if (!owned)
        DeleteImportEntry(storageFolder, guid);
}

// Acts only on a Queue row that has an error; finished Done rows of earlier runs of the GUID stay.
void QueueDatabase::DeleteFailedTask(const QString& guid)
{
    QString storageFolder;
    {
        const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
        Transaction t(*db);
        const Recordset row = db->Select(
            QStringLiteral("SELECT ID, BasePath FROM Queue WHERE %1 AND ErrorString IS NOT NULL LIMIT 1").arg(GuidIs()),
            {guid});
        if (row.IsEmpty())
            return;
        storageFolder = row.GetText(0, 1);
        db->Execute(QStringLiteral("DELETE FROM Queue WHERE ID = ?"), {row.GetInt64(0, 0)});
        db->Execute(
            QStringLiteral("DELETE FROM Done WHERE %1 AND (PercentDone IS NULL OR PercentDone <> 100)").arg(GuidIs()),
            {guid});
        t.Commit();
    }
    DeleteImportEntry(storageFolder, guid);
}

// All three lists are read before any delete. Queued takes only rows without errors, because
// failed tasks are removed in full below.
void QueueDatabase::DeleteAllDone()
{
    Recordset finished;
    Recordset failed;
    QStringList queued;
    {
        const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
        finished = db->Select(QStringLiteral("SELECT ID, GUID, BasePath FROM Done WHERE PercentDone = 100"));
        failed = db->Select(QStringLiteral("SELECT GUID, BasePath FROM Queue WHERE ErrorString IS NOT NULL"));
        const Recordset all = db->Select(QStringLiteral("SELECT GUID FROM Queue WHERE ErrorString IS NULL"));
        for (int i = 0; i < all.RecordCount(); ++i)
            queued.append(all.GetText(i, 0));
        // Only the finished Done rows are deleted in this transaction; failed tasks use
        // DeleteTaskData, one transaction each.
        Transaction t(*db);
        for (int i = 0; i < finished.RecordCount(); ++i)
            db->Execute(QStringLiteral("DELETE FROM Done WHERE ID = ?"), {finished.GetInt64(i, 0)});
        t.Commit();
    }
    // A finished task's folder is its book's folder by now; what is left under
    // its GUID goes, unless the same book is queued again and works there.
    for (int i = 0; i < finished.RecordCount(); ++i) {
        const QString guid = finished.GetText(i, 1);
        if (!ContainsNoCase(queued, guid))
            DeleteImportEntry(finished.GetText(i, 2), guid);
    }
    for (int i = 0; i < failed.RecordCount(); ++i)
        DeleteTaskData(failed.GetText(i, 0), failed.GetText(i, 1));
    NotifyPendingSizes();
}

void QueueDatabase::ResumeTask(const QString& guid)
{
    OpenADOConnection(FFileName)->Execute(QStringLiteral("UPDATE Queue SET ErrorString = NULL WHERE %1").arg(GuidIs()),
                                          {guid});
    NotifyPendingSizes();
}

// Example: A with Priority 5 and B with 9 end as A 9 and B 5. If either GUID is not queued,
// nothing changes.
void QueueDatabase::SwapPriority(const QString& guidA, const QString& guidB)
{
    const std::unique_ptr<Database> db = OpenADOConnection(FFileName);
    Transaction t(*db);
    const QString select = QStringLiteral("SELECT Priority FROM Queue WHERE %1 LIMIT 1").arg(GuidIs());
    const Recordset a = db->Select(select, {guidA});
    if (a.IsEmpty())
        return;
    const Recordset b = db->Select(select, {guidB});
    if (b.IsEmpty())
        return;
    const QString update = QStringLiteral("UPDATE Queue SET Priority = ? WHERE %1").arg(GuidIs());
    db->Execute(update, {a.GetValue(0, 0), guidB});
    db->Execute(update, {b.GetValue(0, 0), guidA});
    t.Commit();
}

// Deletes every entry in each enabled storage's import folder whose name matches no queued GUID,
// failed ones included; a storage with a relative folder or linked import folders is skipped.
void QueueDatabase::CleanTaskFolders(const StorageList& storages)
{
    // An FTP book downloads into its task's folder too, named by its GUID.
    const QStringList owners = GetQueueGUIDs();
    for (const Storage& storage : storages) {
        if (!storage.Enabled || !QDir::isAbsolutePath(storage.Folder) || !HasOwnImportFolder(storage.Folder))
            continue;
        const QDir folder(GetStorageImportFolder(storage.Folder));
        const QStringList names =
            folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : names)
            if (!ContainsNoCase(owners, name))
                DeleteImportEntry(storage.Folder, name);
    }
}

// Does nothing when no Log hook is set.
void QueueDatabase::Log(const QString& line) const
{
    if (FHooks.Log)
        FHooks.Log(line);
}

// Does nothing when no PendingSizesChanged hook is set.
void QueueDatabase::NotifyPendingSizes() const
{
    if (FHooks.PendingSizesChanged)
        FHooks.PendingSizesChanged();
}
