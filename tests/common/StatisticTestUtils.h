#pragma once
// Statistics for the tests: report rows written compactly, and issues written
// straight into a statistics file (its copies of books and readers, and the
// Orders rows), as the reports read them.

#include "shared/base/DateTimeUtils.h"
#include "shared/catalogue/StatisticDatabase.h"
#include "shared/db/Database.h"

#include <ostream>

inline void PrintTo(const StatisticRow& r, std::ostream* os)
{
    *os << "{" << r.Caption.toStdString() << "/" << r.Author.toStdString() << ": " << r.BookCount << ", " << r.FileCount
        << ", " << r.SizeKB << ", " << r.LengthSec << "}";
}

inline StatisticRow Row(const QString& caption, qint64 books, qint64 files, qint64 kb, qint64 sec,
                        const QString& author = QString())
{
    StatisticRow r;
    r.Caption = caption;
    r.Author = author;
    r.BookCount = books;
    r.FileCount = files;
    r.SizeKB = kb;
    r.LengthSec = sec;
    return r;
}

// GUID, Title, Author, Subject, File_num, Total_size_KB, Total_length_SEC.
inline void AddStatBook(Database& db, const QVariantList& values)
{
    db.Execute("INSERT INTO Books (GUID, Title, Author, Subject, File_num, Total_size_KB, Total_length_SEC) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)",
               values);
}

// GUID, Code, Surname, Name, Patronymic.
inline void AddStatUser(Database& db, const QVariantList& values)
{
    db.Execute("INSERT INTO Users (GUID, Code, Surname, Name, Patronymic) VALUES (?, ?, ?, ?, ?)", values);
}

inline void AddStatOrder(Database& db, const QString& bookGuid, const QString& userGuid, TDateTime when,
                         const QString& workstation, const QVariant& alias)
{
    db.Execute("INSERT INTO Orders (BookGUID, UserGUID, DateTime, Workstation, BaseAlias) VALUES (?, ?, ?, ?, ?)",
               {bookGuid, userGuid, when, workstation, alias});
}
