/*
 * Reads a book catalogue fetched from an FTP server into a list of ServerBook entries, each
 * holding its numeric ID and the name/value pairs of the columns the queue takes. Read looks at
 * the file's first bytes and hands it to the SQLite or the Jet (Access) reader. Both keep only ID
 * and the queue's catalogue columns of table BOOKS and turn whole-number columns into 64-bit
 * integers. Both fail with a LocalizedError when the file or the table is unusable. Find and
 * NewBooks then search the loaded list without touching the file again.
 */
#include "import/ftp/ServerCatalogue.h"

#include "import/QueueDatabase.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/GuidUtils.h"
#include "shared/db/Database.h"

#include <QFile>
#include <QSet>

#include <mdbtools.h>
#include <sqlite3.h>

#include <memory>

namespace
{

const QString Operation = QStringLiteral("ServerCatalogue");

// A server's catalogue that cannot be taken: English for the log, the
// language file's "ServerCatalogue.Messages." + Key for the librarian.
[[noreturn]] void Fail(const QString& english, const char* key, const char* builtIn)
{
    throw LocalizedError(Operation, english, QLatin1String("ServerCatalogue.Messages.") + QLatin1String(key),
                         QString::fromUtf8(builtIn));
}

// What the import takes of a server's row: its ID (the book's folder) and
// the catalogue columns; the server's other columns never reach the queue.
bool IsTakenColumn(const QString& name)
{
    // ID is matched without case here as in AddValue, so a column spelled id still becomes the
    // book's ID.
    return name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 || IsQueueCatalogueColumn(name);
}

bool IsWholeNumberColumn(const QString& name)
{
    for (const char* c : {"ID", "File_num", "Total_size_KB", "Total_length_SEC"})
        if (name.compare(QLatin1String(c), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Jet keeps dates in its own text; our catalogue keeps day numbers. The
// import sets the date a book is added itself.
bool IsJetSkippedColumn(const QString& name)
{
    return name.compare(QLatin1String("AddDate"), Qt::CaseInsensitive) == 0;
}

void AddValue(ServerBook& book, const QString& name, const QVariant& value)
{
    // The ID goes into its own field, truncated to 32 bits, and never into Values.
    if (name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
        book.ID = qint32(value.toLongLong());
    else
        book.Values.append({name, value});
}

QByteArray FileHead(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        RaiseFileError(0, FileAction::Open, fileName, file.errorString());
    // At most 32 bytes; a shorter file gives a shorter head, which matches neither signature and
    // ends in the NotCatalogue failure.
    return file.read(32);
}

struct MdbCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFree {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};

} // namespace

QVariant ServerBook::Value(const QString& column) const
{
    for (const auto& [name, value] : Values)
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

ServerCatalogue ServerCatalogue::Read(const QString& fileName)
{
    const QByteArray head = FileHead(fileName);
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return ReadSqlite(fileName);
    // Jet and ACE files carry their 15-character signature starting at byte 4.
    if (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB")
        return ReadJet(fileName);
    Fail(QStringLiteral("The server's catalogue is no catalogue file"), "NotCatalogue",
         "Файл, полученный с сервера, не является каталогом книг");
}

ServerCatalogue ServerCatalogue::ReadSqlite(const QString& fileName)
{
    Database db(fileName, Database::OpenMode::ReadOnly);
    // The file comes from outside: its schema may not run anything of ours,
    // and a damaged page fails the read instead of being trusted.
    sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // cell_size_check makes SQLite verify cell sizes as it reads each b-tree page, and a zero
    // mmap_size keeps every page read going through SQLite rather than a memory map.
    db.Execute(QStringLiteral("PRAGMA cell_size_check = ON"));
    db.Execute(QStringLiteral("PRAGMA mmap_size = 0"));
    // quick_check(1) stops at the first problem and answers ok only for a sound file; any other
    // first row fails the read.
    if (db.QueryValue(QStringLiteral("PRAGMA quick_check(1)")).toString() != QLatin1String("ok"))
        Fail(QStringLiteral("The server's catalogue is damaged"), "Damaged", "Каталог книг сервера повреждён");
    // The name is matched without case, and the stored spelling is reused below so the SELECT
    // names the same table.
    const QVariant table = db.QueryValue(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                                        "name = 'BOOKS' COLLATE NOCASE"));
    if (table.isNull())
        Fail(QStringLiteral("The server's catalogue has no table BOOKS"), "NoBooks",
             "В каталоге книг сервера нет таблицы книг");

    QStringList names;
    for (const ColumnInfo& c : db.Columns(table.toString()))
        if (IsTakenColumn(c.Name))
            names.append(c.Name);
    // Find looks books up by ID, so a table without that column fails before any row is fetched.
    if (!names.contains(QStringLiteral("ID"), Qt::CaseInsensitive))
        Fail(QStringLiteral("The server's catalogue has no column ID"), "NoID",
             "В каталоге книг сервера у книг нет номеров (ID)");
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(QuoteIdentifier(name));
    // Names are quoted because they come from the file; rows arrive in ID order.
    Statement rows(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY ID")
                           .arg(quoted.join(QStringLiteral(", ")), QuoteIdentifier(table.toString())));
    ServerCatalogue catalogue;
    while (rows.Step()) {
        ServerBook book;
        for (int i = 0; i < names.size(); ++i) {
            QVariant value = rows.GetValue(i);
            // SQLite may keep a number as text or real; reading it as int64 gives one type per
            // column, while NULL stays null.
            if (IsWholeNumberColumn(names[i]) && !value.isNull())
                value = rows.GetInt64(i);
            AddValue(book, names[i], value);
        }
        catalogue.FBooks.append(std::move(book));
    }
    return catalogue;
}

ServerCatalogue ServerCatalogue::ReadJet(const QString& fileName)
{
    // The handle and the table definition are freed by their deleters on every path, including the
    // throws from Fail.
    const std::unique_ptr<MdbHandle, MdbCloser> mdb(mdb_open(NativePath(fileName).constData(), MDB_NOFLAGS));
    if (!mdb)
        Fail(QStringLiteral("The server's catalogue cannot be read"), "Unreadable",
             "Не удалось прочитать каталог книг сервера");
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE))
        Fail(QStringLiteral("The server's catalogue cannot be read"), "Unreadable",
             "Не удалось прочитать каталог книг сервера");
    // A writable array, as mdb_read_table_by_name takes a non-const char pointer.
    char tableName[] = "BOOKS";
    const std::unique_ptr<MdbTableDef, TableFree> table(mdb_read_table_by_name(mdb.get(), tableName, MDB_TABLE));
    if (!table || !mdb_read_columns(table.get()))
        Fail(QStringLiteral("The server's catalogue has no table BOOKS"), "NoBooks",
             "В каталоге книг сервера нет таблицы книг");
    mdb_rewind_table(table.get());

    struct Bound {
        QString Name;
        QByteArray Buffer;
        int Length = 0;
    };
    std::vector<Bound> bound;
    bound.reserve(table->num_cols);
    bool hasID = false;
    // First pass: keeps the taken columns except AddDate, each with a zeroed buffer of
    // MDB_BIND_SIZE bytes for mdbtools to write into.
    for (unsigned int i = 0; i < table->num_cols; ++i) {
        const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        const QString name = QString::fromUtf8(col->name);
        if (!IsTakenColumn(name) || IsJetSkippedColumn(name))
            continue;
        hasID = hasID || name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0;
        bound.push_back({name, QByteArray(MDB_BIND_SIZE, '\0'), 0});
    }
    if (!hasID)
        Fail(QStringLiteral("The server's catalogue has no column ID"), "NoID",
             "В каталоге книг сервера у книг нет номеров (ID)");
    // The second pass walks the columns in the same order as the first and advances b only on the
    // name it expects next, so each buffer is bound to the column it was made for; mdbtools
    // numbers columns from 1.
    for (unsigned int i = 0, b = 0; i < table->num_cols && b < bound.size(); ++i) {
        const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        if (QString::fromUtf8(col->name) != bound[b].Name)
            continue;
        mdb_bind_column(table.get(), int(i + 1), bound[b].Buffer.data(), &bound[b].Length);
        ++b;
    }
    ServerCatalogue catalogue;
    while (mdb_fetch_row(table.get())) {
        ServerBook book;
        for (const Bound& b : bound) {
            // The length is kept below the buffer size, so a negative length gives 0 and an
            // oversized one stops at MDB_BIND_SIZE - 1; a value of length 5 yields its 5 bytes,
            // while a length of 0 or less makes the value null.
            const int length = std::clamp(b.Length, 0, int(b.Buffer.size()) - 1);
            const QString text = QString::fromUtf8(b.Buffer.constData(), length);
            QVariant value = b.Length > 0 ? QVariant(text) : QVariant();
            if (IsWholeNumberColumn(b.Name) && !value.isNull())
                value = text.toLongLong();
            AddValue(book, b.Name, value);
        }
        catalogue.FBooks.append(std::move(book));
    }
    return catalogue;
}

const ServerBook* ServerCatalogue::Find(qint32 id) const
{
    // A linear scan: the first book with that ID wins, and nullptr means none has it.
    for (const ServerBook& book : FBooks)
        if (book.ID == id)
            return &book;
    return nullptr;
}

QList<const ServerBook*> ServerCatalogue::NewBooks(const QStringList& known) const
{
    QSet<QString> have;
    for (const QString& guid : known)
        have.insert(guid.trimmed().toUpper());
    QList<const ServerBook*> books;
    for (const ServerBook& book : FBooks) {
        const QString guid = book.String(QStringLiteral("GUID")).trimmed();
        // Books with a missing or invalid GUID are never returned as new; the pointers stay valid
        // only while this catalogue lives unchanged.
        if (IsValidGuid(guid) && !have.contains(guid.toUpper()))
            books.append(&book);
    }
    return books;
}
