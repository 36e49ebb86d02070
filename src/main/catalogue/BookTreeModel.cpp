#include "main/catalogue/BookTreeModel.h"

#include <QCollator>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <numeric>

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
    FSortColumn = -1;
    endResetModel();
}

void BookTreeModel::Fill(const BookRecordset& rows)
{
    FillSorted(rows, -1, Qt::AscendingOrder);
}

void BookTreeModel::AppendNode(const TBookNode& node)
{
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
    change(FNodes[size_t(FOrder[size_t(row)])]);
    Q_EMIT dataChanged(index(row, 0), index(row, BookColumnCount - 1));
}

const TBookNode* BookTreeModel::Node(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= Count())
        return nullptr;
    return &NodeAt(index.row());
}

qint64 BookTreeModel::TotalSizeKB() const
{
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
        const int row = (std::max(from, 0) + i) % count;
        if (NodeAt(row).Author.startsWith(text, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

QModelIndex BookTreeModel::index(int row, int column, const QModelIndex& parent) const
{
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
        return SpeechText ? SpeechText(*node) : QVariant();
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
    if (!Node(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

namespace
{
// The rank of every node's text in collation order: equal texts share a
// rank. Each distinct text gets its collation key once, so a sort of 100,000
// books by author collates a few thousand names instead of comparing
// millions of pairs through the locale.
template <class Nodes>
std::vector<qint32> CollationRanks(const Nodes& nodes, QString TBookNode::*field, const QCollator& collator)
{
    QHash<QString, qint32> distinctIndex;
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
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const QString& text : texts)
        keys.push_back(collator.sortKey(text));
    std::vector<qint32> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](qint32 x, qint32 y) { return keys[size_t(x)].compare(keys[size_t(y)]) < 0; });
    std::vector<qint32> rankOfText(texts.size());
    for (size_t r = 0; r < order.size(); ++r) {
        // Texts that collate equal (one letter written as two code point
        // sequences) share a rank, so the stable sort keeps their order.
        const bool same = r > 0 && keys[size_t(order[r])].compare(keys[size_t(order[r - 1])]) == 0;
        rankOfText[size_t(order[r])] = same ? rankOfText[size_t(order[r - 1])] : qint32(r);
    }
    std::vector<qint32> ranks(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        ranks[i] = rankOfText[size_t(textOf[i])];
    return ranks;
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
    FNodes.shrink_to_fit();
    FNodes.reserve(size_t(rows.RecordCount()));
    FOrder.clear();
    StorageTexts storages;
    // Books of one author share the author's text: a catalogue has about
    // one author for five books, and every text kept is fresh memory.
    QSet<QString> authors;
    authors.reserve(rows.RecordCount() / 4 + 16);
    for (int r = 0; r < rows.RecordCount(); ++r) {
        FNodes.push_back(BookNodeOfRow(rows, r, &storages));
        QString& author = FNodes.back().Author;
        author = *authors.insert(author);
    }
    FSortColumn = column;
    FSortOrder = order;
    ResetOrder();
    if (column >= 0 && column < BookColumnCount && FNodes.size() > 1)
        FOrder = SortedOrder(column, order);
    endResetModel();
}

void BookTreeModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= BookColumnCount)
        return;
    FSortColumn = column;
    FSortOrder = order;
    if (FNodes.size() < 2)
        return;
    const std::vector<qint32> perm = SortedOrder(column, order);
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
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
