/*
 * Decides from a file name's extension how a data file is handled, and opens ".mdb" files as
 * SQLite Databases. A DatabaseQuery bundles an owned connection with an optional prepared
 * statement. SettingsConnection opens its database lazily on first use and reopens it after the
 * path changes. New database files are made by copying a template from the program folder to the
 * target path.
 */
#include "shared/db/DatabaseConnections.h"

#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// The extension as the old file functions gave it: from the last dot of the
// name part, dot included.
QString ExtractFileExt(const QString& fileName)
{
    // The dot has to come after the last separator of either kind: "books.MDB" gives ".MDB",
    // "a.tar.gz" gives ".gz", and "C:\\v2.0\\books" gives "".
    const qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? fileName.mid(dot) : QString();
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void RaiseCopyError(const QString& source, const QString& target, const QString& reason, int errorCode = 0)
{
    throw FileSystemError(errorCode, FileAction::Write, target,
                          QStringLiteral("Cannot create ") + target + QStringLiteral(" from ") + source +
                              QStringLiteral(": ") + reason);
}

} // namespace

DatabaseFileKind GetDatabaseFileKind(const QString& fileName)
{
    const QString ext = ExtractFileExt(fileName);
    // Extensions are compared without regard to case. Any extension other than .mdb, .xls or .xlsx
    // throws, and so does a name with no extension.
    if (ext.compare(QLatin1String(".mdb"), Qt::CaseInsensitive) == 0)
        return DatabaseFileKind::Database;
    if (ext.compare(QLatin1String(".xls"), Qt::CaseInsensitive) == 0 ||
        ext.compare(QLatin1String(".xlsx"), Qt::CaseInsensitive) == 0)
        return DatabaseFileKind::ExcelWorkbook;
    throw ZelvorError(QStringLiteral("Unknown database type ") + ext);
}

std::unique_ptr<Database> OpenADOConnection(const QString& fileName)
{
    if (GetDatabaseFileKind(fileName) == DatabaseFileKind::ExcelWorkbook)
        throw ZelvorError(QStringLiteral("An Excel workbook is written by the Excel export and cannot be opened as a "
                                         "database: ") +
                          fileName);
    // The Database is opened with its default ReadWrite mode.
    return std::make_unique<Database>(fileName);
}

std::unique_ptr<DatabaseQuery> OpenADOQuery(const QString& fileName, const QString& sql, const QVariantList& values)
{
    auto query = std::make_unique<DatabaseQuery>();
    query->Connection = OpenADOConnection(fileName);
    // An empty SQL text gives a query that holds only the connection.
    if (!sql.isEmpty()) {
        query->Query.emplace(*query->Connection, sql);
        query->Query->BindValues(values);
    }
    return query;
}

void CloseADOQuery(std::unique_ptr<DatabaseQuery>& query)
{
    if (!query)
        return;
    // The statement is destroyed before its connection, so it is finalized while the handle is
    // still open.
    query->Query.reset();
    query->Connection.reset();
    query.reset();
}

// ---------------------------------------------------------------- SettingsConnection

void SettingsConnection::SetDatabase(const QString& databasePath)
{
    // The old connection is closed, so the next GetConnection opens the new path.
    Close();
    FDatabasePath = databasePath;
}

Database& SettingsConnection::GetConnection()
{
    if (!FDb) {
        if (FDatabasePath.isEmpty())
            throw DatabaseError(QStringLiteral("no database set for the settings connection"), QString());
        FDb = OpenADOConnection(FDatabasePath);
    }
    return *FDb;
}

void SettingsConnection::Close()
{
    FDb.reset();
}

Recordset SettingsConnection::ExecuteSQL(const QString& sql, const QVariantList& values)
{
    // The text is recorded before it runs, so it is still there when Select throws.
    FLastSQL = sql;
    return GetConnection().Select(sql, values);
}

// ---------------------------------------------------------------- templates

QString GetDatabaseTemplatePath(const QString& databaseFileName)
{
    return GetProgramFolder() + TemplatePrefix + databaseFileName;
}

void CreateDatabaseFromTemplate(const QString& databaseFileName, const QString& targetPath,
                                std::optional<mode_t> permissions)
{
    const QString source = GetDatabaseTemplatePath(databaseFileName);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        RaiseCopyError(source, targetPath, QStringLiteral("template not readable: ") + in.errorString());
    const QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError)
        RaiseCopyError(source, targetPath, in.errorString());
    // A file that another program created meanwhile is never replaced, and
    // nobody ever opens a half-written database.
    try {
        CreateFileAtomically(targetPath, data, permissions);
    } catch (const FileSystemError& e) {
        // A failure while writing is rethrown as a copy error that names both files and gives the
        // system text for the errno code.
        RaiseCopyError(source, targetPath, ErrnoText(e.ErrorCode()), e.ErrorCode());
    }
}
