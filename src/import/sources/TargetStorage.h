#pragma once
// The storage a source imports into. Every source of the import program (the
// XML list, a folder, a playlist, a file list, an FTP server) asks this first
// and does nothing when the answer is empty.

#include "shared/catalogue/Storage.h"

#include <QString>
#include <QStringList>

#include <functional>

class ProgramContext;
class QWidget;

// Shows the storage choice with the given aliases and returns the position
// of the chosen one in that list, or -1 for Cancel or no choice. Tests put
// their answer here; the program shows TfrmSelectLibPath.
using SelectLibPathDialog = std::function<int(const QStringList& aliases)>;

// The storages offered for an import: the enabled ones, in list order.
StorageList TargetStorageCandidates(const StorageList& storages);

// The folder of the target storage, or "" when the librarian cancelled.
// With the use-default-storage setting on, the default storage's folder
// without asking. Otherwise the enabled storages are offered by alias, and
// the one shown at the chosen position is taken: two storages may share an
// alias, so the alias text never names the storage.
QString ChooseTargetStorage(ProgramContext& context, const SelectLibPathDialog& ask);

// As above with TfrmSelectLibPath over Parent.
QString ChooseTargetStorage(ProgramContext& context, QWidget* parent = nullptr);
