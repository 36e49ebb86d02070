/*
 * Runs the start-up schema upgrades on SQLite files opened by path. Each public step opens its own
 * Database, and the helpers below check the schema and alter it inside a Transaction that is
 * committed only when something changed. The column-list path first parses ini text into (name,
 * type) pairs and maps every type with MapJetColumnType. It then adds each missing column through
 * AddColumnIfMissing, in a transaction of its own. The GUID, default-reader, storage-column and
 * duration steps use the same helpers with fixed tables and columns.
 */
#include "shared/db/DatabaseUpgrade.h"

#include "shared/db/Database.h"
#include "shared/base/GuidUtils.h"
#include "shared/ini/IniFilesW.h"

#include <QRegularExpression>

const QString CatalogueColumnsList = QStringLiteral("[2009.01.01]\n"
                                                    "SubTitle=text(255)\n"
                                                    "RecordSource=text(255)\n"
                                                    "BookPrintInfo=memo\n");

const QString QueueColumnsList = QStringLiteral("[2009.01.01]\n"
                                                "AddDate=DateTime\n"
                                                "RecordDirection=integer\n"
                                                "ExportBookID=integer\n"
                                                "ExportFileName=memo\n");

namespace
{

const QString UsersTable = QStringLiteral("Users");
const QString OrdersTable = QStringLiteral("Orders");
const QString GuidColumn = QStringLiteral("GUID");

// The table's name as the schema spells it; throws when it has none.
QString RequireTable(Database& db, const QString& table)
{
    // ResolveTableName gives the schema's own spelling, so the later ALTER TABLE uses the stored
    // name; an empty result means no table matched, and RaiseError gets the name as it was asked
    // for.
    const QString name = db.ResolveTableName(table);
    if (name.isEmpty())
        db.RaiseError(QStringLiteral("no such table: ") + table);
    return name;
}

// Adds one column unless the table has it; the test runs inside the
// transaction so that a program upgrading at the same moment is seen.
bool AddColumnIfMissing(Database& db, const QString& table, const QString& column, const QString& sqlType)
{
    Transaction t(db);
    const QString tableName = RequireTable(db, table);
    // Leaving here without Commit means a column that is already present changes nothing, and the
    // function reports false.
    if (db.HasColumn(tableName, column))
        return false;
    // Both names go through QuoteIdentifier, but the type text is inserted as given, so it comes
    // from MapJetColumnType or a fixed literal.
    db.Execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                   .arg(QuoteIdentifier(tableName), QuoteIdentifier(column), sqlType));
    t.Commit();
    return true;
}

// Gives every reader without a GUID a fresh one, in one transaction. The rowids are collected
// first and the SELECT is finalized at the end of its block, so no row is updated while the query
// is still stepping. With no such row it returns before the UPDATE is prepared.
void FillMissingReaderGuids(Database& db)
{
    Transaction t(db);
    QList<qint64> rows;
    {
        Statement st(db, QStringLiteral("SELECT rowid FROM Users WHERE GUID IS NULL OR GUID = ''"));
        while (st.Step())
            rows << st.GetInt64(0);
    }
    if (rows.isEmpty())
        return;
    Statement update(db, QStringLiteral("UPDATE Users SET GUID = ? WHERE rowid = ?"));
    for (qint64 row : rows) {
        // Reset before each rebind lets the one prepared UPDATE serve every row; each row receives
        // its own NewGuidString value.
        update.Reset();
        update.Bind(1, NewGuidString()).Bind(2, row).Execute();
    }
    t.Commit();
}

} // namespace

QString MapJetColumnType(const QString& jetType)
{
    // Captures a word and an optional decimal size in parentheses, with spaces allowed around
    // each; for example " Text ( 40 ) " gives base "text" and size "40", hence TEXT(40).
    static const QRegularExpression re(QStringLiteral("^\\s*([A-Za-z]+)\\s*(?:\\(\\s*(\\d+)\\s*\\))?\\s*$"));
    const auto m = re.match(jetType);
    if (m.hasMatch()) {
        const QString base = m.captured(1).toLower();
        const QString size = m.captured(2);
        if (base == QLatin1String("text") || base == QLatin1String("varchar") || base == QLatin1String("char") ||
            base == QLatin1String("string"))
            return QStringLiteral("TEXT(%1)").arg(size.isEmpty() ? QStringLiteral("255") : size);
        // Only the text family takes a size: "memo(10)" or "integer(4)" falls through every branch
        // below and reaches the throw.
        if (size.isEmpty()) {
            if (base == QLatin1String("memo") || base == QLatin1String("longtext") ||
                base == QLatin1String("longchar") || base == QLatin1String("note"))
                return QStringLiteral("TEXT");
            if (base == QLatin1String("datetime") || base == QLatin1String("date") || base == QLatin1String("time"))
                return QStringLiteral("DATETIME");
            if (base == QLatin1String("integer") || base == QLatin1String("int") || base == QLatin1String("long") ||
                base == QLatin1String("smallint") || base == QLatin1String("short") || base == QLatin1String("byte") ||
                base == QLatin1String("tinyint"))
                return QStringLiteral("INTEGER");
            if (base == QLatin1String("bit") || base == QLatin1String("yesno") || base == QLatin1String("logical"))
                return QStringLiteral("BOOLEAN");
            if (base == QLatin1String("double") || base == QLatin1String("float") || base == QLatin1String("real") ||
                base == QLatin1String("single") || base == QLatin1String("currency"))
                return QStringLiteral("REAL");
        }
    }
    // Text that does not fit the pattern, such as "text(abc)", also ends here, with the type as
    // given in the message.
    throw ZelvorError(QStringLiteral("Unknown column type ") + jetType);
}

bool AddMissingColumns(const QString& databaseFile, const QString& table, const QList<QPair<QString, QString>>& columns)
{
    // Types are mapped before anything is changed: a list with a bad type
    // adds nothing.
    QList<QPair<QString, QString>> mapped;
    for (const auto& c : columns)
        mapped.append({c.first, MapJetColumnType(c.second)});

    // The file is opened only after every type has mapped. The table is checked once before the
    // loop, so a missing table throws before any column is tried.
    Database db(databaseFile);
    RequireTable(db, table);
    bool added = false;
    for (const auto& c : mapped) {
        // A pair with an empty name is skipped rather than passed to ALTER TABLE.
        if (c.first.isEmpty())
            continue;
        // The call stands before ||, so it runs for every column; with the operands swapped, the
        // first added column would stop the rest.
        added = AddColumnIfMissing(db, table, c.first, c.second) || added;
    }
    return added;
}

bool AddMissingColumns(const QString& databaseFile, const QString& table, const QString& columnList)
{
    // TMemIniFile parses the text in memory, and the pairs follow section order, then key order;
    // "[2009.01.01]" with "SubTitle=text(255)" yields (SubTitle, text(255)).
    TMemIniFile list;
    list.SetStrings(SplitIniLines(columnList));
    QList<QPair<QString, QString>> columns;
    for (const QString& section : list.ReadSections()) {
        for (const QString& key : list.ReadSection(section))
            columns.append({key, list.ReadString(section, key, QString())});
    }
    return AddMissingColumns(databaseFile, table, columns);
}

void UpgradeReadersAndStatisticsGuids(const QString& usersPath, const QString& statisticsPath)
{
    {
        Database users(usersPath);
        AddColumnIfMissing(users, UsersTable, GuidColumn, QStringLiteral("TEXT(50)"));
        FillMissingReaderGuids(users);
    }
    Database statistics(statisticsPath);
    AddColumnIfMissing(statistics, UsersTable, GuidColumn, QStringLiteral("TEXT(50)"));
    AddColumnIfMissing(statistics, OrdersTable, QStringLiteral("BookGUID"), QStringLiteral("TEXT(50)"));
    AddColumnIfMissing(statistics, OrdersTable, QStringLiteral("UserGUID"), QStringLiteral("TEXT(50)"));
}

bool EnsureDefaultReader(const QString& usersPath)
{
    Database db(usersPath);
    Transaction t(db);
    // The NOCASE_U collation compares the stored GUID with the null GUID; a valid result means
    // such a reader exists, and nothing is written.
    const QVariant found =
        db.QueryValue(QStringLiteral("SELECT 1 FROM Users WHERE GUID = ? COLLATE NOCASE_U LIMIT 1"), {NullGuidString});
    if (found.isValid())
        return false;
    const QString name = QStringLiteral("Default");
    // Code and GUID both take the null GUID, and the three name columns share "Default".
    db.Execute(QStringLiteral("INSERT INTO Users (Code, Surname, Name, Patronymic, YearOfBirth, GUID) "
                              "VALUES (?, ?, ?, ?, ?, ?)"),
               {NullGuidString, name, name, name, 0, NullGuidString});
    t.Commit();
    return true;
}

void UpgradeOrdersStorageColumns(const QString& statisticsPath)
{
    Database db(statisticsPath);
    AddColumnIfMissing(db, OrdersTable, QStringLiteral("BasePath"), QStringLiteral("TEXT(255)"));
    AddColumnIfMissing(db, OrdersTable, QStringLiteral("BaseAlias"), QStringLiteral("TEXT(255)"));
}

bool ConvertDurationColumn(const QString& booksPath)
{
    Database db(booksPath);
    Transaction t(db);
    const QString books = RequireTable(db, QStringLiteral("BOOKS"));
    // Without the minutes column there is nothing to convert, which makes a second run a no-op.
    if (!db.HasColumn(books, QStringLiteral("Total_length_MIN")))
        return false;
    const QString quoted = QuoteIdentifier(books);
    if (!db.HasColumn(books, QStringLiteral("Total_length_SEC")))
        db.Execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN Total_length_SEC INTEGER").arg(quoted));
    // The copy comes before the drop: 90 minutes become 5400 seconds, and the minutes are removed
    // only after every row holds its seconds. All three statements commit together.
    db.Execute(QStringLiteral("UPDATE %1 SET Total_length_SEC = Total_length_MIN * 60").arg(quoted));
    db.Execute(QStringLiteral("ALTER TABLE %1 DROP COLUMN Total_length_MIN").arg(quoted));
    t.Commit();
    return true;
}

bool AddCatalogueColumns(const QString& databaseFile)
{
    return AddMissingColumns(databaseFile, QStringLiteral("books"), CatalogueColumnsList);
}
