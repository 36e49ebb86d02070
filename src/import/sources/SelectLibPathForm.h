#pragma once
// The storage choice of the import sources: a list of the storages' aliases
// and OK / Cancel.

#include "shared/ui/FormBase.h"

#include <QStringList>

class QLabel;
class TAccTntBitBtn;
class TAccTntComboBox;

class TfrmSelectLibPath : public ZlvDialog
{
    Q_OBJECT
public:
    explicit TfrmSelectLibPath(const ProgramContext& context, QWidget* parent = nullptr);

    // Lists Aliases in their order, none chosen yet: OK without a choice
    // imports nowhere.
    void SetAliases(const QStringList& aliases);
    // The position of the chosen alias, -1 when none is chosen.
    int ChosenIndex() const;

    QLabel* Label1;
    TAccTntComboBox* cbLibAliases;
    TAccTntBitBtn* bnOK;
    TAccTntBitBtn* bnCancel;
};
