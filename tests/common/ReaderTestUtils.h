#pragma once
// Readers and statistics files for the tests: copies of the built templates
// with the default reader the start-up upgrade would have added.

#include "shared/base/GuidUtils.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/UserDatabase.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/db/DatabaseUpgrade.h"
#include "shared/ui/ReaderFlows.h"

#include <QString>
#include <QTemporaryDir>

#include <ostream>

inline void PrintTo(const TUserData& d, std::ostream* os)
{
    *os << "{" << d.ID << ", " << d.Code.toStdString() << ", " << d.Surname.toStdString() << ", "
        << d.GUID.toStdString() << "}";
}

// A readers database at dir/users.mdb holding only the default reader, as
// the start-up upgrade leaves a new file.
inline QString NewReadersDatabase(const QTemporaryDir& dir, const QString& name = UsersDatabaseFileName)
{
    const QString path = dir.path() + u'/' + name;
    CreateDatabaseFromTemplate(UsersDatabaseFileName, path);
    EnsureDefaultReader(path);
    return path;
}

// A reader card with every field filled.
inline TUserData Reader(const QString& code, const QString& surname, const QString& name = QStringLiteral("Иван"),
                        const QString& patronymic = QStringLiteral("Петрович"), int year = 1950)
{
    TUserData d;
    d.Code = code;
    d.Surname = surname;
    d.Name = name;
    d.Patronymic = patronymic;
    d.YearOfBirth = year;
    d.HomePhone = QStringLiteral("+7 495 000-00-00");
    d.MobilePhone = QStringLiteral("+7 900 000-00-00");
    d.Education = QStringLiteral("высшее");
    d.PlaceOfEmploymentOrStudy = QStringLiteral("библиотека");
    d.DegreeOfDisability = QStringLiteral("I");
    d.SocialPosition = QStringLiteral("пенсионер");
    d.PassportData = QStringLiteral("45 00 123456\r\nвыдан ОВД");
    d.GUID = NewGuidString();
    return d;
}

inline qint64 CountRows(const QString& file, const QString& table)
{
    Database db(file);
    return db.QueryValue(QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(table)).toLongLong();
}

// The reader-code dialog typing one code; choosing and editing a reader are
// never wanted. Counts the times it was asked when given a counter.
class TypedReaderCode : public ReaderDialogs
{
public:
    explicit TypedReaderCode(QString code, int* asked = nullptr) : FCode(std::move(code)), FAsked(asked) {}
    bool SelectUserCode(const QString&, const QString&, QString& code, const TUserDataArray&) override
    {
        if (FAsked)
            ++*FAsked;
        code = FCode;
        return true;
    }
    bool SelectUser(const TUserDataArray&, int&) override { return false; }
    bool EditUser(TUserData&) override { return false; }

private:
    QString FCode;
    int* FAsked;
};
