#pragma once
// Rows of a query held in memory, as the old client-side recordsets were: the
// one result type that every reader of rows gets (Database::Select, the
// settings object's ExecuteSQL, the catalogue searches).
//
// - Columns are found by name without regard to case. A column or row that
//   the set lacks is a programming error: it throws DatabaseError, by index
//   and by name alike (a name is never read as NULL).
// - Values read as SQLite gives them; NULL reads as the defaults callers
//   rely on: empty text, 0, false, a null QVariant.
// - Texts are kept as the UTF-8 bytes SQLite returns, copied into large
//   blocks that never move, and made into QStrings only when read: listing
//   the whole catalogue moves each byte once and allocates nothing per value.
// - Copies share the rows; a copy that is changed (rows appended) takes its
//   own rows first. The set outlives the connection it was read from.

#include "shared/db/ColumnInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class Statement;

class Recordset
{
public:
    Recordset();
    explicit Recordset(const QStringList& columns, const QList<ColumnKind>& kinds = {});
    // Reads every remaining row of the statement, all its columns.
    explicit Recordset(Statement& statement);
    ~Recordset();
    Recordset(const Recordset&);
    Recordset& operator=(const Recordset&);
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;

    const QStringList& ColumnNames() const noexcept;
    int ColumnCount() const noexcept { return int(ColumnNames().size()); }
    int ColumnIndex(const QString& name) const; // -1 when absent
    // The kind of a column in its table (dates are DateTime day numbers);
    // Other where nobody said.
    ColumnKind Kind(int column) const;
    void SetColumnKind(int column, ColumnKind kind);

    int RecordCount() const noexcept;
    bool IsEmpty() const noexcept { return RecordCount() == 0; }

    bool IsNull(int row, int column) const;
    QString GetText(int row, int column) const; // numbers formatted
    qint64 GetInt64(int row, int column) const; // a text's leading number, as SQLite reads it
    int GetInt(int row, int column) const { return int(GetInt64(row, column)); }
    double GetDouble(int row, int column) const;
    bool GetBool(int row, int column) const { return GetInt64(row, column) != 0; }
    // The stored UTF-8 of a text (the bytes of a blob) without a copy, valid
    // while the set lives; empty for NULL and numbers. For readers that turn
    // many rows into texts of their own and meet the same texts again.
    QByteArrayView TextBytes(int row, int column) const;
    // qint64, double, QString or QByteArray (a blob); null for NULL.
    QVariant GetValue(int row, int column) const;
    QVariantList GetRow(int row) const;

    bool IsNull(int row, const QString& name) const { return IsNull(row, RequireColumn(name)); }
    QString GetText(int row, const QString& name) const { return GetText(row, RequireColumn(name)); }
    qint64 GetInt64(int row, const QString& name) const { return GetInt64(row, RequireColumn(name)); }
    int GetInt(int row, const QString& name) const { return GetInt(row, RequireColumn(name)); }
    double GetDouble(int row, const QString& name) const { return GetDouble(row, RequireColumn(name)); }
    bool GetBool(int row, const QString& name) const { return GetBool(row, RequireColumn(name)); }
    QVariant GetValue(int row, const QString& name) const { return GetValue(row, RequireColumn(name)); }
    int RequireColumn(const QString& name) const; // ColumnIndex, or throws

    // Building. AppendRow takes one value per column (see Statement::BindValue
    // for how QVariants are kept). AppendRows matches the other set's columns
    // by name; columns only the other has are added, NULL in earlier rows.
    void AppendRow(const QVariantList& values);
    void AppendRows(const Recordset& other);

    // Building from a statement row by row, for readers that keep some of the
    // rows or add texts of their own to each (a storage's alias). A shared
    // text is stored once however many rows carry it.
    struct SharedText {
        const char* data = nullptr;
        qint32 size = 0;
    };
    SharedText ShareText(const QString& text);
    // Stores the first `columns` columns of the statement's current row and
    // then the shared texts: together as many values as ColumnCount(). Returns
    // the index of the stored row.
    int AppendStatementRow(const Statement& statement, int columns, const SharedText* shared = nullptr,
                           int sharedCount = 0);
    // The rows the set lists, in this order, by stored index (a stored row may
    // be listed more than once). Rows appended later are listed after them.
    void SetOrder(std::vector<qint32> order);
    // The stored index of a listed row, and how many rows are stored: readers
    // of a whole large set visit the rows in stored order, which is the order
    // of their bytes in memory.
    qint32 StoredIndex(int row) const;
    int StoredCount() const noexcept;

    struct Cell; // one stored value

private:
    struct Data;
    static const std::shared_ptr<Data>& Empty();
    const Cell& At(int row, int column) const;
    Data& Writable();

    std::shared_ptr<Data> FData;
};
