#pragma once
// The queue as the main window shows it: three groups (local tasks, FTP tasks
// grouped by server, finished and failed tasks), each filled from the queue
// database by its own reload. Columns: title, author, size, percent, state,
// storage. The running local task always heads the local group.

#include <QAbstractItemModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class Database;
class LocalizedTexts;

// Kinds of node; the numbers are those the window has always used.
enum class TaskNodeKind {
    LocalGroup = 0,
    FtpGroup = 1,
    FinishedGroup = 2,
    FtpServer = 3,
    LocalTask = 4,
    FtpTask = 5,
    FinishedTask = 6,
    FailedTask = 7,
};

struct TaskNode {
    TaskNodeKind Kind = TaskNodeKind::LocalTask;
    QString Title;
    QString Author;
    QString Place; // BasePath of an import, ExportFileName of an export
    qint64 Size = 0;
    int Percent = 0;
    QString Error;
    int Priority = 0; // a server node: its server ID
    bool Export = false;
    QString GUID;
    // A finished entry read from the Done table: its row there. A GUID may
    // have several (a book imported again), and a queued task beside them.
    qint64 DoneID = 0;

    bool IsTask() const { return Kind >= TaskNodeKind::LocalTask; }
    bool IsGroup() const { return Kind <= TaskNodeKind::FinishedGroup; }
};

class ImportTaskTree : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { ColTitle, ColAuthor, ColSize, ColPercent, ColState, ColStorage, ColumnCount };
    // The percent of a row, for the painter of the progress cell.
    static constexpr int PercentRole = Qt::UserRole + 1;

    // Texts gives the captions and states; StorageAlias names the storage of
    // an import's folder (the folder itself when no storage has it).
    ImportTaskTree(const LocalizedTexts& texts, std::function<QString(const QString&)> storageAlias,
                   QObject* parent = nullptr);
    ~ImportTaskTree() override;

    // Group reloads from the queue database; each replaces its group's rows.
    // RunningGUID (the engine's) names the local task that heads its group.
    void ReloadLocal(Database& queue, const QString& runningGUID);
    void ReloadFtp(Database& queue);
    void ReloadFinished(Database& queue);

    // The task being processed (state "ImportStrImport"); empty when none.
    void SetRunningGUID(const QString& guid);
    // Tells whether an FTP task's download runs (its state then reads
    // "ImportStrImport"); asked as the row is shown.
    void SetFtpDownloading(std::function<bool(const QString& guid)> downloading);
    // A progress report of a running task: its size becomes Total and, when
    // Total is above 0, its percent Done x 100 / Total; its state is shown
    // again (a download's first report comes as it starts).
    void UpdateProgress(const QString& guid, qint64 total, qint64 done);
    // The group captions again, after the language changed.
    void RetranslateGroups();

    const TaskNode* Node(const QModelIndex& index) const;
    QModelIndex GroupIndex(TaskNodeKind group) const;
    // The first task of a group (for FTP: under its first server); invalid
    // when the group has none.
    QModelIndex FirstTask(TaskNodeKind group) const;
    QModelIndex FindTask(const QString& guid) const;
    // The local tasks and the FTP servers' tasks, in the tree's order.
    QModelIndexList QueuedTasks() const;
    // The finished and failed rows of a task, in the group's order.
    QModelIndexList FinishedRows(const QString& guid) const;
    // The first task of any group, in group order.
    QModelIndex FirstTaskOfAll() const;

    // The screen reader's text of Index (invalid: nothing is focused).
    QString SpokenText(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Item;
    static std::unique_ptr<Item> makeItem(TaskNode node);
    Item* itemOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Item* item, int column = 0) const;
    void replaceChildren(TaskNodeKind group, std::vector<std::unique_ptr<Item>> children);
    void mergeChildren(Item* parentItem, std::vector<std::unique_ptr<Item>> fresh);
    QString cellText(const TaskNode& node, int column) const;

    const LocalizedTexts& FTexts;
    QString FNothingSelected; // spoken with no task focused
    std::function<QString(const QString&)> FStorageAlias;
    std::function<bool(const QString&)> FFtpDownloading;
    std::unique_ptr<Item> FRoot;
    QString FRunningGUID;
    QStringList FHeaders;
};
