/*
 * Keeps a process-wide three-level list of database, table and column entries with their captions,
 * guarded by one mutex. LoadFieldCaptions walks each database's columns through
 * FillDBTablesFieldsList and hands every column to AddFieldCaption. That function reads the
 * caption from the language file and creates whatever entries are missing. Lookups go through
 * FindLocked under the same lock and compare names without regard to case. The display helpers
 * prefer language texts for some book columns and otherwise fall back to the stored caption.
 */
#include "shared/db/FieldCaptions.h"

#include "shared/lang/LocalizedTexts.h"

#include "shared/base/LogUtils.h"
#include "shared/base/Paths.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace
{

struct FieldEntry {
    QString Name;
    QString Caption;
};

struct TableEntry {
    QString Name;
    QList<FieldEntry> Fields;
};

struct DatabaseEntry {
    QString Name; // file name without folder
    QList<TableEntry> Tables;
};

// The three-level table, in the order the entries were first seen.
struct CaptionTable {
    QMutex Lock;
    QList<DatabaseEntry> Databases;
};

CaptionTable& Captions()
{
    // A function-local static is constructed once on first call, even when threads race, so the
    // table needs no separate set-up.
    static CaptionTable table;
    return table;
}

QString FileNamePart(const QString& path)
{
    // Takes the text after the last of the three delimiters: "C:\data\books.mdb" is cut at the
    // last backslash and gives "books.mdb". A path with none of them leaves cut at -1 and returns
    // the whole text.
    qsizetype cut = -1;
    for (QChar delimiter : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        cut = std::max(cut, path.lastIndexOf(delimiter));
    return path.mid(cut + 1);
}

template <typename Entry> int IndexOfName(const QList<Entry>& entries, const QString& name)
{
    for (int i = 0; i < entries.size(); ++i) {
        // A linear, case-insensitive scan where the first match wins; AddFieldCaption never
        // appends a name that is already found, so there is at most one match.
        if (entries[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Caller holds the lock.
FieldCaptionIndex FindLocked(const QString& databasePath, const QString& table, const QString& field)
{
    const CaptionTable& t = Captions();
    FieldCaptionIndex index;
    index.Database = IndexOfName(t.Databases, FileNamePart(databasePath));
    // The later indexes stay -1 once a level is missing, and AddFieldCaption relies on that to
    // know how much to create.
    if (index.Database < 0)
        return index;
    const DatabaseEntry& db = t.Databases[index.Database];
    index.Table = IndexOfName(db.Tables, table);
    if (index.Table < 0)
        return index;
    index.Field = IndexOfName(db.Tables[index.Table].Fields, field);
    return index;
}

} // namespace

void FillDBTablesFieldsList(const QString& databasePath, const DBTableFieldCallback& callback)
{
    WriteLog(QStringLiteral("FillDBTablesFieldsList"));
    WriteLog(databasePath);
    // Without a callback the database is not opened at all.
    if (!callback)
        return;
    auto query = OpenADOQuery(databasePath);
    WriteLog(QStringLiteral("OpenADOQuery"));
    if (query)
        WriteLog(QStringLiteral("Assigned(Query)"));
    Database& db = *query->Connection;
    // Tables and columns are read from the query's connection; no SQL statement is prepared.
    const QStringList tables = db.Tables();
    for (const QString& table : tables) {
        WriteLog(table);
        const QList<ColumnInfo> columns = db.Columns(table);
        for (const ColumnInfo& column : columns)
            callback(databasePath, table, column.Name);
    }
    // Closing frees the statement before the connection. If Tables or Columns throws, this line is
    // not reached and the unique_ptr frees the query instead.
    CloseADOQuery(query);
}

QString GetFieldCaptionKey(const QString& databasePath, const QString& table, const QString& field)
{
    return FileNamePart(databasePath) + QLatin1Char('.') + table + QLatin1Char('.') + field;
}

FieldCaptionIndex FindFieldCaption(const QString& databasePath, const QString& table, const QString& field)
{
    QMutexLocker lock(&Captions().Lock);
    return FindLocked(databasePath, table, field);
}

QString GetDatabaseFieldCaption(const QString& databasePath, const QString& table, const QString& field)
{
    QMutexLocker lock(&Captions().Lock);
    const FieldCaptionIndex i = FindLocked(databasePath, table, field);
    if (i.Field < 0)
        return QString();
    return Captions().Databases[i.Database].Tables[i.Table].Fields[i.Field].Caption;
}

QString GetFieldCaption(const QString& fieldName)
{
    return GetDatabaseFieldCaption(BooksDatabaseFileName, QStringLiteral("books"), fieldName);
}

void AddFieldCaption(const TCustomIniFileW& languageFile, const QString& language, const QString& databasePath,
                     const QString& table, const QString& field)
{
    const QString key = GetFieldCaptionKey(databasePath, table, field);
    // The language file is read before the lock is taken, so the mutex is held only for the table
    // update; a missing key gives an empty caption.
    const QString caption =
        languageFile.ValueExists(language, key) ? languageFile.ReadString(language, key, QString()) : QString();

    QMutexLocker lock(&Captions().Lock);
    CaptionTable& t = Captions();
    FieldCaptionIndex i = FindLocked(databasePath, table, field);
    // Missing levels are appended at the end and their new positions stored in the index, so the
    // following levels build on them. A second call for the same column only overwrites its
    // caption.
    if (i.Database < 0) {
        t.Databases.append({FileNamePart(databasePath), {}});
        i.Database = int(t.Databases.size()) - 1;
    }
    DatabaseEntry& db = t.Databases[i.Database];
    if (i.Table < 0) {
        db.Tables.append({table, {}});
        i.Table = int(db.Tables.size()) - 1;
    }
    TableEntry& tableEntry = db.Tables[i.Table];
    if (i.Field < 0) {
        tableEntry.Fields.append({field, QString()});
        i.Field = int(tableEntry.Fields.size()) - 1;
    }
    tableEntry.Fields[i.Field].Caption = caption;
}

void LoadFieldCaptions(const QString& booksPath, const QString& usersPath, const QString& statisticsPath,
                       const QString& importPath, const QString& languageFilePath)
{
    const TIniFileW languageFile(languageFilePath);
    const QString language = GetDefaultLanguage(languageFilePath);
    const QList<QPair<QString, QString>> databases = {
        {BooksDatabaseFileName, booksPath},
        {UsersDatabaseFileName, usersPath},
        {StatisticsDatabaseFileName, statisticsPath},
        {ImportDatabaseFileName, importPath},
    };
    for (const auto& [logicalName, path] : databases) {
        // Each database has its own try, so one that fails to open does not stop the others.
        try {
            // The logical name, not the path, goes to AddFieldCaption, so a catalogue opened from
            // any folder or file is entered and keyed as "books.mdb".
            FillDBTablesFieldsList(path, [&](const QString&, const QString& table, const QString& field) {
                AddFieldCaption(languageFile, language, logicalName, table, field);
            });
        } catch (const std::exception& e) {
            // An unreachable database only leaves its columns without captions.
            WriteLog(ExceptionLogText(e));
        }
    }
}

QString FieldDisplayName(const LocalizedTexts& texts, const QString& column)
{
    static const QList<QPair<QString, QString>> keys = {
        {"Title", "TitleFieldName"},
        {"Author", "AuthorFieldName"},
        {"Subject", "SubjectFieldName"},
        {"Publisher", "PublisherFieldName"},
        {"Publish_date", "PublishDateFieldName"},
        {"Publish_place", "PublishPlaceFieldName"},
        {"Udk", "UdkFieldName"},
        {"Bbk", "BbkFieldName"},
        {"ISBN", "IsbnFieldName"},
        {"ISSN", "IssnFieldName"},
        {"Page_num", "PageNumFieldName"},
        {"GUID", "GUIDFieldName"},
        {"Annotation", "AnnotationFieldName"},
        {"Announcer", "AnnouncerFieldName"},
        {"File_num", "FileNumFieldName"},
        {"Total_size_KB", "TotalSizeFieldNameEx"},
        {"Total_length_SEC", "TotalLengthFieldNameEx"},
    };
    // The first listed name that matches wins; "publish_date" gives
    // texts.Text("PublishDateFieldName"). A column not in the list, such as "SubTitle", falls
    // through to its books caption.
    for (const auto& [name, key] : keys)
        if (column.compare(name, Qt::CaseInsensitive) == 0)
            return texts.Text(key);
    return GetFieldCaption(column);
}

QString ShownFieldCaption(const LocalizedTexts& texts, const QString& column)
{
    if (column.compare(QLatin1String("Total_size_KB"), Qt::CaseInsensitive) == 0)
        return texts.TextOr(QStringLiteral("CatalogueExport.Columns.SizeMB"), QStringLiteral("Size (MB)"));
    if (column.compare(QLatin1String("Total_length_SEC"), Qt::CaseInsensitive) == 0)
        return texts.TextOr(QStringLiteral("CatalogueExport.Columns.LengthHMS"), QStringLiteral("Duration (h:mm:ss)"));
    const QString caption = GetFieldCaption(column);
    // A caption that is blank or only spaces gives way to the raw column name, so no empty heading
    // is shown.
    return caption.trimmed().isEmpty() ? column : caption;
}
