/*
 * Turns rows of a catalogue listing into tree nodes, compares two nodes by one column for sorting,
 * and formats the cell texts the trees show. BookNodeOfRow reads each value at a column position
 * found once in the standard field list; the storage alias and folder come from the two columns
 * after that list. An optional StorageTexts list lets the nodes of one storage share the same
 * alias and folder strings. CompareBookNodes and BookCellText both switch on a BookColumn value
 * and give 0 or an empty text for any other column.
 */
#include "main/catalogue/TBookNode.h"

#include "cards/CardLayout.h"
#include "shared/base/DelphiFormat.h"

#include <QCollator>

#include <algorithm>

// Looked up on each call, not stored in the node.
QString TBookNode::PreviewFile() const
{
    return CardLayout::FindBookPreview(BookFolder());
}

namespace
{
// Column positions of the standard list; every search returns them.
struct BookColumns {
    int id = int(StandardBookFieldList.indexOf(QStringLiteral("ID")));
    int addDate = int(StandardBookFieldList.indexOf(QStringLiteral("AddDate")));
    int title = int(StandardBookFieldList.indexOf(QStringLiteral("Title")));
    int author = int(StandardBookFieldList.indexOf(QStringLiteral("Author")));
    int size = int(StandardBookFieldList.indexOf(QStringLiteral("Total_size_KB")));
    int length = int(StandardBookFieldList.indexOf(QStringLiteral("Total_length_SEC")));
    // One past the standard fields: the alias column follows the list, and the folder column
    // follows the alias (base + 1).
    int base = int(StandardBookFieldList.size());
};
const BookColumns& Columns()
{
    // Built once, on the first call, and then shared by every row read.
    static const BookColumns columns;
    return columns;
}
} // namespace

TBookNode BookNodeOfRow(const BookRecordset& rows, int row, StorageTexts* storages)
{
    const BookColumns& c = Columns();
    TBookNode node;
    node.ID = rows.GetInt(row, c.id);
    node.Base = rows.GetText(row, c.base);
    node.BasePath = rows.GetText(row, c.base + 1);
    // A storage already met hands its strings to the node; a new alias and folder pair is
    // appended. The search is linear over the storages met so far.
    if (storages) {
        auto it = std::find_if(storages->cbegin(), storages->cend(),
                               [&](const StorageText& s) { return s.Alias == node.Base && s.Folder == node.BasePath; });
        if (it == storages->cend()) {
            storages->push_back({node.Base, node.BasePath});
        } else {
            node.Base = it->Alias;
            node.BasePath = it->Folder;
        }
    }
    node.Author = rows.GetText(row, c.author);
    node.Title = rows.GetText(row, c.title);
    node.SizeKB = rows.GetInt(row, c.size);
    node.LengthSec = rows.GetInt(row, c.length);
    node.AddDate = rows.GetDouble(row, c.addDate);
    return node;
}

namespace
{
// Uses only "<", so it serves integers and TDateTime alike: Sign(3, 5) is -1, Sign(5, 5) is 0.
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

QString DurationText(qint64 seconds)
{
    // 3725 seconds: 3725 / 3600 = 1 hour, (3725 % 3600) / 60 = 2 minutes, 3725 % 60 = 5 seconds,
    // giving "1:02:05".
    return DelphiFormat(QStringLiteral("%d:%.2d:%.2d"), {seconds / 3600, (seconds % 3600) / 60, seconds % 60});
}

QString AddDateText(TDateTime addDate)
{
    return DateTimeText(addDate);
}

// The same columns as CompareBookNodes; the size is shown in megabytes, not as the stored
// kilobytes.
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
