#pragma once
// The model behind the catalogue tree and the bucket tree: a flat list of
// book nodes with the six columns of both trees, sorted by the column the
// header asks for. Rows speak the book's text (Qt::AccessibleTextRole).

#include "main/catalogue/TBookNode.h"
#include "shared/base/FreshMemory.h"
#include "shared/catalogue/CatalogueFilter.h"
#include "shared/catalogue/Storage.h"

#include <QAbstractItemModel>
#include <QLocale>
#include <QStringList>

#include <functional>
#include <vector>

class BookTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit BookTreeModel(QObject* parent = nullptr);

    // Replaces every row: one reset, no signal per row.
    void SetNodes(std::vector<TBookNode> nodes);
    // The rows of a catalogue listing, in its order; FillSorted sorts them
    // before the view sees them (one reset, no layout change after it).
    void Fill(const BookRecordset& rows);
    void FillSorted(const BookRecordset& rows, int column, Qt::SortOrder order);
    // The books of the storages that meet the filter, read straight from
    // their catalogues into the nodes (no row store between) and sorted as
    // FillSorted does; the same rows as SelectBooks gives. A failing search
    // throws and leaves the rows as they were. Returns the storages left out.
    QStringList FillFromCatalogue(const StorageList& storages, const CatalogueFilter& filter, int column,
                                  Qt::SortOrder order);
    void AppendNode(const TBookNode& node);
    // Removes the node shown in Row; the other rows keep their order.
    void RemoveRow(int row);
    void Clear();
    // The first row of the book with ID in the storage folder BasePath; -1
    // when the tree does not hold it.
    int FindBook(int id, const QString& basePath) const;
    // Changes the node of Row in place and repaints its columns.
    void ChangeNode(int row, const std::function<void(TBookNode&)>& change);

    // The node of a row (any column), null for an invalid index.
    const TBookNode* Node(const QModelIndex& index) const;
    const TBookNode& NodeAt(int row) const { return FNodes[size_t(FOrder[size_t(row)])]; }
    int Count() const { return int(FNodes.size()); }
    qint64 TotalSizeKB() const;
    qint64 TotalLengthSec() const;

    // The row of the first node at or after `from` (wrapping round) whose
    // Author begins with `text`, case ignored; -1 when none.
    int FindAuthorPrefix(const QString& text, int from) const;

    // The locale whose order sorts the text columns (the user's by default).
    void SetCollationLocale(const QLocale& locale) { FLocale = locale; }
    const QLocale& CollationLocale() const { return FLocale; }
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }

    // The row's spoken text, asked when a screen reader reads a row.
    std::function<QString(const TBookNode&)> SpeechText;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Stable: equal nodes keep their order. Text columns are ordered through
    // each distinct text's collation key, made once per sort.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    std::vector<qint32> SortedOrder(int column, Qt::SortOrder order) const;
    // Sorts freshly filled nodes; authorOf gives each node's index in authors.
    void FinishFill(const std::vector<QString>& authors, const std::vector<qint32>& authorOf, int column,
                    Qt::SortOrder order);
    void ResetOrder();

    // The nodes stay where they were filled; sorting reorders FOrder (row ->
    // node) only, so a sort moves integers, not books.
    std::vector<TBookNode, FreshMemoryAllocator<TBookNode>> FNodes;
    std::vector<qint32> FOrder;
    QStringList FCaptions;
    QLocale FLocale;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};
