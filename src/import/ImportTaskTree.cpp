/*
 * Keeps the queue as a three-level tree model for a Qt view: fixed group rows under an invisible
 * root, FTP server rows under the FTP group, and task rows below those. Each reload runs its own
 * SQL on the queue database, builds fresh Items with taskOf and hands them to mergeChildren.
 * mergeChildren matches them against the rows already shown, so the current row and persistent
 * indexes survive the reload. Model indexes carry raw Item pointers, and itemOf and indexOf
 * convert between the two. The running GUID, the FTP download callback and the storage alias are
 * only consulted when a cell's text is built.
 */
#include "ImportTaskTree.h"

#include "shared/db/Database.h"
#include "shared/lang/Language.h"
#include "shared/lang/AccessibilityTexts.h"
#include "shared/lang/LocalizedTexts.h"

#include <QColor>
#include <QLocale>

#include <algorithm>
#include <cmath>

// One node of the tree, the target of a model index's internal pointer. Parent is set by Add or by
// mergeChildren and stays null only for the root.
struct ImportTaskTree::Item {
    TaskNode Data;
    Item* Parent = nullptr;
    std::vector<std::unique_ptr<Item>> Children;

    // Found by a linear search of the parent's Children, so each call costs up to the number of
    // siblings. The root, and a node its parent does not hold, give 0.
    int Row() const
    {
        if (!Parent)
            return 0;
        for (size_t i = 0; i < Parent->Children.size(); ++i)
            if (Parent->Children[i].get() == this)
                return int(i);
        return 0;
    }
    // Takes ownership of the child and sets its Parent; First puts it at the front instead of the
    // end. The returned pointer stays valid while the parent holds it, since the vector stores
    // unique_ptrs.
    Item* Add(std::unique_ptr<Item> child, bool first = false)
    {
        child->Parent = this;
        auto at = first ? Children.begin() : Children.end();
        return Children.insert(at, std::move(child))->get();
    }
};

namespace
{

// Text keys of the three group captions, in the order of TaskNodeKind 0 to 2, which
// RetranslateGroups indexes by.
const char* const groupKeys[] = {"ImportStrTasks", "ImportStrTasksFtp", "ImportStrFinished"};

// Progress / size in percent, halves to the even neighbour (the default
// rounding mode); an empty book has done nothing.
int roundedPercent(qint64 progress, qint64 size)
{
    // Example: a progress of 1 out of 200 is 0.5 and gives 0, while 3 out of 200 is 1.5 and gives
    // 2.
    if (size <= 0)
        return 0;
    return int(std::nearbyint(double(progress) / double(size) * 100.0));
}

// The fields every kind of task row shares.
TaskNode taskOf(const Statement& row, TaskNodeKind kind)
{
    TaskNode node;
    node.Kind = kind;
    // Columns are looked up by name, so one function serves the Queue, Done and joined FTP
    // queries. A column that a query lacks reads as an empty text or 0.
    const auto text = [&](const char* column) {
        const int i = row.ColumnIndex(QString::fromLatin1(column));
        return i < 0 ? QString() : row.GetText(i);
    };
    const auto number = [&](const char* column) {
        const int i = row.ColumnIndex(QString::fromLatin1(column));
        return i < 0 ? qint64(0) : row.GetInt64(i);
    };
    node.Title = text("Title");
    node.Author = text("Author");
    node.GUID = text("GUID");
    node.Size = number("BookSize");
    node.Priority = int(number("Priority"));
    // RecordDirection 1 marks an export and any other value an import, which decides which column
    // Place is read from.
    node.Export = number("RecordDirection") == 1;
    node.Place = node.Export ? text("ExportFileName") : text("BasePath");
    // The stored Progress gives the first percent shown; UpdateProgress later replaces it from the
    // engine's reports.
    node.Percent = roundedPercent(number("Progress"), node.Size);
    return node;
}

} // namespace

// The item has no parent and no children until it is added somewhere.
std::unique_ptr<ImportTaskTree::Item> ImportTaskTree::makeItem(TaskNode node)
{
    auto item = std::make_unique<Item>();
    item->Data = std::move(node);
    return item;
}

ImportTaskTree::ImportTaskTree(const LocalizedTexts& texts, std::function<QString(const QString&)> storageAlias,
                               QObject* parent)
    : QAbstractItemModel(parent), FTexts(texts), FStorageAlias(std::move(storageAlias)),
      FRoot(std::make_unique<Item>()),
      FHeaders({QStringLiteral("Название"), QStringLiteral("Автор"), QStringLiteral("Размер"), QStringLiteral("%"),
                QStringLiteral("Статус"), QStringLiteral("Хранилище")})
{
    // The groups are created in TaskNodeKind order, so FRoot->Children[size_t(group)] is the
    // group's item everywhere in this model.
    for (int g = 0; g < 3; ++g) {
        TaskNode group;
        group.Kind = TaskNodeKind(g);
        FRoot->Add(makeItem(group));
    }
    RetranslateGroups();
}

ImportTaskTree::~ImportTaskTree() = default;

void ImportTaskTree::RetranslateGroups()
{
    for (int g = 0; g < 3; ++g)
        FRoot->Children[size_t(g)]->Data.Title = FTexts.Text(QString::fromLatin1(groupKeys[g]));
    // Not in the block of localized texts: read from the file; an older
    // file without the key keeps the designed text.
    const QString nothing =
        TiniQuenbyLanguage(GetLanguageFilePath()).ReadText(QStringLiteral("NothingSelectedAcc"), QString());
    FNothingSelected = nothing.isEmpty() ? QString::fromUtf8("Не выделено") : nothing;
    // Only the three group rows change, across all their columns.
    Q_EMIT dataChanged(index(0, 0), index(2, ColumnCount - 1));
}

void ImportTaskTree::replaceChildren(TaskNodeKind group, std::vector<std::unique_ptr<Item>> children)
{
    // The group's number is its position among the root's children, as the constructor made them.
    mergeChildren(FRoot->Children[size_t(group)].get(), std::move(children));
}

// A reload keeps the rows of the tasks (and servers) that are still there as
// they are, only refreshing what they show: the view's current row, and with
// it the screen reader's focus, stays on its task while the queue is read
// again after every step of an import. Rows that went are removed, new ones
// inserted, and those that changed places moved as a layout change.
void ImportTaskTree::mergeChildren(Item* parentItem, std::vector<std::unique_ptr<Item>> fresh)
{
    // Tasks match by kind, GUID and DoneID, so two Done entries of one GUID stay separate rows.
    // Servers have no GUID and match by the server ID kept in Priority.
    const auto sameRow = [](const TaskNode& a, const TaskNode& b) {
        return a.Kind == b.Kind && a.GUID == b.GUID && a.DoneID == b.DoneID &&
               (a.Kind != TaskNodeKind::FtpServer || a.Priority == b.Priority);
    };
    const QModelIndex parent = indexOf(parentItem);
    auto& rows = parentItem->Children;
    // kept[i] is the shown row reused for fresh[i], or null for a new one. Each shown row is taken
    // at most once, so duplicates pair off in order. Example: shown A,B,C against fresh C,A,D
    // gives kept C,A,null.
    std::vector<Item*> kept(fresh.size(), nullptr);
    QSet<const Item*> taken;
    for (size_t i = 0; i < fresh.size(); ++i) {
        for (const auto& row : rows) {
            if (!taken.contains(row.get()) && sameRow(row->Data, fresh[i]->Data)) {
                kept[i] = row.get();
                taken.insert(row.get());
                break;
            }
        }
    }
    // Unmatched rows go from the end backwards, so the positions given to beginRemoveRows stay
    // right. In the example B goes, leaving A,C.
    for (int r = int(rows.size()) - 1; r >= 0; --r) {
        if (taken.contains(rows[size_t(r)].get()))
            continue;
        beginRemoveRows(parent, r, r);
        rows.erase(rows.begin() + r);
        endRemoveRows();
    }
    std::vector<Item*> order;
    for (Item* item : kept)
        if (item)
            order.push_back(item);
    // Rows now hold exactly the kept items, possibly in another order. In the example, A,C against
    // the fresh order C,A counts as moved.
    bool moved = false;
    for (size_t i = 0; i < order.size(); ++i)
        moved = moved || rows[i].get() != order[i];
    if (moved) {
        Q_EMIT layoutAboutToBeChanged({QPersistentModelIndex(parent)});
        // Persistent indexes of this parent's rows are pointed at their items' new positions, and
        // all others are passed on unchanged, so the view's current row follows its task.
        const QModelIndexList from = persistentIndexList();
        std::vector<std::unique_ptr<Item>> sorted;
        for (Item* item : order) {
            auto at = std::find_if(rows.begin(), rows.end(), [item](const auto& row) { return row.get() == item; });
            // find_if always finds the item, since every item in order is still in rows.
            sorted.push_back(std::move(*at));
        }
        rows = std::move(sorted);
        QModelIndexList to;
        for (const QModelIndex& index : from) {
            Item* item = itemOf(index);
            to << (item && item->Parent == parentItem ? indexOf(item, index.column()) : index);
        }
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged({QPersistentModelIndex(parent)});
    }
    // Walking fresh in order means every earlier position is already filled, so a new row inserted
    // at i lands where the fresh list has it. In the example D goes in at 2, after C and A.
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (Item* item = kept[i]) {
            // A kept row takes the fresh data and merges the fresh children into its own, so a
            // server's task rows are reused too.
            auto children = std::move(fresh[i]->Children);
            item->Data = std::move(fresh[i]->Data);
            mergeChildren(item, std::move(children));
            continue;
        }
        beginInsertRows(parent, int(i), int(i));
        fresh[i]->Parent = parentItem;
        rows.insert(rows.begin() + qsizetype(i), std::move(fresh[i]));
        endInsertRows();
    }
    // Every remaining row is announced as changed, because kept rows may now show new values.
    if (!rows.empty())
        Q_EMIT dataChanged(index(0, 0, parent), index(int(rows.size()) - 1, ColumnCount - 1, parent));
}

void ImportTaskTree::ReloadLocal(Database& queue, const QString& runningGUID)
{
    // Stored before the rows are read, so cellText shows the running state as soon as the rows
    // appear.
    FRunningGUID = runningGUID;
    std::vector<std::unique_ptr<Item>> tasks;
    Statement rows(queue, QStringLiteral("SELECT * FROM Queue WHERE ErrorString IS NULL AND FtpBookID IS NULL "
                                         "ORDER BY Priority"));
    while (rows.Step()) {
        auto item = makeItem(taskOf(rows, TaskNodeKind::LocalTask));
        // The running task heads the group whatever its priority.
        const bool running = !runningGUID.isEmpty() && item->Data.GUID == runningGUID;
        tasks.insert(running ? tasks.begin() : tasks.end(), std::move(item));
    }
    replaceChildren(TaskNodeKind::LocalGroup, std::move(tasks));
}

void ImportTaskTree::ReloadFtp(Database& queue)
{
    std::vector<std::unique_ptr<Item>> servers;
    Statement rows(queue, QStringLiteral("SELECT q.*, f.Name AS FtpName FROM Queue AS q, FtpServers AS f "
                                         "WHERE q.ErrorString IS NULL AND q.FtpBookID IS NOT NULL "
                                         "AND q.FtpServerID = f.ID ORDER BY q.Priority"));
    // Both column indexes are looked up once, before the loop.
    const int serverColumn = rows.ColumnIndex(QStringLiteral("FtpServerID"));
    const int nameColumn = rows.ColumnIndex(QStringLiteral("FtpName"));
    while (rows.Step()) {
        const int serverID = rows.GetInt(serverColumn);
        // Servers stand in the order of their first task.
        auto found =
            std::find_if(servers.begin(), servers.end(), [&](const auto& s) { return s->Data.Priority == serverID; });
        // Servers are found by a linear search on the ID kept in Priority. Example: tasks of
        // servers 2, 5, 2 in priority order give server 2 with two tasks, then server 5 with one.
        Item* server = found == servers.end() ? nullptr : found->get();
        if (!server) {
            TaskNode node;
            node.Kind = TaskNodeKind::FtpServer;
            node.Title = rows.GetText(nameColumn);
            node.Priority = serverID;
            servers.push_back(makeItem(node));
            server = servers.back().get();
        }
        server->Add(makeItem(taskOf(rows, TaskNodeKind::FtpTask)));
    }
    replaceChildren(TaskNodeKind::FtpGroup, std::move(servers));
}

void ImportTaskTree::ReloadFinished(Database& queue)
{
    std::vector<std::unique_ptr<Item>> tasks;
    Statement failed(queue, QStringLiteral("SELECT * FROM Queue WHERE ErrorString IS NOT NULL ORDER BY ID"));
    const int errorColumn = failed.ColumnIndex(QStringLiteral("ErrorString"));
    while (failed.Step()) {
        const QString error = failed.GetText(errorColumn);
        // A queue row whose ErrorString is set but empty counts as finished, and a non-empty one
        // as failed. Both keep DoneID 0.
        TaskNode node = taskOf(failed, error.isEmpty() ? TaskNodeKind::FinishedTask : TaskNodeKind::FailedTask);
        node.Error = error;
        tasks.push_back(makeItem(node));
    }
    // Only complete Done entries are listed. Each one gets its own DoneID, which deletion and row
    // matching go by.
    Statement done(queue, QStringLiteral("SELECT * FROM Done WHERE PercentDone = 100 ORDER BY ID"));
    while (done.Step()) {
        TaskNode node = taskOf(done, TaskNodeKind::FinishedTask);
        node.Percent = 100;
        node.Priority = 0;
        node.DoneID = done.GetInt64(done.ColumnIndex(QStringLiteral("ID")));
        tasks.push_back(makeItem(node));
    }
    replaceChildren(TaskNodeKind::FinishedGroup, std::move(tasks));
}

void ImportTaskTree::SetRunningGUID(const QString& guid)
{
    if (guid == FRunningGUID)
        return;
    // The old and the new running rows are both refreshed, because their state text depends on
    // FRunningGUID. FindTask gives an invalid index for an empty GUID or a finished row, and those
    // are skipped.
    const QModelIndex before = FindTask(FRunningGUID);
    FRunningGUID = guid;
    for (const QModelIndex& changed : {before, FindTask(guid)})
        if (changed.isValid())
            Q_EMIT dataChanged(changed, changed.siblingAtColumn(ColumnCount - 1));
}

void ImportTaskTree::SetFtpDownloading(std::function<bool(const QString&)> downloading)
{
    FFtpDownloading = std::move(downloading);
}

void ImportTaskTree::UpdateProgress(const QString& guid, qint64 total, qint64 done)
{
    const QModelIndex task = FindTask(guid);
    // A report for a task that is not among the queued rows is dropped.
    if (!task.isValid())
        return;
    TaskNode& node = itemOf(task)->Data;
    node.Size = total;
    // The division truncates, so 199 out of 200 shows 99, unlike the rounding taskOf uses. A total
    // of 0 keeps the old percent.
    if (total > 0)
        node.Percent = int(done * 100 / total);
    // The size, percent and state columns lie between these two, so one signal covers all three.
    Q_EMIT dataChanged(task.siblingAtColumn(ColSize), task.siblingAtColumn(ColState));
}

const TaskNode* ImportTaskTree::Node(const QModelIndex& index) const
{
    const Item* item = itemOf(index);
    return item ? &item->Data : nullptr;
}

QModelIndex ImportTaskTree::GroupIndex(TaskNodeKind group) const
{
    return index(int(group), 0);
}

QModelIndex ImportTaskTree::FirstTask(TaskNodeKind group) const
{
    // The local group's children are tasks, while the FTP group's are servers. For FTP, the first
    // server that holds a task gives that task, and servers without tasks are passed over.
    const Item* groupItem = FRoot->Children[size_t(group)].get();
    for (const auto& child : groupItem->Children) {
        if (child->Data.IsTask())
            return indexOf(child.get());
        if (!child->Children.empty())
            return indexOf(child->Children.front().get());
    }
    return {};
}

QModelIndex ImportTaskTree::FirstTaskOfAll() const
{
    for (TaskNodeKind group : {TaskNodeKind::LocalGroup, TaskNodeKind::FtpGroup, TaskNodeKind::FinishedGroup}) {
        const QModelIndex first = FirstTask(group);
        if (first.isValid())
            return first;
    }
    return {};
}

QModelIndexList ImportTaskTree::QueuedTasks() const
{
    QModelIndexList tasks;
    // Finished rows are left out, because only these tasks can run or be moved.
    for (const auto& task : FRoot->Children[size_t(TaskNodeKind::LocalGroup)]->Children)
        tasks.append(indexOf(task.get()));
    for (const auto& server : FRoot->Children[size_t(TaskNodeKind::FtpGroup)]->Children)
        for (const auto& task : server->Children)
            tasks.append(indexOf(task.get()));
    return tasks;
}

QModelIndex ImportTaskTree::FindTask(const QString& guid) const
{
    // An empty GUID never matches, so a row without one is never found.
    if (guid.isEmpty())
        return {};
    // The local tasks and the FTP servers' tasks: the ones that can run.
    for (const QModelIndex& task : QueuedTasks())
        if (Node(task)->GUID == guid)
            return task;
    return {};
}

QModelIndexList ImportTaskTree::FinishedRows(const QString& guid) const
{
    QModelIndexList rows;
    for (const auto& task : FRoot->Children[size_t(TaskNodeKind::FinishedGroup)]->Children)
        if (!guid.isEmpty() && task->Data.GUID == guid)
            rows << indexOf(task.get());
    return rows;
}

QString ImportTaskTree::cellText(const TaskNode& node, int column) const
{
    switch (column) {
    case ColTitle:
        return node.Title;
    case ColAuthor:
        return node.Author;
    case ColSize:
        // Size and percent are blank on group and server rows. The size uses the current locale's
        // digit grouping.
        return node.IsTask() ? QLocale().toString(node.Size) : QString();
    case ColPercent:
        return node.IsTask() ? QString::number(node.Percent) + QLatin1Char('%') : QString();
    case ColState:
        switch (node.Kind) {
        case TaskNodeKind::LocalTask:
            // A local task shows the import or export state only while it is the running task; FTP
            // tasks ask the download callback instead.
            if (node.GUID == FRunningGUID && !FRunningGUID.isEmpty())
                return FTexts.Text(node.Export ? QStringLiteral("ExportStrExport") : QStringLiteral("ImportStrImport"));
            return FTexts.Text(QStringLiteral("ImportStrQueued"));
        case TaskNodeKind::FtpTask:
            if (FFtpDownloading && FFtpDownloading(node.GUID))
                return FTexts.Text(QStringLiteral("ImportStrImport"));
            return FTexts.Text(QStringLiteral("ImportStrQueued"));
        case TaskNodeKind::FinishedTask:
            return FTexts.Text(node.Export ? QStringLiteral("ExportStrExported") : QStringLiteral("ImportStrImported"));
        case TaskNodeKind::FailedTask:
            return FTexts.Text(QStringLiteral("ImportStrError"));
        default:
            return {};
        }
    case ColStorage:
        if (!node.IsTask())
            return {};
        // An export shows its file name as stored. An import's base path goes through the storage
        // alias when one was given.
        return node.Export || !FStorageAlias ? node.Place : FStorageAlias(node.Place);
    default:
        return {};
    }
}

QString ImportTaskTree::SpokenText(const QModelIndex& at) const
{
    const Item* item = itemOf(at);
    if (!item)
        return FNothingSelected + u',';
    // Where the row stands (its group, its server, its place among its
    // siblings), then each column's caption and value.
    QStringList words;
    // Ancestors are collected from the parent up to the root, leaving the root out. Prepending
    // puts the group before the server.
    QList<const Item*> ancestors;
    for (const Item* up = item->Parent; up && up != FRoot.get(); up = up->Parent)
        ancestors.prepend(up);
    for (const Item* up : ancestors) {
        const QString kind = up->Data.IsGroup() ? QStringLiteral("ImportListAcc") : QStringLiteral("ImportFtpServerAcc");
        words << FTexts.Text(kind) + u' ' + up->Data.Title;
    }
    const Item* parentItem = item->Parent;
    // The row's position among its siblings: the second of three tasks under a server reads 2, the
    // ImportFromStrAcc text, then 3.
    words << QString::number(item->Row() + 1) + u' ' + FTexts.Text(QStringLiteral("ImportFromStrAcc")) + u' ' +
                 QString::number(parentItem->Children.size());
    QList<SpokenColumn> columns;
    for (int c = 0; c < ColumnCount; ++c) {
        // The percent column gets a spoken caption in place of its visible header.
        const QString header = c == ColPercent ? FTexts.Text(QStringLiteral("ImportProgressAcc")) : FHeaders.value(c);
        // The size without the language's thousands separator, which may
        // be the comma that parts the spoken row.
        const QString value =
            c == ColSize && item->Data.IsTask() ? GroupedDigits(item->Data.Size) : cellText(item->Data, c);
        columns.append({header, value});
    }
    return SpokenRowText(words, columns);
}

ImportTaskTree::Item* ImportTaskTree::itemOf(const QModelIndex& index) const
{
    // An index of another model, or an invalid one, gives null, so callers can test the pointer
    // instead of the index.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Item*>(index.internalPointer());
}

QModelIndex ImportTaskTree::indexOf(const Item* item, int column) const
{
    if (!item || item == FRoot.get())
        return {};
    // The row is recomputed from the parent each time, so the index is right even after rows have
    // moved.
    return createIndex(item->Row(), column, const_cast<Item*>(item));
}

QModelIndex ImportTaskTree::index(int row, int column, const QModelIndex& parent) const
{
    // An invalid parent stands for the root, so the top-level rows are the three groups.
    const Item* parentItem = parent.isValid() ? itemOf(parent) : FRoot.get();
    if (!parentItem || row < 0 || row >= int(parentItem->Children.size()) || column < 0 || column >= ColumnCount)
        return {};
    return createIndex(row, column, parentItem->Children[size_t(row)].get());
}

QModelIndex ImportTaskTree::parent(const QModelIndex& index) const
{
    const Item* item = itemOf(index);
    return item ? indexOf(item->Parent) : QModelIndex();
}

int ImportTaskTree::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as Qt tree views expect.
    if (parent.column() > 0)
        return 0;
    const Item* item = parent.isValid() ? itemOf(parent) : FRoot.get();
    return item ? int(item->Children.size()) : 0;
}

int ImportTaskTree::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant ImportTaskTree::data(const QModelIndex& index, int role) const
{
    const Item* item = itemOf(index);
    if (!item)
        return {};
    const TaskNode& node = item->Data;
    switch (role) {
    case Qt::DisplayRole:
        return cellText(node, index.column());
    case Qt::BackgroundRole:
        // Group rows get a grey background; servers and tasks keep the view's own.
        return node.IsGroup() ? QVariant(QColor(0xC0, 0xC0, 0xC0)) : QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == ColSize)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (index.column() == ColPercent)
            return int(Qt::AlignCenter);
        return {};
    case PercentRole:
        // Read by the progress cell's painter. Rows that are not tasks give 0, so no bar is drawn
        // on them.
        return node.IsTask() ? node.Percent : 0;
    case Qt::AccessibleTextRole:
        // The row's first cell speaks for the row; the others say what they
        // show.
        return index.column() == 0 ? QVariant(SpokenText(index)) : QVariant();
    default:
        return {};
    }
}

QVariant ImportTaskTree::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FHeaders.size())
        return {};
    if (role == Qt::DisplayRole)
        return FHeaders[section];
    if (role == Qt::TextAlignmentRole && section == ColSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::TextAlignmentRole && section == ColPercent)
        return int(Qt::AlignCenter);
    return {};
}

bool ImportTaskTree::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    // Only horizontal captions can be changed, and only by the display or edit role. The view is
    // told, so it redraws that section.
    if (orientation != Qt::Horizontal || section < 0 || section >= FHeaders.size() ||
        (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    FHeaders[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags ImportTaskTree::flags(const QModelIndex& index) const
{
    const Item* item = itemOf(index);
    if (!item)
        return Qt::NoItemFlags;
    // Groups and servers only hold tasks: they cannot take the focus.
    if (!item->Data.IsTask())
        return Qt::ItemIsEnabled;
    // Only tasks are selectable, and the view's cursor moves test this to skip group and server
    // rows.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
