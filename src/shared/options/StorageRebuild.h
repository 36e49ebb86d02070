#pragma once
// The storage sections of the settings file: the tree under
// "tmp.cmn.settings" that lists each kept storage with its alias and whether
// its catalogue was reachable. The first program of the system rebuilds it at
// start (every save does too), checking each storage on the way; every load
// reads the storages from it.
//
//   [tmp.cmn.settings]          LIB_PATHS=tmp.cmn.settings.LIB_PATHS
//   [tmp.cmn.settings.LIB_PATHS] LIB_PATHS<n>=tmp.cmn.settings.LIB_PATHS<n>
//   [tmp.cmn.settings.LIB_PATHS<n>] LIB_PATHS=<folder>, Alias=, Enabled=

#include "shared/catalogue/Storage.h"
#include "shared/options/DatabaseFiles.h"

#include <QString>

#include <functional>

class ProgramContext;
class TCustomIniFileW;

// What the rebuild needs from its owner, the settings object.
struct StorageRebuildHooks {
    // The status line of the start (the main program's splash): one text per
    // storage check, then "".
    std::function<void(const QString& text)> Report;
    // A warning to show once the shared block's mutex is free again.
    std::function<void(const QString& text)> Warn;
    // Runs Write holding the shared block's mutex.
    std::function<void(const std::function<void()>& write)> UnderBlock;
    // Whether a catalogue missing in Folder may be made (the librarian asked
    // for a storage there); a missing one is otherwise left missing.
    std::function<bool(const QString& folder)> MayMake;
    // Told of each kept storage whose folder or catalogue is gone.
    std::function<void(const QString& folder)> Missing;
};

// Checks every kept storage (from the last to the first) and replaces the
// storage sections of SettingsFile by the result, in one write under the
// block's mutex. A storage whose folder or catalogue is gone is disabled with
// a warning naming its folder; nothing is made there unless MayMake says so.
// When no storage is reachable, the default storage is added to the kept list
// and checked directly: made when nothing was kept (the first start) or
// MayMake says so, and otherwise added only when its catalogue is there. The
// texts are the context's, loaded anew; each check may take the context's
// StorageCheckTimeoutMs.
void RebuildStorageSections(ProgramContext& context, const QString& settingsFile, const StorageRebuildHooks& hooks);

// Whether the storage sections are there (a load rebuilds them when not).
bool StorageSectionsExist(const TCustomIniFileW& ini);

// The storages as the sections list them (the last kept one first); each
// folder ends in "/".
StorageList ReadStorageSections(const TCustomIniFileW& ini);

// The catalogue check of one storage in the asynchronous executer: a hung
// network mount counts as unreachable after the context's
// StorageCheckTimeoutMs ("Storage check timed out: " and the folder logged),
// and the start goes on.
DatabaseFileCheck CheckStorage(const ProgramContext& context, const QString& folder, DatabaseCreation creation);
