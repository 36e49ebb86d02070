/*
 * Turns a Recordset row into a TBookData and keeps, next to the rows, each storage a search left
 * out along with the exception that kept it out. AppendRows merges both the rows and that list.
 * Unreachable renders the list as text. CheckComplete turns a non-empty list into one
 * UnreachableStoragesError that carries the raw pairs.
 */
#include "shared/catalogue/BookRecordset.h"

#include "shared/base/Exceptions.h"

TBookData BookRecordset::BookData(int row) const
{
    const auto text = [&](const QString& column) { return GetText(row, column); };
    // Integer columns are read as 64-bit and narrowed to the qint32 that TBookData holds.
    const auto number = [&](const QString& column) { return qint32(GetInt64(row, column)); };
    TBookData b;
    b.ID = number(QStringLiteral("ID"));
    // Only sets that carry "basepath" and "base" fill BasePath and BaseAlias; other sets leave
    // both empty instead of reading a missing column.
    if (ColumnIndex(BasePathColumn) >= 0)
        b.BasePath = text(BasePathColumn);
    if (ColumnIndex(BaseAliasColumn) >= 0)
        b.BaseAlias = text(BaseAliasColumn);
    b.Title = text(QStringLiteral("Title"));
    b.Author = text(QStringLiteral("Author"));
    b.Subject = text(QStringLiteral("Subject"));
    b.Publisher = text(QStringLiteral("Publisher"));
    b.Publish_date = text(QStringLiteral("Publish_date"));
    b.Publish_place = text(QStringLiteral("Publish_place"));
    b.Udk = text(QStringLiteral("Udk"));
    b.Bbk = text(QStringLiteral("Bbk"));
    b.Isbn = text(QStringLiteral("Isbn"));
    b.Issn = text(QStringLiteral("Issn"));
    b.Page_num = text(QStringLiteral("Page_num"));
    b.Annotation = text(QStringLiteral("Annotation"));
    b.Announcer = text(QStringLiteral("Announcer"));
    b.File_num = number(QStringLiteral("File_num"));
    b.Total_size_KB = number(QStringLiteral("Total_size_KB"));
    b.GUID = text(QStringLiteral("GUID"));
    b.Total_length_SEC = number(QStringLiteral("Total_length_SEC"));
    return b;
}

void BookRecordset::AppendRows(const BookRecordset& other)
{
    Recordset::AppendRows(other);
    // The left-out storages follow the rows, so a merged set still reports every storage any part
    // of it missed.
    FErrors += other.FErrors;
}

void BookRecordset::AddUnreachable(const QString& storageName, const std::exception_ptr& error)
{
    FErrors.append({storageName, error});
}

QStringList BookRecordset::Unreachable() const
{
    QStringList texts;
    for (const auto& [storageName, error] : FErrors)
        texts.append(storageName + ExceptionText(error));
    return texts;
}

void BookRecordset::CheckComplete() const
{
    // The exception gets the pairs as well as the joined text, so a caller can word each reason
    // itself.
    if (!FErrors.isEmpty())
        throw UnreachableStoragesError(
            QStringLiteral("Storages not reachable: ") + Unreachable().join(QStringLiteral("; ")), FErrors);
}
