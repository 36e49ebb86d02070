#pragma once
// The reader list: one row per reader of an array, the librarian picks one.

#include "shared/app/ProgramContext.h"
#include "shared/catalogue/UserDatabase.h"
#include "shared/ui/AccessibleControls.h"

#include <QDialog>
#include <QModelIndex>

class TSelectUserForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSelectUserForm(const ProgramContext& context, QWidget* parent = nullptr);

    // Shows Readers in array order; true for OK with Index the position of
    // the selected reader in Readers (-1 when none is selected).
    static bool Execute(const ProgramContext& context, const TUserDataArray& Readers, int& Index);

    // Fills the list from a copy of Readers and selects the first row.
    void SetReaders(const TUserDataArray& Readers);
    int SelectedIndex() const;

    // Texts for the screen reader: the list's name, and a row spoken column
    // by column (a column-0 caption such as "Surname (code)" is spoken as its
    // two halves, each followed by its value); "," for no row.
    void UserListViewGetListTextToSpeak(QObject* Sender, QString& Text);
    void UserListViewGetListItemTextToSpeak(QObject* Sender, const QModelIndex& Item, QString& Text);

    TAccTntListView* UserListView;
    TAccTntBitBtn* OKButton;
    TAccTntBitBtn* CancelButton;

private:
    void TntFormCreate();

    const ProgramContext& FContext;
    TUserDataArray FReaders;
};
