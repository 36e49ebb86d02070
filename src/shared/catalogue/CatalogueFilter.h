#pragma once
// A condition on catalogue rows, handed between the units that search the
// catalogue (the search window, the catalogue views, the import program) in
// place of a WHERE text. It is data, not SQL: the catalogue turns it into a
// statement per storage, with every column name checked against that
// storage's table and every value bound, so nothing a user types or a file
// carries can change the statement.
//
// Text comparisons ignore case in every script ('Ж' = 'ж'), as the catalogue
// has always compared text.

#include "shared/db/Database.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

enum class FilterJoin { And, Or };

class CatalogueFilter
{
public:
    explicit CatalogueFilter(FilterJoin join = FilterJoin::And);

    // Every row of the catalogue.
    static CatalogueFilter All() { return CatalogueFilter(); }

    // Column LIKE pattern: "%" stands for any run of characters and "_" for
    // one, case ignored. A NULL value matches no pattern.
    CatalogueFilter& Like(const QString& column, const QString& pattern);
    // The search window's condition: the column holds the text anywhere,
    // Like(column, "%" + text + "%"). The text keeps its own % and _.
    CatalogueFilter& Contains(const QString& column, const QString& text);
    // Column = value: texts compared without regard to case, numbers as
    // numbers. A null value matches nothing (as "= NULL" does).
    CatalogueFilter& Equals(const QString& column, const QVariant& value);
    // A date or date-and-time column from the start of day `from` up to the
    // end of day `to`, both included.
    CatalogueFilter& DateRange(const QString& column, const QDate& from, const QDate& to);
    // A nested filter with its own join, such as the user's "or" conditions
    // inside a fixed "and". An empty group adds nothing.
    CatalogueFilter& Group(const CatalogueFilter& inner);

    FilterJoin Join() const { return FJoin; }
    void SetJoin(FilterJoin join) { FJoin = join; }

    // No condition at all (every row matches).
    bool IsEmpty() const;
    int ConditionCount() const { return int(FItems.size()); }
    // Every column the filter names, nested groups included, in order.
    QStringList ColumnNames() const;

    // The condition for a table with the given columns, without "WHERE";
    // values receives the values to bind, in order. "" for an empty filter.
    // Throws EExtraInfoException for a column the table lacks, or for a date
    // range on a column that holds no dates.
    QString ToSql(const QList<ColumnInfo>& tableColumns, QVariantList& values) const;

    // A readable form for the log, e.g. (Author LIKE "%Толстой%") and ...
    QString Describe() const;

private:
    enum class Kind { Like, Equals, DateRange, Group };
    struct Item
    {
        Kind kind;
        QString column;
        QVariant value;
        QDate from;
        QDate to;
        std::shared_ptr<const CatalogueFilter> group;
    };

    FilterJoin FJoin;
    QList<Item> FItems;
};
