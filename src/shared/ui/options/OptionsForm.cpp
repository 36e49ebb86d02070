#include "shared/ui/options/OptionsForm.h"

std::optional<OptionsChanges> ShowOptionsForm(ProgramContext&, QWidget*, OptionsPage,
                                              std::function<void(const QString&)>)
{
    return std::nullopt;
}
