/*
 * Holds the catalogue and bucket trees as a flat Qt model. FNodes keeps the books in the order
 * they were filled, and FOrder maps each shown row to a node index, so sorting, appending and
 * removing only touch FOrder and the indexes it holds. FillSorted and FillFromCatalogue build
 * fresh nodes, sharing repeated storage and author texts, and then call FinishFill. FinishFill
 * sorts author columns by counting over collation ranks and any other column through SortedOrder,
 * all inside the same reset. sort() sorts rows already shown and carries the view's persistent
 * indexes to the rows their nodes move to.
 */
#include "main/catalogue/BookTreeModel.h"

#include "shared/catalogue/CatalogueSearch.h"
#include "shared/db/Database.h"

#include <QCollator>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <numeric>

// The six captions are indexed by column; setHeaderData replaces them one at a time.
BookTreeModel::BookTreeModel(QObject* parent)
    : QAbstractItemModel(parent), FCaptions{QStringLiteral("Author"), QStringLiteral("Title"),
                                            QStringLiteral("Size"),   QStringLiteral("Duration"),
                                            QStringLiteral("Base"),   QStringLiteral("AddDate")}
{
}

void BookTreeModel::SetNodes(std::vector<TBookNode> nodes)
{
    beginResetModel();
    FNodes.assign(std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
    ResetOrder();
    // -1 marks the rows as unsorted: after a reset FOrder is the identity, so row n shows node n.
    FSortColumn = -1;
    endResetModel();
}

void BookTreeModel::Fill(const BookRecordset& rows)
{
    // Column -1 makes FinishFill skip sorting, so the rows keep the listing's order.
    FillSorted(rows, -1, Qt::AscendingOrder);
}

void BookTreeModel::AppendNode(const TBookNode& node)
{
    // The new node is stored last in FNodes and also shown as the last row, whatever order the
    // rows are in.
    beginInsertRows({}, Count(), Count());
    FOrder.push_back(qint32(FNodes.size()));
    FNodes.push_back(node);
    endInsertRows();
}

void BookTreeModel::RemoveRow(int row)
{
    if (row < 0 || row >= Count())
        return;
    beginRemoveRows({}, row, row);
    // Erasing a node shifts every later node down by one, so each FOrder entry above it drops by
    // one. E.g. FOrder [2,0,1] with row 1 (node 0) removed becomes [2,1], then [1,0].
    const qint32 node = FOrder[size_t(row)];
    FNodes.erase(FNodes.begin() + node);
    FOrder.erase(FOrder.begin() + row);
    for (qint32& n : FOrder)
        if (n > node)
            --n;
    endRemoveRows();
}

void BookTreeModel::Clear()
{
    SetNodes({});
}

int BookTreeModel::FindBook(int id, const QString& basePath) const
{
    // Scans in shown order, so the first match is the topmost row.
    for (int row = 0; row < Count(); ++row) {
        const TBookNode& node = NodeAt(row);
        if (node.ID == id && node.BasePath == basePath)
            return row;
    }
    return -1;
}

void BookTreeModel::ChangeNode(int row, const std::function<void(TBookNode&)>& change)
{
    if (row < 0 || row >= Count())
        return;
    // The row is mapped to its node through FOrder; dataChanged then covers all of the row's
    // columns.
    change(FNodes[size_t(FOrder[size_t(row)])]);
    Q_EMIT dataChanged(index(row, 0), index(row, BookColumnCount - 1));
}

const TBookNode* BookTreeModel::Node(const QModelIndex& index) const
{
    // An index from another model, or a row beyond the current count, gives null.
    if (!index.isValid() || index.model() != this || index.row() >= Count())
        return nullptr;
    return &NodeAt(index.row());
}

qint64 BookTreeModel::TotalSizeKB() const
{
    // Sums over the nodes in storage order; the row order does not change the total.
    return std::accumulate(FNodes.cbegin(), FNodes.cend(), qint64(0),
                           [](qint64 sum, const TBookNode& n) { return sum + n.SizeKB; });
}

qint64 BookTreeModel::TotalLengthSec() const
{
    return std::accumulate(FNodes.cbegin(), FNodes.cend(), qint64(0),
                           [](qint64 sum, const TBookNode& n) { return sum + n.LengthSec; });
}

int BookTreeModel::FindAuthorPrefix(const QString& text, int from) const
{
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        // A negative `from` counts as 0, and the modulo wraps round: with 5 rows and from 3 the
        // rows tried are 3, 4, 0, 1, 2. With no rows the loop does not run, so there is no modulo
        // by zero.
        const int row = (std::max(from, 0) + i) % count;
        if (NodeAt(row).Author.startsWith(text, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

QModelIndex BookTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // The model is flat: any valid parent has no children.
    if (parent.isValid() || row < 0 || row >= Count() || column < 0 || column >= BookColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex BookTreeModel::parent(const QModelIndex&) const
{
    return {};
}

int BookTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

int BookTreeModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : BookColumnCount;
}

QVariant BookTreeModel::data(const QModelIndex& index, int role) const
{
    const TBookNode* node = Node(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return BookCellText(*node, index.column());
    case Qt::AccessibleTextRole:
        // The row's text speaks for the whole row, so only its first cell
        // carries it; the other cells say what they show.
        return SpeechText && index.column() == 0 ? SpeechText(*node) : QVariant();
    default:
        return {};
    }
}

QVariant BookTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= BookColumnCount)
        return {};
    // A click on another column sorts it ascending, whatever the last order.
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return FCaptions[section];
}

bool BookTreeModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= BookColumnCount ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    FCaptions[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags BookTreeModel::flags(const QModelIndex& index) const
{
    // Items without a node (invalid or stale indexes) can be neither selected nor dragged.
    if (!Node(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

namespace
{
// The rank of each text in collation order: equal texts share a rank. Each
// text gets its collation key once, so a sort of 100,000 books by author
// collates a few thousand names instead of comparing millions of pairs
// through the locale.
std::vector<qint32> RanksOfTexts(const std::vector<QString>& texts, const QCollator& collator)
{
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const QString& text : texts)
        keys.push_back(collator.sortKey(text));
    std::vector<qint32> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts text indexes by their collation keys; each key is compared many times, but made only
    // once.
    std::sort(order.begin(), order.end(),
              [&](qint32 x, qint32 y) { return keys[size_t(x)].compare(keys[size_t(y)]) < 0; });
    std::vector<qint32> rankOfText(texts.size());
    for (size_t r = 0; r < order.size(); ++r) {
        // Texts that collate equal (one letter written as two code point
        // sequences) share a rank, so the stable sort keeps their order.
        const bool same = r > 0 && keys[size_t(order[r])].compare(keys[size_t(order[r - 1])]) == 0;
        // Equal keys take the rank of the first text in their run. E.g. keys ordered a, b, b, c
        // get ranks 0, 1, 1, 3, which are always below texts.size().
        rankOfText[size_t(order[r])] = same ? rankOfText[size_t(order[r - 1])] : qint32(r);
    }
    return rankOfText;
}

// The rank of every node's text in collation order.
template <class Nodes>
std::vector<qint32> CollationRanks(const Nodes& nodes, QString TBookNode::*field, const QCollator& collator)
{
    QHash<QString, qint32> distinctIndex;
    // Distinct texts are found by exact string equality; textOf maps each node to the index of its
    // text in texts.
    distinctIndex.reserve(qsizetype(nodes.size() / 4 + 16));
    std::vector<qint32> textOf(nodes.size());
    std::vector<QString> texts;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const QString& text = nodes[i].*field;
        auto it = distinctIndex.constFind(text);
        if (it == distinctIndex.cend()) {
            it = distinctIndex.insert(text, qint32(texts.size()));
            texts.push_back(text);
        }
        textOf[i] = *it;
    }
    const std::vector<qint32> rankOfText = RanksOfTexts(texts, collator);
    std::vector<qint32> ranks(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        ranks[i] = rankOfText[size_t(textOf[i])];
    return ranks;
}

// `rows` stably ordered by the ranks of their nodes (ranks below `count`):
// equal ranks keep their order, in either direction.
std::vector<qint32> OrderByRanks(const std::vector<qint32>& rows, const std::vector<qint32>& ranks, size_t count,
                                 Qt::SortOrder order)
{
    // A counting sort over ranks: start[rank + 1] counts the nodes of each rank, and the partial
    // sums give where each rank's run begins.
    std::vector<qint32> start(count + 1, 0);
    for (qint32 node : rows)
        ++start[size_t(ranks[size_t(node)]) + 1];
    if (order == Qt::DescendingOrder)
        std::reverse(start.begin() + 1, start.end());
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<qint32> sorted(rows.size());
    for (qint32 node : rows) {
        const size_t rank = size_t(ranks[size_t(node)]);
        // E.g. rows a, b, c with ranks 0, 2, 0 and count 3, ascending: starts [0,2,2,3] give a, c,
        // b. Descending: the reversed starts [0,1,1,3] give b, a, c, with a and c still in their
        // input order.
        sorted[size_t(start[order == Qt::DescendingOrder ? count - 1 - rank : rank]++)] = node;
    }
    return sorted;
}

// Where the fields a tree row shows stand among the catalogue's columns.
struct TreeFields {
    int ID, AddDate, Title, Author, SizeKB, Length;
};

TreeFields TreeFieldColumns()
{
    // Looked up once per process, by name in StandardBookFieldList.
    static const TreeFields fields = [] {
        const auto at = [](const char* name) { return int(StandardBookFieldList.indexOf(QLatin1String(name))); };
        return TreeFields{at("ID"), at("AddDate"), at("Title"), at("Author"), at("Total_size_KB"), at("Total_length_SEC")};
    }();
    return fields;
}

} // namespace

std::vector<qint32> BookTreeModel::SortedOrder(int column, Qt::SortOrder order) const
{
    // Equal books keep the order they are shown in.
    std::vector<qint32> perm = FOrder;
    QCollator collator(FLocale);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    auto sortBy = [&](auto less) {
        if (order == Qt::AscendingOrder)
            std::stable_sort(perm.begin(), perm.end(), less);
        else
            std::stable_sort(perm.begin(), perm.end(), [&](qint32 x, qint32 y) { return less(y, x); });
    };
    QString TBookNode::*textField = column == ColAuthor  ? &TBookNode::Author
                                    : column == ColTitle ? &TBookNode::Title
                                    : column == ColBase  ? &TBookNode::Base
                                                         : nullptr;
    // Text columns compare precomputed integer ranks; other columns compare nodes through
    // CompareBookNodes on each comparison.
    if (textField) {
        const std::vector<qint32> ranks = CollationRanks(FNodes, textField, collator);
        sortBy([&](qint32 x, qint32 y) { return ranks[size_t(x)] < ranks[size_t(y)]; });
    } else {
        sortBy([&](qint32 x, qint32 y) {
            return CompareBookNodes(column, FNodes[size_t(x)], FNodes[size_t(y)], collator) < 0;
        });
    }
    return perm;
}

void BookTreeModel::ResetOrder()
{
    FOrder.resize(FNodes.size());
    std::iota(FOrder.begin(), FOrder.end(), 0);
}

void BookTreeModel::FillSorted(const BookRecordset& rows, int column, Qt::SortOrder order)
{
    beginResetModel();
    FNodes.clear();
    // shrink_to_fit frees the old nodes' memory before the new block is reserved.
    FNodes.shrink_to_fit();
    FNodes.reserve(size_t(rows.RecordCount()));
    FOrder.clear();
    // Texts met before are not converted again: the books of one storage
    // share its alias and folder, and the books of one author the author's
    // text (a catalogue has about one author for five books, and every text
    // kept is fresh memory). They are found by their stored UTF-8.
    const auto [id, addDate, title, author, sizeKB, length] = TreeFieldColumns();
    // The storage alias and folder columns follow the standard fields, at base and base + 1.
    const int base = int(StandardBookFieldList.size());
    struct StorageSeen {
        QByteArrayView alias, folder;
        QString Alias, Folder;
    };
    std::vector<StorageSeen> storages;
    size_t lastStorage = 0;
    QHash<QByteArrayView, qint32> authorIndex;
    authorIndex.reserve(rows.RecordCount() / 4 + 16);
    std::vector<QString> authors;
    const int count = rows.RecordCount();
    std::vector<qint32> authorOf(static_cast<size_t>(count));
    // The rows are visited in the order they are stored (the order of their
    // bytes in memory, not the listed one): a listing of 100,000 books reads
    // its rows front to back instead of jumping about 100 MB. The nodes are
    // kept in that order; FOrder lists them as the rows are listed.
    std::vector<qint32> visit(static_cast<size_t>(count));
    {
        // A counting sort by stored index: visit lists the listing rows in the order their bytes
        // are stored. E.g. rows 0 and 1 stored at 5 and 2 give visit [1,0].
        std::vector<qint32> start(size_t(rows.StoredCount()) + 1, 0);
        for (int r = 0; r < count; ++r)
            ++start[size_t(rows.StoredIndex(r)) + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        for (int r = 0; r < count; ++r)
            visit[size_t(start[size_t(rows.StoredIndex(r))]++)] = qint32(r);
    }
    FOrder.resize(size_t(count));
    for (int k = 0; k < count; ++k) {
        const int r = visit[size_t(k)];
        // Nodes are emplaced in visit order, so the node for listing row r is node k.
        FOrder[size_t(r)] = qint32(k);
        TBookNode& node = FNodes.emplace_back();
        node.ID = rows.GetInt(r, id);
        const QByteArrayView alias = rows.TextBytes(r, base);
        const QByteArrayView folder = rows.TextBytes(r, base + 1);
        // lastStorage caches the last matching storage, so a run of rows from one storage skips
        // the search; otherwise the seen storages are searched in turn.
        if (lastStorage >= storages.size() || storages[lastStorage].alias != alias ||
            storages[lastStorage].folder != folder) {
            lastStorage =
                size_t(std::find_if(storages.cbegin(), storages.cend(),
                                    [&](const StorageSeen& s) { return s.alias == alias && s.folder == folder; }) -
                       storages.cbegin());
            // The byte views used as keys point into `rows` and are compared only while it is
            // being read.
            if (lastStorage == storages.size())
                storages.push_back({alias, folder, rows.GetText(r, base), rows.GetText(r, base + 1)});
        }
        node.Base = storages[lastStorage].Alias;
        node.BasePath = storages[lastStorage].Folder;
        const QByteArrayView authorBytes = rows.TextBytes(r, author);
        auto known = authorIndex.constFind(authorBytes);
        if (known == authorIndex.cend()) {
            known = authorIndex.insert(authorBytes, qint32(authors.size()));
            authors.push_back(rows.GetText(r, author));
        }
        authorOf[size_t(k)] = *known;
        node.Author = authors[size_t(*known)];
        node.Title = rows.GetText(r, title);
        node.SizeKB = rows.GetInt(r, sizeKB);
        node.LengthSec = rows.GetInt(r, length);
        node.AddDate = rows.GetDouble(r, addDate);
    }
    // Sorting inside the reset lets the view see only the final order.
    FinishFill(authors, authorOf, column, order);
    endResetModel();
}

void BookTreeModel::FinishFill(const std::vector<QString>& authors, const std::vector<qint32>& authorOf, int column,
                               Qt::SortOrder order)
{
    FSortColumn = column;
    FSortOrder = order;
    // The author ranks come from the distinct authors gathered during the fill; authorOf is
    // indexed by node, matching the node values in FOrder.
    if (column == ColAuthor && FNodes.size() > 1) {
        // The distinct authors are at hand: each is collated once.
        QCollator collator(FLocale);
        collator.setCaseSensitivity(Qt::CaseSensitive);
        const std::vector<qint32> rankOfAuthor = RanksOfTexts(authors, collator);
        std::vector<qint32> ranks(FNodes.size());
        for (size_t i = 0; i < FNodes.size(); ++i)
            ranks[i] = rankOfAuthor[size_t(authorOf[i])];
        FOrder = OrderByRanks(FOrder, ranks, authors.size(), order);
    } else if (column >= 0 && column < BookColumnCount && FNodes.size() > 1) {
        FOrder = SortedOrder(column, order);
    }
}

QStringList BookTreeModel::FillFromCatalogue(const StorageList& storages, const CatalogueFilter& filter, int column,
                                             Qt::SortOrder order)
{
    // Read first and replace the rows after: a search that fails leaves the
    // tree as it was.
    const auto [id, addDate, title, author, sizeKB, length] = TreeFieldColumns();
    decltype(FNodes) nodes;
    std::vector<QString> authors;
    std::vector<qint32> authorOf;
    // The author's text of each distinct UTF-8 spelling; the keys are kept
    // beside it, as the statement's bytes live only until its next row.
    QHash<QByteArray, qint32> authorIndex;
    const Storage* storage = nullptr;
    QString alias;
    QString folder;
    const QStringList unreachable = ReadBooks(storages, filter, [&](const Statement& row, const Storage& from) {
        // Grows by doubling, starting at 4096 nodes, instead of one allocation per row.
        if (nodes.size() == nodes.capacity())
            nodes.reserve(std::max<size_t>(4096, nodes.size() * 2));
        // Alias and folder are copied once per storage, so the nodes of one storage share those
        // QStrings.
        if (storage != &from) {
            storage = &from;
            alias = from.Alias;
            folder = from.Folder;
        }
        TBookNode& node = nodes.emplace_back();
        node.ID = row.GetInt(id);
        node.Base = alias;
        node.BasePath = folder;
        const QByteArrayView bytes = row.ColumnBytes(author);
        // fromRawData looks the key up without copying; only a new author's bytes are copied, by
        // toByteArray, into the stored key.
        auto known = authorIndex.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (known == authorIndex.cend()) {
            known = authorIndex.insert(bytes.toByteArray(), qint32(authors.size()));
            authors.push_back(row.GetText(author));
        }
        authorOf.push_back(*known);
        node.Author = authors[size_t(*known)];
        node.Title = row.GetText(title);
        node.SizeKB = row.GetInt(sizeKB);
        node.LengthSec = row.GetInt(length);
        node.AddDate = row.GetDouble(addDate);
    });
    beginResetModel();
    FNodes = std::move(nodes);
    ResetOrder();
    FinishFill(authors, authorOf, column, order);
    endResetModel();
    return unreachable;
}

void BookTreeModel::sort(int column, Qt::SortOrder order)
{
    // An out-of-range column changes neither the sort state nor the rows.
    if (column < 0 || column >= BookColumnCount)
        return;
    FSortColumn = column;
    FSortOrder = order;
    // With fewer than two nodes the sort column is still recorded, but there is nothing to move.
    if (FNodes.size() < 2)
        return;
    const std::vector<qint32> perm = SortedOrder(column, order);
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // The inverse of the new order: the node that each new row shows.
    std::vector<qint32> newRowOfNode(FNodes.size());
    for (size_t r = 0; r < perm.size(); ++r)
        newRowOfNode[size_t(perm[r])] = qint32(r);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after.append(index(newRowOfNode[size_t(FOrder[size_t(i.row())])], i.column()));
    FOrder = perm;
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
