/*
 * Turns the storage catalogue into workbook rows. It opens the catalogue read-only and resolves
 * the BOOKS table. It then keeps only the checked columns that the table really has and builds one
 * SELECT over them, ordered by ID. Each row is converted cell by cell, and the size and playing
 * time are changed into megabytes and day fractions.
 */
#include "main/statistics/CatalogueExcelExport.h"

#include "shared/base/Paths.h"
#include "shared/catalogue/BookSize.h"
#include "shared/db/Database.h"
#include "shared/db/FieldCaptions.h"
#include "shared/lang/LocalizedTexts.h"

namespace
{

// Case-insensitive, because a column name can appear in the settings and in the table with
// different case.
bool IsColumn(const QString& name, const char* column)
{
    return name.compare(QLatin1String(column), Qt::CaseInsensitive) == 0;
}

} // namespace

// There are 86400 seconds in a day, so 5400 gives 0.0625, which is 1:30:00.
double ExportElapsedDays(qint64 seconds)
{
    return double(seconds) / 86400.0;
}

CatalogueExportRows ReadCatalogueForExport(const QString& booksPath, const ColumnChoice& choice,
                                           const LocalizedTexts& texts)
{
    Database catalogue(booksPath, Database::OpenMode::ReadOnly);
    const QString table = catalogue.ResolveTableName(QStringLiteral("BOOKS"));
    // An empty resolved name means the catalogue has no such table, and RaiseError reports it.
    if (table.isEmpty())
        catalogue.RaiseError(QStringLiteral("no such table: BOOKS"));
    const QList<ColumnInfo> columns = catalogue.Columns(table);

    QList<ColumnInfo> chosen;
    CatalogueExportRows result;
    for (const ColumnChoiceItem& item : choice) {
        // Names are trimmed before the lookup; an unchecked item or a name the table lacks gives
        // no column.
        const ColumnInfo* column = item.Checked ? FindColumnInfo(columns, item.Name.trimmed()) : nullptr;
        // A column chosen twice is kept once, at its first place, so captions and row cells stay
        // aligned.
        if (!column || FindColumnInfo(chosen, column->Name))
            continue;
        chosen << *column;
        result.Captions << ShownFieldCaption(texts, column->Name);
    }
    if (chosen.isEmpty())
        return result;

    QStringList names;
    QStringList select;
    QList<ColumnKind> kinds;
    for (const ColumnInfo& c : std::as_const(chosen)) {
        names << c.Name;
        select << QuoteIdentifier(c.Name);
        // These two get the kinds of their converted values rather than the database kinds.
        if (IsColumn(c.Name, "Total_size_KB"))
            kinds << ColumnKind::Float;
        else if (IsColumn(c.Name, "Total_length_SEC"))
            kinds << ColumnKind::DateTime;
        else
            kinds << c.Kind;
    }
    result.Rows = Recordset(names, kinds);
    // Identifiers are quoted because their names come from the settings file.
    Statement query(catalogue, QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) +
                                   QStringLiteral(" FROM ") + QuoteIdentifier(table) + QStringLiteral(" ORDER BY ID"));
    while (query.Step()) {
        QVariantList row;
        for (int i = 0; i < chosen.size(); ++i) {
            // A NULL stays an empty value rather than becoming 0 or 0.00.
            if (query.IsNull(i))
                row << QVariant();
            else if (IsColumn(chosen[i].Name, "Total_size_KB"))
                row << SizeMb(query.GetInt64(i));
            else if (IsColumn(chosen[i].Name, "Total_length_SEC"))
                row << ExportElapsedDays(query.GetInt64(i));
            else
                row << query.GetValue(i);
        }
        result.Rows.AppendRow(row);
    }
    return result;
}
