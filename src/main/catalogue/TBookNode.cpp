#include "main/catalogue/TBookNode.h"

#include "cards/CardLayout.h"
#include "shared/base/DelphiFormat.h"

#include <QCollator>
#include <QLocale>

#include <cmath>

QString TBookNode::PreviewFile() const
{
    return CardLayout::FindBookPreview(BookFolder());
}

TBookNode BookNodeOfRow(const BookRecordset& rows, int row)
{
    // Column positions of the standard list; every search returns them.
    static const int id = int(StandardBookFieldList.indexOf(QStringLiteral("ID")));
    static const int addDate = int(StandardBookFieldList.indexOf(QStringLiteral("AddDate")));
    static const int title = int(StandardBookFieldList.indexOf(QStringLiteral("Title")));
    static const int author = int(StandardBookFieldList.indexOf(QStringLiteral("Author")));
    static const int size = int(StandardBookFieldList.indexOf(QStringLiteral("Total_size_KB")));
    static const int length = int(StandardBookFieldList.indexOf(QStringLiteral("Total_length_SEC")));
    static const int base = int(StandardBookFieldList.size());
    TBookNode node;
    node.ID = rows.GetInt(row, id);
    node.Base = rows.GetText(row, base);
    node.BasePath = rows.GetText(row, base + 1);
    node.Author = rows.GetText(row, author);
    node.Title = rows.GetText(row, title);
    node.SizeKB = rows.GetInt(row, size);
    node.LengthSec = rows.GetInt(row, length);
    node.AddDate = rows.GetDouble(row, addDate);
    return node;
}

namespace
{
template <typename T> int Sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

int CompareBookNodes(int column, const TBookNode& a, const TBookNode& b, const QCollator& collator)
{
    switch (column) {
    case ColAuthor:
        return collator.compare(a.Author, b.Author);
    case ColTitle:
        return collator.compare(a.Title, b.Title);
    case ColBase:
        return collator.compare(a.Base, b.Base);
    case ColSize:
        return Sign(a.SizeKB, b.SizeKB);
    case ColDuration:
        return Sign(a.LengthSec, b.LengthSec);
    case ColAddDate:
        return Sign(a.AddDate, b.AddDate);
    default:
        return 0;
    }
}

QString SizeMbText(qint32 sizeKB)
{
    return QString::number(double(sizeKB) / 1024.0, 'f', 2);
}

QString DurationText(qint64 seconds)
{
    return DelphiFormat(QStringLiteral("%d:%.2d:%.2d"), {seconds / 3600, (seconds % 3600) / 60, seconds % 60});
}

QString AddDateText(TDateTime addDate)
{
    const QDateTime when = DateTimeToQDateTime(addDate);
    const QLocale locale = QLocale::system();
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() != QTime(0, 0))
        text += u' ' + locale.toString(when.time(), QLocale::LongFormat);
    return text;
}

QString BookCellText(const TBookNode& node, int column)
{
    switch (column) {
    case ColAuthor:
        return node.Author;
    case ColTitle:
        return node.Title;
    case ColSize:
        return SizeMbText(node.SizeKB);
    case ColDuration:
        return DurationText(node.LengthSec);
    case ColBase:
        return node.Base;
    case ColAddDate:
        return AddDateText(node.AddDate);
    default:
        return {};
    }
}

QString SizeMbDetailText(qint64 sizeKB)
{
    // Tenths of a megabyte rounded half to even (the current rounding mode).
    const qint64 tenths = qint64(std::nearbyint(double(sizeKB) / 1024.0 * 10.0));
    const qint64 whole = tenths / 10;
    const qint64 digit = tenths % 10;
    return digit == 0 ? QString::number(whole) : QStringLiteral("%1.%2").arg(whole).arg(digit);
}
