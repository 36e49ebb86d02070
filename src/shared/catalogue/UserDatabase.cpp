/*
 * Reads and writes reader cards in the Users table of a readers database file, and creates new
 * such files from a template with owner-only permissions. UserCardColumns and UserCardValues give
 * the card's columns and values in the same order, and AddUser and UpdateUser pair them by
 * position to build their statements. ReadUserData turns a result row back into a TUserData by
 * column name. Look-ups by GUID and by code compare with the NOCASE_U collation, and a GUID that
 * matches more than one row is treated as not found. Each TUserDatabase owns one connection to its
 * file.
 */
#include "shared/catalogue/UserDatabase.h"

#include "shared/db/DatabaseConnections.h"
#include "shared/base/Exceptions.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString SelectUsers = QStringLiteral("SELECT * FROM Users");
// Sorts by surname, name and patronymic with case ignored, then by year of birth so that namesakes
// keep a fixed order.
const QString ByName = QStringLiteral(" ORDER BY Surname COLLATE NOCASE_U, Name COLLATE NOCASE_U, "
                                      "Patronymic COLLATE NOCASE_U, YearOfBirth");
// Every caller binds the GUID as parameter 1, and GUIDs compare with case ignored.
const QString ByGuid = QStringLiteral(" WHERE GUID = ? COLLATE NOCASE_U");

[[noreturn]] void RaiseUserNotFound(const QString& guid)
{
    throw ZelvorError(QStringLiteral("Can not find user with GUID=") + guid);
}

// Steps the prepared query to its end and yields one TUserData per row, in result order.
TUserDataArray ReadAll(Statement& query)
{
    TUserDataArray users;
    while (query.Step())
        users.append(ReadUserData(query));
    return users;
}

QString TextColumn(const Statement& query, int column)
{
    // A negative index means the query has no such column, so the field stays a null text.
    return column < 0 ? QString() : query.GetText(column);
}

} // namespace

// ---------------------------------------------------------------- columns and rows

const QStringList& UserCardColumns()
{
    // The order matters: UserCardValues returns its values in this same order, and AddUser and
    // UpdateUser pair the two lists by position. ID is not among the columns, so the database
    // assigns it on insert and an update leaves it untouched.
    static const QStringList columns = {QStringLiteral("Code"),
                                        QStringLiteral("Surname"),
                                        QStringLiteral("Name"),
                                        QStringLiteral("Patronymic"),
                                        QStringLiteral("YearOfBirth"),
                                        QStringLiteral("HomePhone"),
                                        QStringLiteral("MobilePhone"),
                                        QStringLiteral("Education"),
                                        QStringLiteral("PlaceOfEmploymentOrStudy"),
                                        QStringLiteral("DegreeOfDisability"),
                                        QStringLiteral("SocialPosition"),
                                        QStringLiteral("PassportData"),
                                        QStringLiteral("GUID")};
    return columns;
}

QVariantList UserCardValues(const TUserData& Data)
{
    // Empty texts are stored as '' (not NULL), as the card editor gives them.
    auto text = [](const QString& s) { return QVariant(s.isNull() ? QStringLiteral("") : s); };
    return {text(Data.Code),
            text(Data.Surname),
            text(Data.Name),
            text(Data.Patronymic),
            QVariant(qint64(Data.YearOfBirth)),
            text(Data.HomePhone),
            text(Data.MobilePhone),
            text(Data.Education),
            text(Data.PlaceOfEmploymentOrStudy),
            text(Data.DegreeOfDisability),
            text(Data.SocialPosition),
            text(Data.PassportData),
            text(Data.GUID)};
}

TUserData ReadUserData(const Statement& Query)
{
    TUserData d;
    // Columns are found by name, so any SELECT that yields some of them can be read. An absent ID
    // or YearOfBirth reads as 0, and an absent text reads as null.
    const int id = Query.ColumnIndex(QStringLiteral("ID"));
    const int year = Query.ColumnIndex(QStringLiteral("YearOfBirth"));
    d.ID = id < 0 ? 0 : Query.GetInt(id);
    d.Code = TextColumn(Query, Query.ColumnIndex(QStringLiteral("Code")));
    d.Surname = TextColumn(Query, Query.ColumnIndex(QStringLiteral("Surname")));
    d.Name = TextColumn(Query, Query.ColumnIndex(QStringLiteral("Name")));
    d.Patronymic = TextColumn(Query, Query.ColumnIndex(QStringLiteral("Patronymic")));
    d.YearOfBirth = year < 0 ? 0 : Query.GetInt(year);
    d.HomePhone = TextColumn(Query, Query.ColumnIndex(QStringLiteral("HomePhone")));
    d.MobilePhone = TextColumn(Query, Query.ColumnIndex(QStringLiteral("MobilePhone")));
    d.Education = TextColumn(Query, Query.ColumnIndex(QStringLiteral("Education")));
    d.PlaceOfEmploymentOrStudy = TextColumn(Query, Query.ColumnIndex(QStringLiteral("PlaceOfEmploymentOrStudy")));
    d.DegreeOfDisability = TextColumn(Query, Query.ColumnIndex(QStringLiteral("DegreeOfDisability")));
    d.SocialPosition = TextColumn(Query, Query.ColumnIndex(QStringLiteral("SocialPosition")));
    d.PassportData = TextColumn(Query, Query.ColumnIndex(QStringLiteral("PassportData")));
    d.GUID = TextColumn(Query, Query.ColumnIndex(QStringLiteral("GUID")));
    return d;
}

// ---------------------------------------------------------------- TUserDatabase

TUserDatabase::TUserDatabase(const QString& FileName)
    : FFileName(FileName), FConnection(std::make_unique<Database>(FileName))
{
}

TUserDatabase::~TUserDatabase() = default;

qint32 TUserDatabase::AddUser(const TUserData& Data)
{
    const QStringList& columns = UserCardColumns();
    QStringList names;
    for (const QString& c : columns)
        names << QuoteIdentifier(c);
    // With the 13 card columns this builds 13 quoted names and 13 "?" placeholders, which are
    // filled from UserCardValues.
    const QString sql = QStringLiteral("INSERT INTO Users (") + names.join(QStringLiteral(", ")) +
                        QStringLiteral(") VALUES (") +
                        QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + QLatin1Char(')');
    FConnection->Execute(sql, UserCardValues(Data));
    // The new row's ID, narrowed to 32 bits.
    return qint32(FConnection->LastInsertRowId());
}

void TUserDatabase::DeleteUser(const QString& GUID)
{
    // The strict parser: a text that is no GUID is refused as such and never
    // mistaken for the null GUID of the default reader.
    const QString guid = NormalizeGuid(GUID);
    if (guid == NullGuidString)
        throw ZelvorError(QStringLiteral("Can not delete default reader!"));
    // Deletes each row whose GUID matches, with case ignored.
    FConnection->Execute(QStringLiteral("DELETE FROM Users") + ByGuid, {GUID});
}

TUserDataArray TUserDatabase::ListUsers()
{
    // NULL GUIDs stay out as well, as in the old files (the start-up upgrade
    // gives every reader a GUID).
    Statement query(*FConnection, SelectUsers + QStringLiteral(" WHERE GUID <> ? COLLATE NOCASE_U") + ByName);
    query.Bind(1, NullGuidString);
    return ReadAll(query);
}

TUserData TUserDatabase::GetUser(const QString& GUID)
{
    // LIMIT 2 is enough to notice a duplicate: if two readers share the GUID in any case, the
    // look-up fails as not found rather than return either of them.
    Statement query(*FConnection, SelectUsers + ByGuid + QStringLiteral(" LIMIT 2"));
    query.Bind(1, GUID);
    if (!query.Step())
        RaiseUserNotFound(GUID);
    TUserData data = ReadUserData(query);
    if (query.Step())
        RaiseUserNotFound(GUID);
    return data;
}

TUserDataArray TUserDatabase::FindUsersByCode(const QString& Code)
{
    Statement query(*FConnection, SelectUsers + QStringLiteral(" WHERE Code = ? COLLATE NOCASE_U") + ByName);
    // A null Code is bound as '' so that it meets the '' that UserCardValues stores for empty
    // codes.
    query.Bind(1, Code.isNull() ? QStringLiteral("") : Code);
    return ReadAll(query);
}

void TUserDatabase::UpdateUser(const QString& GUID, const TUserData& Data)
{
    // The look-up and the change in one transaction: the row that was found
    // is the row that is written, whatever another workstation does meanwhile.
    Transaction transaction(*FConnection);
    qint64 id = 0;
    {
        Statement query(*FConnection, QStringLiteral("SELECT ID FROM Users") + ByGuid + QStringLiteral(" LIMIT 2"));
        query.Bind(1, GUID);
        if (!query.Step())
            RaiseUserNotFound(GUID);
        id = query.GetInt64(0);
        if (query.Step())
            RaiseUserNotFound(GUID);
    }
    QStringList assignments;
    for (const QString& c : UserCardColumns())
        assignments << QuoteIdentifier(c) + QStringLiteral(" = ?");
    QVariantList values = UserCardValues(Data);
    // The row ID goes last, matching the final placeholder after the card columns.
    values << id;
    FConnection->Execute(QStringLiteral("UPDATE Users SET ") + assignments.join(QStringLiteral(", ")) +
                             QStringLiteral(" WHERE ID = ?"),
                         values);
    transaction.Commit();
}

TUserData GetReaderByGUID(const QString& FileName, const QString& GUID)
{
    // Opens the file for this one look-up; the connection is released when db goes out of scope.
    TUserDatabase db(FileName);
    return db.GetUser(GUID);
}

// ---------------------------------------------------------------- new files

void CreateReadersDatabase(const QString& targetPath)
{
    // UsersDatabaseFileName names the template to copy, and the copy gets owner-only permissions.
    CreatePrivateDatabaseFromTemplate(UsersDatabaseFileName, targetPath);
}

void CreatePrivateDatabaseFromTemplate(const QString& databaseFileName, const QString& targetPath)
{
    // Owner-only from the moment the temporary copy is created: no other
    // account can open the file in between and keep it open for the readers
    // that are written into it later.
    CreateDatabaseFromTemplate(databaseFileName, targetPath, mode_t(S_IRUSR | S_IWUSR));
}
