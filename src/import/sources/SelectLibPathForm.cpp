/*
 * Builds the modal storage-choice dialog: a label, a non-editable list of aliases, and OK and
 * Cancel buttons that close it as accepted or rejected. The caller fills the list with SetAliases,
 * runs the dialog, and reads ChosenIndex after an accepted close. The index is the alias's
 * position in the list it was given, or -1 when nothing was picked.
 */
#include "import/sources/SelectLibPathForm.h"

#include "shared/ui/AccessibleControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TfrmSelectLibPath::TfrmSelectLibPath(const ProgramContext& context, QWidget* parent) : ZlvDialog(context, parent)
{
    setObjectName(QStringLiteral("frmSelectLibPath"));
    setWindowTitle(QString::fromUtf8("Выбор библиотеки"));
    setModal(true);
    // A fixed dialog border: the size follows the controls.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    cbLibAliases = new TAccTntComboBox(this);
    cbLibAliases->setObjectName(QStringLiteral("cbLibAliases"));
    cbLibAliases->setEditable(false);
    cbLibAliases->setMinimumWidth(320);
    Label1 = new QLabel(QString::fromUtf8("Выберите библиотеку для импорта"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // The label's shortcut moves focus to the list, and the list takes the label's text as its
    // accessible name so a screen reader announces it.
    Label1->setBuddy(cbLibAliases);
    cbLibAliases->SetAccessibleName(Label1->text());

    bnOK = new TAccTntBitBtn(this);
    bnOK->setObjectName(QStringLiteral("bnOK"));
    bnOK->setText(QStringLiteral("OK"));
    bnOK->setDefault(true);
    bnCancel = new TAccTntBitBtn(this);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    bnCancel->setText(QString::fromUtf8("Отмена"));
    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bnOK);
    buttons->addWidget(bnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(cbLibAliases);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized, which matches the fixed
    // border flag.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(cbLibAliases, bnOK);
    setTabOrder(bnOK, bnCancel);
}

void TfrmSelectLibPath::SetAliases(const QStringList& aliases)
{
    cbLibAliases->clear();
    cbLibAliases->addItems(aliases);
    // Adding items to an empty non-editable combo box selects the first one, so the selection is
    // cleared here; ChosenIndex stays -1 until the librarian picks an alias.
    cbLibAliases->setCurrentIndex(-1);
}

int TfrmSelectLibPath::ChosenIndex() const
{
    return cbLibAliases->currentIndex();
}
