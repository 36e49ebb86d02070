/*
 * Queues an export of catalogue books for the import program and writes the XML book list that
 * describes the same books. QueueXmlExport first hands every row, in order, to one ExportPlanner.
 * The planner asks all of its questions and returns a PlannedBook holding the Queue column values
 * and the XML children. Only after every row is planned is the list built and staged, the rows
 * inserted in one transaction, and the staged list moved into place. If that move fails, the
 * inserted rows are deleted again. The planner's list of planned GUIDs is shared across rows, so a
 * book repeated within one export is caught too.
 */
#include "shared/catalogue/ExportQueue.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/DelphiFormat.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/IsoText.h"
#include "shared/base/LogUtils.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/base/WideFileUtils.h"
#include "shared/catalogue/Playlist.h"
#include "shared/catalogue/XmlBookList.h"
#include "shared/db/Database.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{

// Names the operation in every EExtraInfoException the planner raises.
const QString Op = QStringLiteral("QueueXmlExport");
const QString QueueTable = QStringLiteral("Queue");

// Built-in texts, used when the language file has none (or a malformed one).
const QString KeyExportError = QStringLiteral("ImportUtils.Messages.ExportError");
const QString DefExportError = QStringLiteral("Export error");
const QString KeyFileExists = QStringLiteral("ImportUtils.Messages.FileExists");
const QString DefFileExists = QStringLiteral("The list file already exists. Replace it?");
const QString KeyGuidExists = QStringLiteral("BookGUIDExistsText");
const QString DefGuidExists = QStringLiteral("A book with this GUID is already in the catalogue");
const QString KeyPassBook = QStringLiteral("ImportUtils.Messages.PassBook");
const QString DefPassBook = QStringLiteral("Skip the book \"%s\" of the storage \"%s\"? Cancel stops the export");
const QString KeyFileQuantity = QStringLiteral("ImportUtils.Messages.FileQuantity");
const QString DefFileQuantity = QStringLiteral("the book \"%s\" of the storage \"%s\" has %d files instead of %d. "
                                               "Press OK to export the book or Cancel to stop the export");
const QString KeyFileNotFound = QStringLiteral("ImportUtils.Messages.FileNotFound");
const QString DefFileNotFound = QStringLiteral("the book \"%s\" of the storage \"%s\": the file %s was not found");
const QString KeyUnsafeFile = QStringLiteral("ImportUtils.Messages.FileOutsideStorage");
const QString DefUnsafeFile =
    QStringLiteral("the book \"%s\" of the storage \"%s\": the playlist names a file outside the storage: %s");
const QString KeyExportStr = QStringLiteral("ExportStrExport");
const QString DefExportStr = QStringLiteral("Export");

// "Export error: " + the message of Key, formatted with Args.
QString ExportMessage(const LocalizedTexts& texts, const QString& key, const QString& fallback,
                      const QVariantList& args, const QString& suffixKey = QString(),
                      const QString& suffixFallback = QString())
{
    // The built-in format is assembled piece for piece beside the localized one, so both carry the
    // same placeholders in the same order for FormatText.
    QString format = texts.TextOr(KeyExportError, DefExportError) + QStringLiteral(": ") + texts.TextOr(key, fallback);
    QString fallbackFormat = DefExportError + QStringLiteral(": ") + fallback;
    // A suffix question goes on its own line after the message, and Args fill its placeholders
    // after the message's own. For GuidExists plus PassBook, {titleAuthor, alias} fill the two %s
    // of PassBook, because GuidExists has none.
    if (!suffixKey.isEmpty()) {
        format += u'\n' + texts.TextOr(suffixKey, suffixFallback);
        fallbackFormat += u'\n' + suffixFallback;
    }
    return FormatText(format, fallbackFormat, args);
}

// Case-insensitive linear search. The pointer returned points into Columns, so it stays valid only
// as long as that list is neither destroyed nor changed.
const ColumnInfo* FindColumn(const QList<ColumnInfo>& columns, const QString& name)
{
    for (const ColumnInfo& c : columns)
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

bool Is(const QString& name, const char* expected)
{
    return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

// A book row's value for a Queue column: ISO texts become day numbers or
// floats by the Queue column's type; anything else goes in unchanged.
QVariant QueueValue(const ColumnInfo& column, const QVariant& value)
{
    // Only text values are converted, and a malformed ISO text throws from ValueOfListText. A text
    // "1.5" in a Float column becomes 1.5, while numbers and NULLs reach the Queue as the
    // catalogue gave them.
    if (value.isNull() || value.typeId() != QMetaType::QString)
        return value;
    return ValueOfListText(column.Kind, value.toString());
}

// The text of a book row's value in the XML list: dates and floats as ISO
// texts, the same in every locale.
QString XmlValueText(ColumnKind kind, const QVariant& value)
{
    // A NULL still yields a child element, with empty text.
    if (value.isNull())
        return QString();
    const bool number = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
    // A day number counts as a date only in a DateTime column; any other double is written as an
    // ISO number.
    if (kind == ColumnKind::DateTime && number)
        return DateTimeToISOText(value.toDouble());
    if (number)
        return FloatToISOText(15, 1, value.toDouble());
    return value.toString();
}

// A book playlist's lines, read as the card routines read them.
QStringList LoadPlayListLines(const QString& fileName)
{
    QFile file(fileName);
    // An unopenable playlist is an exception, not a question, so the whole export ends.
    if (!file.open(QIODevice::ReadOnly))
        RaiseFileError(0, FileAction::Open, fileName, file.errorString());
    return DecodePlayListLines(file.readAll());
}

// Takes Path by value, so the caller's string keeps its "/". For example, "cd1/a.mp3" is stored as
// "cd1\a.mp3".
QString ToStoredPath(QString path)
{
    // Queue lines are read by the import program as Windows-style paths.
    return path.replace(u'/', u'\\');
}

// One book's queue row and XML element. Values keeps first-set order, which becomes the column
// order of its INSERT.
struct PlannedBook {
    int exportBookID = 0;
    QList<QPair<const ColumnInfo*, QVariant>> values;
    QList<QPair<QString, QString>> children; // XML children, in column order

    // A null column, meaning a fixed name the Queue table lacks, is dropped. A column set again
    // keeps its first position and takes the new value, so a catalogue "Title" replaces the
    // default Title that Plan sets first.
    void Set(const ColumnInfo* column, const QVariant& value)
    {
        if (!column)
            return;
        for (auto& v : values)
            if (v.first == column) {
                v.second = value;
                return;
            }
        values.append(qMakePair(column, value));
    }
    // An unset column gives an invalid QVariant, which reads as "" through toString.
    QVariant Get(const ColumnInfo* column) const
    {
        for (const auto& v : values)
            if (v.first == column)
                return v.second;
        return QVariant();
    }
};

enum class Outcome { Planned, Skipped, Stopped };

class ExportPlanner
{
public:
    // The Queue schema is read once. FFixed maps each of the nine fixed names to its column, or to
    // null where the table has no such column.
    ExportPlanner(ProgramContext& context, Database& db, const QString& listFileName, const ExportOptions& options)
        : FContext(context), FDb(db), FListFileName(listFileName), FOptions(options), FColumns(db.Columns(QueueTable))
    {
        for (const char* name : {"RecordDirection", "ExportFileName", "BookSize", "FileList", "Title", "Author",
                                 "ExportBookID", "GUID", "Priority"})
            FFixed.insert(QLatin1String(name), FindColumn(FColumns, QLatin1String(name)));
    }

    const QList<ColumnInfo>& Columns() const { return FColumns; }
    const ColumnInfo* Fixed(const char* name) const { return FFixed.value(QLatin1String(name)); }

    // Returns Skipped or Stopped on the user's answer, before anything is written. Planned means
    // Book is complete. Defaults come first and catalogue columns of the same name override them.
    Outcome Plan(const BookRecordset& books, int row, int exportBookID, PlannedBook& book)
    {
        book.exportBookID = exportBookID;
        book.Set(Fixed("RecordDirection"), 1);
        book.Set(Fixed("ExportFileName"), FListFileName);
        book.Set(Fixed("BookSize"), qint64(0));
        book.Set(Fixed("FileList"), QString());
        book.Set(Fixed("Title"), QFileInfo(FListFileName).fileName());
        book.Set(Fixed("Author"), FContext.Texts().TextOr(KeyExportStr, DefExportStr));
        book.Set(Fixed("ExportBookID"), exportBookID);

        // The order of the later checks relies on folder and bookID being filled by this loop.
        qint64 bookID = 0;
        qint64 expectedFiles = 0;
        QString folder;
        for (int c = 0; c < books.ColumnCount(); ++c) {
            const QString& name = books.ColumnNames()[c];
            const QVariant value = books.GetValue(row, c);
            // "ID" and "basepath" do not go to the Queue. Like every other catalogue column,
            // though, they still become XML children with lower-case names.
            if (Is(name, "ID"))
                bookID = value.toLongLong();
            else if (Is(name, "basepath"))
                folder = value.toString();
            else if (const ColumnInfo* column = FindColumn(FColumns, name))
                book.Set(column, QueueValue(*column, value));
            // Checked apart from the chain above, so File_Num is both stored, when the Queue has
            // it, and kept as the expected file count. A NULL counts as zero.
            if (Is(name, "File_Num"))
                expectedFiles = value.isNull() ? 0 : value.toLongLong();
            book.children.append(qMakePair(name.toLower(), XmlValueText(books.Kind(c), value)));
        }
        if (folder.isEmpty())
            throw EExtraInfoException(Op, QStringLiteral("The book %1 has no storage folder").arg(bookID));
        // Ends the folder with a separator, so folder + name forms a path.
        folder = IncludeTrailingPathDelimiter(folder);

        // Built after the override, so messages name the catalogue's own title and author when the
        // Queue has those columns.
        const QString titleAuthor =
            book.Get(Fixed("Title")).toString() + QStringLiteral(", ") + book.Get(Fixed("Author")).toString();
        const QString alias = GetStorageAlias(FOptions.Storages, folder);

        // Without a GUID column in the Queue, no GUID is read here and a new one is made below.
        QString guid = Fixed("GUID") ? book.Get(Fixed("GUID")).toString() : QString();
        if (!guid.isEmpty() && IsQueued(guid)) {
            const TModalResult answer =
                FContext.Prompts().MessageDlg(ExportMessage(FContext.Texts(), KeyGuidExists, DefGuidExists,
                                                            {titleAuthor, alias}, KeyPassBook, DefPassBook),
                                              TMsgDlgType::mtError, TMsgDlgButtons(mbOK) | mbCancel, mbOK);
            // OK skips only this book; Cancel stops the whole export.
            return answer == TModalResult::mrOk ? Outcome::Skipped : Outcome::Stopped;
        }

        FContext.WriteLog(QStringLiteral("BasePath: ") + folder);
        FContext.WriteLog(QStringLiteral("BasePathExists: ") + (QFileInfo(folder).isDir() ? u'1' : u'0'));

        const QString id = QString::number(bookID);
        QStringList files;
        // For ID 42 and ".m3u" the playlist is "42.m3u", found regardless of case. If no match is
        // found, the exact name is opened, so the error names the expected path.
        const QString playlistName = id + FOptions.PlayListFileExt;
        const QString playlist = ResolveNoCase(folder, playlistName);
        for (const QString& line : LoadPlayListLines(playlist.isEmpty() ? folder + playlistName : playlist)) {
            if (!IsPlayListEntry(line))
                continue;
            // A line outside the storage is an exception, with no question, because its files
            // cannot be copied safely.
            if (!IsSafeRelativePath(line))
                throw EExtraInfoException(
                    Op, ExportMessage(FContext.Texts(), KeyUnsafeFile, DefUnsafeFile, {titleAuthor, alias, line}));
            files.append(line);
        }

        // With File_Num 3 and two entries, the user is asked; OK exports the two files anyway.
        if (files.size() != expectedFiles) {
            const TModalResult answer =
                FContext.Prompts().MessageDlg(ExportMessage(FContext.Texts(), KeyFileQuantity, DefFileQuantity,
                                                            {titleAuthor, alias, qint64(files.size()), expectedFiles}),
                                              TMsgDlgType::mtError, TMsgDlgButtons(mbOK) | mbCancel, mbOK);
            if (answer != TModalResult::mrOk)
                return Outcome::Stopped;
        }

        qint64 bookSize = 0;
        for (const QString& line : files) {
            FContext.WriteLog(QStringLiteral("CurBookSize=") + QString::number(bookSize));
            const QString fullName = folder + QString(line).replace(u'\\', u'/');
            // Found without regard to case, folders too: storages copied from
            // Windows machines hold "CD1/0001.MP3" for a playlist's
            // "cd1\0001.mp3".
            const QString onDisk = ResolveNoCase(folder, line);
            // A file that cannot be found gets size -1, and the loop below then stops with a
            // message that offers only OK.
            const qint64 size = onDisk.isEmpty() ? -1 : GetFileSize64(onDisk);
            FContext.WriteLog(DelphiFormat(QStringLiteral("File %s size %d"), {fullName, size}));
            if (size < 0) {
                FContext.Prompts().MessageDlg(
                    ExportMessage(FContext.Texts(), KeyFileNotFound, DefFileNotFound, {titleAuthor, alias, fullName}),
                    TMsgDlgType::mtError, TMsgDlgButtons(mbOK), mbOK);
                return Outcome::Stopped;
            }
            bookSize += size;
        }
        book.Set(Fixed("BookSize"), bookSize);

        // The list holds the folder first, then each entry, then the preview file if the ID-named
        // subfolder holds it, then the playlist, each followed by CR LF. For ID 42 with entries
        // "cd1\a.mp3" and "cd1\b.mp3", the last line is "42.m3u".
        QStringList lines;
        lines.append(ToStoredPath(folder));
        for (const QString& line : files)
            lines.append(ToStoredPath(line));
        if (!ResolveNoCase(folder, id + u'/' + BookPreviewFileName).isEmpty())
            lines.append(id + u'\\' + BookPreviewFileName);
        lines.append(id + FOptions.PlayListFileExt);
        book.Set(Fixed("FileList"), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

        // A fresh GUID is set on the row, which is dropped when the Queue lacks the column, and
        // also set as the XML child.
        if (guid.isEmpty()) {
            guid = NewGuidString();
            book.Set(Fixed("GUID"), guid);
            // The list names the book by the same GUID as its queue row.
            SetChild(book, QStringLiteral("guid"), guid);
        }
        // Recorded only for planned books, so a skipped book's GUID does not trigger a question
        // for a later row.
        FPlannedGuids.append(guid);
        return Outcome::Planned;
    }

private:
    // Queued before this export, or earlier in it.
    bool IsQueued(const QString& guid)
    {
        // The books already planned in this export are checked before the database.
        for (const QString& g : FPlannedGuids)
            if (g.compare(guid, Qt::CaseInsensitive) == 0)
                return true;
        // Prepared on first use and reused for every later book.
        if (!FFindGuid)
            FFindGuid = std::make_unique<Statement>(
                FDb.Prepare(QStringLiteral("SELECT ID FROM %1 WHERE GUID = ? COLLATE %2 LIMIT 1")
                                .arg(QuoteIdentifier(QueueTable), UnicodeNoCaseCollation)));
        // Reset before binding clears the last lookup. Reset after stepping leaves no statement
        // open on the queue.
        FFindGuid->Reset();
        FFindGuid->Bind(1, guid);
        const bool found = FFindGuid->Step();
        FFindGuid->Reset();
        return found;
    }

    // The match is exact, which works because Plan lower-cases every child name. A child not found
    // is appended.
    static void SetChild(PlannedBook& book, const QString& name, const QString& text)
    {
        for (auto& child : book.children)
            if (child.first == name) {
                child.second = text;
                return;
            }
        book.children.append(qMakePair(name, text));
    }

    ProgramContext& FContext;
    Database& FDb;
    QString FListFileName;
    // A reference: the caller's options must outlive the planner.
    const ExportOptions& FOptions;
    // Owns the ColumnInfo entries that FFixed and every PlannedBook point to, so plans are valid
    // only while the planner lives.
    QList<ColumnInfo> FColumns;
    QHash<QString, const ColumnInfo*> FFixed;
    QStringList FPlannedGuids;
    std::unique_ptr<Statement> FFindGuid;
};

// Each element's path is the book's export number; its children follow the catalogue column order.
QByteArray BuildList(const QList<PlannedBook>& plan)
{
    TXMLVelmora_importType list = NewVelmora_import();
    for (const PlannedBook& book : plan) {
        TXMLBookType element = list.Add();
        element.SetPath(QString::number(book.exportBookID));
        for (const auto& [name, text] : book.children)
            element.SetChildText(name, text);
    }
    return XmlBookListBytes(list.OwnerDocument());
}

// Adds the planned rows in one transaction; returns their IDs.
QList<qint64> InsertRows(Database& db, const QList<PlannedBook>& plan, const ColumnInfo* priority)
{
    // Rows may differ in their column lists, because Set drops nothing but null columns. Commit
    // runs only after every row.
    QList<qint64> ids;
    Transaction t(db);
    for (const PlannedBook& book : plan) {
        QStringList names;
        QStringList marks;
        QVariantList values;
        for (const auto& [column, value] : book.values) {
            names.append(QuoteIdentifier(column->Name));
            marks.append(QStringLiteral("?"));
            values.append(value);
        }
        db.Execute(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(QuoteIdentifier(QueueTable), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            values);
        // The Priority value is the row's own ID, assigned after the INSERT because the ID is
        // known only then.
        const qint64 id = db.LastInsertRowId();
        // Rows are processed by Priority: a new row comes last.
        if (priority)
            db.Execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"ID\" = ?")
                           .arg(QuoteIdentifier(QueueTable), QuoteIdentifier(priority->Name)),
                       {id, id});
        ids.append(id);
    }
    t.Commit();
    return ids;
}

void DeleteRows(Database& db, const QList<qint64>& ids)
{
    // Removes exactly the rows InsertRows returned, all in one transaction.
    Transaction t(db);
    for (qint64 id : ids)
        db.Execute(QStringLiteral("DELETE FROM %1 WHERE \"ID\" = ?").arg(QuoteIdentifier(QueueTable)), {id});
    t.Commit();
}

} // namespace

bool QueueXmlExport(ProgramContext& context, const QString& listFileName, const QString& queueDatabasePath,
                    const BookRecordset& books, const ExportOptions& options)
{
    // The absolute path is also what the Queue's ExportFileName and the default Title take.
    const QString listFile = QFileInfo(listFileName).absoluteFilePath();
    // Cancel here returns false before the queue database is even opened.
    if (QFileInfo::exists(listFile) &&
        context.Prompts().MessageDlg(context.Texts().TextOr(KeyFileExists, DefFileExists), TMsgDlgType::mtWarning,
                                     TMsgDlgButtons(mbOK) | mbCancel, mbOK) != TModalResult::mrOk)
        return false;

    Database db(queueDatabasePath);

    // Every question is asked here, while nothing is written and no
    // transaction holds the queue (the import program reads it meanwhile).
    ExportPlanner planner(context, db, listFile, options);
    QList<PlannedBook> plan;
    for (int row = 0; row < books.RecordCount(); ++row) {
        PlannedBook book;
        // The export number is the count of books planned so far plus one. With three rows and the
        // second skipped, the other two get 1 and 2.
        switch (planner.Plan(books, row, int(plan.size()) + 1, book)) {
        case Outcome::Planned:
            plan.append(std::move(book));
            break;
        case Outcome::Skipped:
            break; // the next book takes its number
        case Outcome::Stopped:
            return false;
        }
    }

    // The list goes to a temporary file beside its final name, so that it
    // appears complete, and only together with committed rows.
    PendingFile list(listFile, BuildList(plan), mode_t(0644));

    // The rows are inserted only after the list bytes are staged, so a failure while building the
    // list writes nothing to the queue.
    const QList<qint64> ids = InsertRows(db, plan, planner.Fixed("Priority"));

    try {
        // Only a FileSystemError undoes the rows. The exception is then rethrown, so the caller
        // still sees it.
        list.Replace();
    } catch (const FileSystemError&) {
        // Rows without their list would be exported into nowhere.
        DeleteRows(db, ids);
        throw;
    }
    return true;
}

QVariant ValueOfListText(ColumnKind kind, const QString& text)
{
    // Tried in order: date-time, then date, then time. A text none of them accepts is given to the
    // throwing parser, so the error names it.
    if (kind == ColumnKind::DateTime) {
        TDateTime v = 0;
        if (TryISOTextToDateTime(text, v) || TryISOTextToDate(text, v) || TryISOTextToTime(text, v))
            return v;
        return ISOTextToDateTime(text); // throws ETextDataError naming the text
    }
    if (kind == ColumnKind::Float)
        return ISOTextToFloat(text);
    return text;
}

QString AskExportFileName(PromptService& prompts)
{
    QString fileName;
    // An empty name counts as a cancel.
    if (!prompts.SaveFileName(QString(), QStringLiteral("XML (*.xml)"), fileName) || fileName.isEmpty())
        return QString();
    // ".xml" is added only when there is no extension at all, so "list.txt" stays as typed.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".xml");
    return fileName;
}

QString GetStorageAlias(const StorageList& storages, const QString& folder)
{
    const Storage* storage = FindStorageByFolder(storages, folder);
    return storage ? storage->Alias : folder;
}
