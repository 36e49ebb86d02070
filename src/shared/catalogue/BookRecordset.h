#pragma once
// The catalogue's row types: the columns every multi-storage search returns,
// the rows of a catalogue query (BookRecordset) and one book in memory
// (TBookData).

#include "shared/base/Exceptions.h"
#include "shared/db/Recordset.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <exception>

inline const QString BooksTableName = QStringLiteral("BOOKS");

// The columns every multi-storage search returns, in this order, followed
// by "base" and "basepath".
inline const QStringList StandardBookFieldList = {
    QStringLiteral("ID"),           QStringLiteral("AddDate"),       QStringLiteral("Title"),
    QStringLiteral("Author"),       QStringLiteral("Subject"),       QStringLiteral("Publisher"),
    QStringLiteral("Publish_date"), QStringLiteral("Publish_place"), QStringLiteral("Udk"),
    QStringLiteral("Bbk"),          QStringLiteral("Isbn"),          QStringLiteral("Issn"),
    QStringLiteral("Page_num"),     QStringLiteral("Annotation"),    QStringLiteral("Announcer"),
    QStringLiteral("File_num"),     QStringLiteral("Total_size_KB"), QStringLiteral("Total_length_SEC"),
    QStringLiteral("GUID")};
inline const QString BaseAliasColumn = QStringLiteral("base");
inline const QString BasePathColumn = QStringLiteral("basepath");

// One catalogue row in memory, carried through the programs (the recorder,
// the statistics, the import program).
struct TBookData {
    qint32 ID = 0;
    QString BasePath;  // the storage folder, with its trailing "/"
    QString BaseAlias; // the storage alias
    QString Title;
    QString Author;
    QString Subject;
    QString Publisher;
    QString Publish_date;
    QString Publish_place;
    QString Udk;
    QString Bbk;
    QString Isbn;
    QString Issn;
    QString Page_num;
    QString Annotation;
    QString Announcer;
    qint32 File_num = 0;
    qint32 Total_size_KB = 0;
    QString GUID;
    qint32 Total_length_SEC = 0;

    bool operator==(const TBookData&) const = default;
};
using TBookDataArray = QList<TBookData>;

// Rows of a catalogue query: a Recordset (its getters, its rule for missing
// columns) that also names the storages a search had to leave out.
class BookRecordset : public Recordset
{
public:
    using Recordset::Recordset;
    BookRecordset() = default;

    // The book record of a row; BaseAlias and BasePath from "base" and
    // "basepath" when the set has them.
    TBookData BookData(int row) const;

    // Appends another set's rows (see Recordset) and its left-out storages.
    using Recordset::AppendRows;
    void AppendRows(const BookRecordset& other);

    // Storages left out because their catalogue could not be opened, as
    // "alias (folder): reason".
    QStringList Unreachable() const;
    // StorageName ("alias (folder): ") left out for Error.
    void AddUnreachable(const QString& storageName, const std::exception_ptr& error);
    // Throws UnreachableStoragesError naming the storages left out, if any.
    void CheckComplete() const;

private:
    QList<QPair<QString, std::exception_ptr>> FErrors;
};

// Storages a search had to leave out, each with the error that kept it out,
// so that the edge words each reason in the program's language.
class UnreachableStoragesError : public EExtraInfoException
{
public:
    UnreachableStoragesError(const QString& text, QList<QPair<QString, std::exception_ptr>> storages)
        : EExtraInfoException(QStringLiteral("Catalogue"), text), Storages(std::move(storages))
    {
    }
    QList<QPair<QString, std::exception_ptr>> Storages;
};
