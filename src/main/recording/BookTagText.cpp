/*
 * Turns a book's catalogue row into playlist tags: it reads only the first record, walks its
 * columns in order and skips the fixed names. Integer columns are tagged with their number, all
 * others with their text.
 */
#include "main/recording/BookTagText.h"

#include "shared/base/Exceptions.h"
#include "shared/catalogue/CatalogueEdits.h"

#include <QStringList>

PlaylistTags BookRowTags(const BookRecordset& row)
{
    // Exact names: a column that only differs in case is a column of its own.
    static const QStringList skipped = {QStringLiteral("ID"), QStringLiteral("AddDate"), QStringLiteral("Annotation"),
                                        QStringLiteral("base"), QStringLiteral("basepath")};
    PlaylistTags tags;
    for (int c = 0; c < row.ColumnCount(); ++c) {
        const QString& name = row.ColumnNames().at(c);
        if (skipped.contains(name))
            continue;
        if (row.Kind(c) == ColumnKind::Integer)
            tags.append({name, QString::number(row.GetInt64(0, c)), true});
        else
            tags.append({name, row.GetText(0, c)});
    }
    return tags;
}

PlaylistTags BookRowTags(int ID, const QString& folder)
{
    const BookRecordset row = SelectBookByID(ID, folder, QString());
    // A missing row is an error, not an empty tag list.
    if (row.IsEmpty())
        throw ZelvorError(QStringLiteral("Invalid book ID ") + QString::number(ID));
    return BookRowTags(row);
}

QString BuildBookTagText(int ID, const QString& folder)
{
    // Selects the row again on every call.
    return BookTagText(BookRowTags(ID, folder));
}
