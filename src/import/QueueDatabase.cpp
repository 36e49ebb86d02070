#include "QueueDatabase.h"

#include "shared/base/Exceptions.h"

namespace
{
[[noreturn]] void NotYet(const char* op)
{
    throw ZelvorError(QStringLiteral("%1: not yet").arg(QLatin1String(op)));
}
} // namespace

QString GetQueueDatabasePath()
{
    NotYet("GetQueueDatabasePath");
}
QString CreateQueueDatabase(const QString&)
{
    NotYet("CreateQueueDatabase");
}
void UpgradeQueueTables(const QString&)
{
    NotYet("UpgradeQueueTables");
}
QString GetStorageImportFolder(const QString&)
{
    NotYet("GetStorageImportFolder");
}
bool IsTaskFolderName(const QString&)
{
    NotYet("IsTaskFolderName");
}
QString GetTaskWorkFolder(const QString&, const QString&)
{
    NotYet("GetTaskWorkFolder");
}
QVariant FillDefaultField(const QString&, const QueueTaskData&)
{
    NotYet("FillDefaultField");
}
bool IsQueueCatalogueColumn(const QString&)
{
    NotYet("IsQueueCatalogueColumn");
}

QueueDatabase::QueueDatabase(const QString& fileName, QueueHooks hooks) : FFileName(fileName), FHooks(std::move(hooks))
{
}
AddToQueueResult QueueDatabase::AddToQueue(const QueueTaskData&, const QueueValidator&, const QueueFiller&)
{
    NotYet("AddToQueue");
}
std::optional<QueueTask> QueueDatabase::ReadNextLocalTask()
{
    NotYet("ReadNextLocalTask");
}
QStringList QueueDatabase::GetQueueGUIDs()
{
    NotYet("GetQueueGUIDs");
}
void QueueDatabase::UpdateProgress(const QString&, qint64, qint64)
{
    NotYet("UpdateProgress");
}
void QueueDatabase::MoveFileToDone(const QueueTask&, const QString&, const QString&)
{
    NotYet("MoveFileToDone");
}
void QueueDatabase::FinishDoneRow(const QueueTask&)
{
    NotYet("FinishDoneRow");
}
std::optional<TBookData> QueueDatabase::ReadDoneBook(const QString&)
{
    NotYet("ReadDoneBook");
}
QStringList QueueDatabase::ReadDoneFileList(const QString&)
{
    NotYet("ReadDoneFileList");
}
QList<QPair<QString, QVariant>> QueueDatabase::ReadDoneValues(const QString&)
{
    NotYet("ReadDoneValues");
}
void QueueDatabase::SetPreviewFile(const QString&, const QString&)
{
    NotYet("SetPreviewFile");
}
void QueueDatabase::SetDoneTotalSizeKB(const QString&, qint64)
{
    NotYet("SetDoneTotalSizeKB");
}
void QueueDatabase::SetTaskError(const QString&, const QString&)
{
    NotYet("SetTaskError");
}
void QueueDatabase::DeleteTask(const QString&, const QString&)
{
    NotYet("DeleteTask");
}
void QueueDatabase::DeleteTaskData(const QString&, const QString&)
{
    NotYet("DeleteTaskData");
}
void QueueDatabase::DeleteAllDone()
{
    NotYet("DeleteAllDone");
}
void QueueDatabase::ResumeTask(const QString&)
{
    NotYet("ResumeTask");
}
void QueueDatabase::SwapPriority(const QString&, const QString&)
{
    NotYet("SwapPriority");
}
void QueueDatabase::CleanTaskFolders(const StorageList&)
{
    NotYet("CleanTaskFolders");
}
void QueueDatabase::Log(const QString& line) const
{
    if (FHooks.Log)
        FHooks.Log(line);
}
void QueueDatabase::NotifyPendingSizes() const
{
    if (FHooks.PendingSizesChanged)
        FHooks.PendingSizesChanged();
}
QString QueueLineFromPath(QString)
{
    NotYet("QueueLineFromPath");
}
QString PathFromQueueLine(QString)
{
    NotYet("PathFromQueueLine");
}
