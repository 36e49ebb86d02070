#pragma once
// The reader-code dialog: the librarian types a reader code or picks a
// reader from a sorted list; either way the dialog gives back a bare code.

#include "shared/catalogue/UserDatabase.h"
#include "shared/ui/AccessibleControls.h"

#include <QDialog>

class QLabel;
class QTimer;

class TSelectUserCodeForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSelectUserCodeForm(QWidget* parent = nullptr);

    // Caption and Prompt come from the caller; true for OK with Code the
    // combo box's text (any text, also an empty one).
    static bool Execute(const QString& Caption, const QString& Prompt, QString& Code, const TUserDataArray& Readers);

    // Keeps a copy of Readers and fills the list.
    void SetReaders(const TUserDataArray& Readers);
    // Rebuilds the list (entries and text): "code - surname name patronymic"
    // with the sort box set, else "surname name patronymic - code", sorted
    // by the entry's text.
    void FillList();
    QString Code() const;

    void cmbUsersSelect(int index);
    void TimerTimer();
    void chbSortOnCodeClick();

    QLabel* lblSelectUser;
    TAccTntComboBox* cmbUsers;
    TAccTntBitBtn* TntButton1; // OK
    TAccTntBitBtn* TntButton2; // Cancel
    TAccTntCheckBox* chbSortOnCode;
    QTimer* Timer;

private:
    TUserDataArray FReaders;
};
