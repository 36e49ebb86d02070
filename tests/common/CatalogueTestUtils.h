#pragma once
// Storages made for a test: real catalogue files copied from the template,
// filled with the rows a test needs.

#include "shared/base/Paths.h"
#include "shared/catalogue/Catalogue.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(", ").toStdString() << ']';
}

class TestStorages
{
public:
    // A storage folder (created) with an empty catalogue; returns its folder.
    QString Add(const QString& alias, bool enabled = true, const QString& folderName = QString())
    {
        const QString folder = FDir.path() + u'/' + (folderName.isEmpty() ? alias : folderName) + u'/';
        QDir().mkpath(folder);
        CreateDatabaseFromTemplate(BooksDatabaseFileName, folder + BooksDatabaseFileName);
        List.append(Storage{folder, alias, enabled});
        return folder;
    }

    // A storage that is listed but whose folder holds no catalogue.
    QString AddMissing(const QString& alias)
    {
        const QString folder = FDir.path() + u'/' + alias + u'/';
        List.append(Storage{folder, alias, true});
        return folder;
    }

    // Adds a row; "ID" may be given to place two storages' rows on one ID.
    static qint64 Book(const QString& folder, const QVariantMap& fields)
    {
        Database db(folder + BooksDatabaseFileName);
        QStringList names;
        QStringList marks;
        QVariantList values;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            names.append(QuoteIdentifier(it.key()));
            marks.append(QStringLiteral("?"));
            values.append(it.value());
        }
        db.Execute(QStringLiteral("INSERT INTO BOOKS (%1) VALUES (%2)").arg(names.join(", "), marks.join(", ")),
                   values);
        return db.LastInsertRowId();
    }

    QString Path() const { return FDir.path(); }

    StorageList List;

private:
    QTemporaryDir FDir;
};

// (basepath, ID) of every row, in order: what a result lists, compactly.
inline QStringList RowKeys(const BookRecordset& rows)
{
    QStringList keys;
    for (int r = 0; r < rows.RecordCount(); ++r)
        keys.append(rows.GetText(r, "base") + u':' + QString::number(rows.GetInt64(r, "ID")));
    return keys;
}
