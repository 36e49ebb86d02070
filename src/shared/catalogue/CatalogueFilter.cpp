/*
 * Builds the WHERE clause of a catalogue search from LIKE, equality and date-range conditions, all
 * joined by one AND or OR word and nestable as parenthesised groups. Adding an item only records
 * it. Column names are checked against the table only when ToSql runs, which writes placeholders
 * and appends the matching bound values to the caller's list. Describe renders the same tree as
 * readable text without consulting any table.
 */
#include "shared/catalogue/CatalogueFilter.h"

#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"

namespace {

// The lookup ignores case and returns the table's entry, so its stored spelling and kind are what
// the SQL uses.
const ColumnInfo& RequireColumn(const QList<ColumnInfo>& columns, const QString& name)
{
    for (const ColumnInfo& c : columns)
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    throw EExtraInfoException(QStringLiteral("CatalogueFilter"),
                              QStringLiteral("The catalogue has no column \"%1\"").arg(name));
}

bool IsTextKind(ColumnKind kind)
{
    // Columns of kind Other are compared as text, with the case-ignoring collation.
    return kind == ColumnKind::Text || kind == ColumnKind::Memo || kind == ColumnKind::Other;
}

QString JoinWord(FilterJoin join)
{
    return join == FilterJoin::Or ? QStringLiteral(" OR ") : QStringLiteral(" AND ");
}

} // namespace

CatalogueFilter::CatalogueFilter(FilterJoin join) : FJoin(join) {}

CatalogueFilter& CatalogueFilter::Like(const QString& column, const QString& pattern)
{
    FItems.append(Item{Kind::Like, column, pattern, {}, {}, nullptr});
    return *this;
}

CatalogueFilter& CatalogueFilter::Contains(const QString& column, const QString& text)
{
    // Contains("Title", "war") records the pattern "%war%".
    return Like(column, QLatin1Char('%') + text + QLatin1Char('%'));
}

CatalogueFilter& CatalogueFilter::Equals(const QString& column, const QVariant& value)
{
    FItems.append(Item{Kind::Equals, column, value, {}, {}, nullptr});
    return *this;
}

CatalogueFilter& CatalogueFilter::DateRange(const QString& column, const QDate& from, const QDate& to)
{
    FItems.append(Item{Kind::DateRange, column, {}, from, to, nullptr});
    return *this;
}

CatalogueFilter& CatalogueFilter::Group(const CatalogueFilter& inner)
{
    // An empty inner filter is dropped, so no empty "()" is ever produced. The inner filter is
    // copied, so later changes to it do not reach this one.
    if (!inner.IsEmpty())
        FItems.append(Item{Kind::Group, {}, {}, {}, {}, std::make_shared<const CatalogueFilter>(inner)});
    return *this;
}

bool CatalogueFilter::IsEmpty() const
{
    return FItems.isEmpty();
}

QStringList CatalogueFilter::ColumnNames() const
{
    QStringList names;
    // Group columns are gathered recursively, and duplicates are kept.
    for (const Item& item : FItems) {
        if (item.kind == Kind::Group)
            names += item.group->ColumnNames();
        else
            names.append(item.column);
    }
    return names;
}

QString CatalogueFilter::ToSql(const QList<ColumnInfo>& tableColumns, QVariantList& values) const
{
    QStringList parts;
    for (const Item& item : FItems) {
        if (item.kind == Kind::Group) {
            // A nested group appends its values to the same list at this point, so the values stay
            // in placeholder order across all levels.
            const QString inner = item.group->ToSql(tableColumns, values);
            if (!inner.isEmpty())
                parts.append(QLatin1Char('(') + inner + QLatin1Char(')'));
            continue;
        }
        // An unknown column name throws before any part is added.
        const ColumnInfo& column = RequireColumn(tableColumns, item.column);
        const QString name = QuoteIdentifier(column.Name);
        switch (item.kind) {
        case Kind::Like:
            // LIKE on every connection is the Unicode one that ignores case.
            parts.append(QStringLiteral("(%1 LIKE ?)").arg(name));
            values.append(item.value.toString());
            break;
        case Kind::Equals:
            if (IsTextKind(column.Kind))
                parts.append(QStringLiteral("(%1 = ? COLLATE %2)").arg(name, UnicodeNoCaseCollation));
            else
                parts.append(QStringLiteral("(%1 = ?)").arg(name));
            values.append(item.value);
            break;
        case Kind::DateRange:
            if (column.Kind != ColumnKind::DateTime)
                throw EExtraInfoException(QStringLiteral("CatalogueFilter"),
                                          QStringLiteral("The column \"%1\" holds no dates").arg(column.Name));
            // Up to, not including, the next midnight: the last day counts
            // whole, and a book added at 00:00 of the day after does not.
            parts.append(QStringLiteral("(%1 >= ? AND %1 < ?)").arg(name));
            // From day N to day M binds N and M+1; a single day N therefore gives N <= value <
            // N+1.
            values.append(DateOf(item.from));
            values.append(DateOf(item.to) + 1.0);
            break;
        case Kind::Group:
            break;
        }
    }
    // A filter with no items yields an empty string.
    return parts.join(JoinWord(FJoin));
}

QString CatalogueFilter::Describe() const
{
    // The column names appear exactly as the caller gave them, and dates are shown in ISO form.
    QStringList parts;
    for (const Item& item : FItems) {
        switch (item.kind) {
        case Kind::Like:
            parts.append(QStringLiteral("(%1 LIKE \"%2\")").arg(item.column, item.value.toString()));
            break;
        case Kind::Equals:
            parts.append(QStringLiteral("(%1 = \"%2\")").arg(item.column, item.value.toString()));
            break;
        case Kind::DateRange:
            parts.append(QStringLiteral("(%1 FROM %2 TO %3)")
                             .arg(item.column, item.from.toString(Qt::ISODate), item.to.toString(Qt::ISODate)));
            break;
        case Kind::Group:
            parts.append(QLatin1Char('(') + item.group->Describe() + QLatin1Char(')'));
            break;
        }
    }
    return parts.join(FJoin == FilterJoin::Or ? QStringLiteral(" or ") : QStringLiteral(" and "));
}
