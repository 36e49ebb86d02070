#pragma once
// The model of the catalogue and bucket trees: a flat list of books, one row
// each.

#include "main/catalogue/TBookNode.h"

#include <QAbstractItemModel>

#include <vector>

class BookTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit BookTreeModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const TBookNode* Node(const QModelIndex& index) const;

private:
    std::vector<TBookNode> FNodes;
};
