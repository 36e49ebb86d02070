/*
 * Picks the folder of the storage an import writes into. With the use-default setting on, it
 * returns the default storage's folder. Otherwise the enabled storages' aliases go to an injected
 * question, and the answer is mapped back to a storage by position. The widget overload supplies
 * that question as a TfrmSelectLibPath dialog.
 */
#include "TargetStorage.h"

#include "import/sources/SelectLibPathForm.h"
#include "shared/app/ProgramContext.h"

StorageList TargetStorageCandidates(const StorageList& storages)
{
    StorageList result;
    for (const Storage& storage : storages)
        if (storage.Enabled)
            result.append(storage);
    return result;
}

QString ChooseTargetStorage(ProgramContext& context, const SelectLibPathDialog& ask)
{
    const CommonSettings values = context.Settings().Values();
    if (values.UseDefaultLibPath)
        return values.DefaultLibPath;
    const StorageList candidates = TargetStorageCandidates(context.Settings().Storages());
    QStringList aliases;
    for (const Storage& storage : candidates)
        aliases.append(storage.Alias);
    const int chosen = ask(aliases);
    // Any out-of-range answer, including -1 for Cancel or no choice, gives an empty folder.
    if (chosen < 0 || chosen >= candidates.size())
        return {};
    return candidates[chosen].Folder;
}

QString ChooseTargetStorage(ProgramContext& context, QWidget* parent)
{
    return ChooseTargetStorage(context, [&context, parent](const QStringList& aliases) {
        TfrmSelectLibPath dialog(context, parent);
        dialog.Localize(context.Language());
        dialog.SetAliases(aliases);
        // Only an accepted close reports the index; a rejected close gives -1 even when an alias
        // was selected.
        return dialog.exec() == QDialog::Accepted ? dialog.ChosenIndex() : -1;
    });
}
