#include "ImportCatalogue.h"

#include "shared/base/Exceptions.h"

namespace
{
[[noreturn]] void NotYet(const char* op)
{
    throw ZelvorError(QStringLiteral("%1: not yet").arg(QLatin1String(op)));
}
} // namespace

BookRecordset SelectBooksWhere(const StorageList&, const CatalogueFilter&)
{
    NotYet("SelectBooksWhere");
}
BookRecordset SelectBooksBySizeAndCount(const StorageList&, qint32, qint32)
{
    NotYet("SelectBooksBySizeAndCount");
}
qint32 SizeInKB(qint64)
{
    NotYet("SizeInKB");
}
int DeleteBookByGUID(const QString&, const QString&, qint32)
{
    NotYet("DeleteBookByGUID");
}
void ReadBookDataFromQuery(TBookData&, const Recordset&, int)
{
    NotYet("ReadBookDataFromQuery");
}
qint32 AddBookToStorage(const QString&, const TBookData&, const QString&)
{
    NotYet("AddBookToStorage");
}
