#pragma once
// What the schema says of a column: its logical kind (as the old engine's
// types were), its size and its keys.

#include <QList>
#include <QString>

// The logical kind of a column, read from its declared type.
enum class ColumnKind {
    Text,       // TEXT(n), VARCHAR(n), CHAR(n): Size holds n
    Memo,       // TEXT without size, CLOB, MEMO
    DateTime,   // DATETIME, DATE, TIME: a REAL day number (TDateTime)
    Integer,    // INTEGER, INT, LONG, SMALLINT, BIGINT
    Boolean,    // BOOLEAN, BIT, YESNO: 0/1
    AutoNumber, // the INTEGER PRIMARY KEY of the table
    Float,      // REAL, DOUBLE, FLOAT, CURRENCY
    Other,      // anything else (BLOB, no declared type)
};

struct ColumnInfo {
    QString Name;
    QString DeclaredType; // as written in the schema, e.g. "TEXT(255)"
    ColumnKind Kind = ColumnKind::Other;
    int Size = 0; // characters of a Text column; 0 otherwise
    bool NotNull = false;
    bool PrimaryKey = false;
};

// The logical kind and size of a declared type ("TEXT(255)" -> Text, 255).
ColumnKind ColumnKindOfDeclaredType(const QString& declaredType, int* size = nullptr);

// The column of that name (case ignored); null when there is none.
inline const ColumnInfo* FindColumnInfo(const QList<ColumnInfo>& columns, const QString& name)
{
    for (const ColumnInfo& c : columns)
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}
