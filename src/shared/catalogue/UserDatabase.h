#pragma once
// The readers database "users.mdb": one Users row per reader. Readers carry
// personal data (passport data, phones, disability group): nothing here
// writes a reader's card into the log, and a new file is made readable by
// its owner only (CreateReadersDatabase).
//
// The default reader has the null GUID as GUID and as code and "Default"
// names; it stands for no particular reader, is never listed and cannot be
// deleted. It is added by the start-up upgrade.
//
// GUIDs and codes are compared without regard to case (Cyrillic included),
// as the old files compared them: GUIDs also come from other programs.

#include "shared/db/Database.h"

#include <QList>
#include <QString>

#include <memory>

// One reader: one field per Users column, in the table's order.
struct TUserData {
    qint32 ID = 0;
    QString Code;
    QString Surname;
    QString Name;
    QString Patronymic;
    qint32 YearOfBirth = 0;
    QString HomePhone;
    QString MobilePhone;
    QString Education;
    QString PlaceOfEmploymentOrStudy;
    QString DegreeOfDisability;
    QString SocialPosition;
    QString PassportData;
    QString GUID;

    // Every text empty, both numbers 0.
    void Clear() { *this = TUserData(); }
    bool operator==(const TUserData&) const = default;
};
using TUserDataArray = QList<TUserData>;

inline const QString UsersTableName = QStringLiteral("Users");
inline const QString DefaultReaderName = QStringLiteral("Default");

class TUserDatabase
{
public:
    // Opens the existing file (never creates it); throws DatabaseError.
    explicit TUserDatabase(const QString& FileName);
    ~TUserDatabase();
    TUserDatabase(const TUserDatabase&) = delete;
    TUserDatabase& operator=(const TUserDatabase&) = delete;

    const QString& FileName() const noexcept { return FFileName; }

    // Inserts the reader (its ID is ignored) and returns the new ID.
    qint32 AddUser(const TUserData& Data);
    // Deletes the reader with that GUID. Throws "Can not delete default
    // reader!" for the null GUID and ZelvorError for a text that is no GUID,
    // before anything is deleted.
    void DeleteUser(const QString& GUID);
    // Every reader but the default reader, by surname, name, patronymic and
    // year of birth.
    TUserDataArray ListUsers();
    // The one reader with that GUID; throws "Can not find user with GUID=" +
    // GUID unless exactly one row has it.
    TUserData GetUser(const QString& GUID);
    // Every reader whose code equals Code (case ignored), the default reader
    // included, in the order of ListUsers.
    TUserDataArray FindUsersByCode(const QString& Code);
    // Rewrites the 13 card fields (GUID included, never ID) of the one reader
    // with that GUID; throws as GetUser when there is none or several.
    void UpdateUser(const QString& GUID, const TUserData& Data);

private:
    QString FFileName;
    std::unique_ptr<Database> FConnection;
};

// Loads one reader: the default reader for the null GUID, the reader of a
// recording job for the job's GUID. Throws as TUserDatabase::GetUser.
TUserData GetReaderByGUID(const QString& FileName, const QString& GUID);

// The columns of a reader card as Users stores them (Code to GUID, without
// ID), in table order; the statistics database keeps the same columns.
const QStringList& UserCardColumns();
// The values of those columns for a reader, in the same order.
QVariantList UserCardValues(const TUserData& Data);
// A reader read from the current row of a statement over Users (any column
// order; a missing column reads as empty).
TUserData ReadUserData(const Statement& Query);

// Makes targetPath a new readers database from its template, readable and
// writable by its owner only (0600) from the first moment it exists under
// its name. Never replaces a file: an existing target is an error, as are a
// missing template and a missing folder. Throws ZelvorError.
void CreateReadersDatabase(const QString& targetPath);
// The same for any database file whose rows are personal ("users.mdb", and
// "statistics.mdb", which keeps copies of the readers it served).
void CreatePrivateDatabaseFromTemplate(const QString& databaseFileName, const QString& targetPath);
