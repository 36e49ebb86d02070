#include "main/catalogue/BookTreeModel.h"

BookTreeModel::BookTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

QModelIndex BookTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex BookTreeModel::parent(const QModelIndex&) const
{
    return {};
}

int BookTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FNodes.size());
}

int BookTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant BookTreeModel::data(const QModelIndex& index, int role) const
{
    const TBookNode* node = Node(index);
    if (!node || role != Qt::DisplayRole)
        return {};
    return node->Data.Author;
}

const TBookNode* BookTreeModel::Node(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= int(FNodes.size()))
        return nullptr;
    return &FNodes[size_t(index.row())];
}
