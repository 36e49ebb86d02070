/*
 * Builds the reader list dialog: a four-column list whose row i shows FReaders[i], with captions
 * and button texts read from the language file once the controls exist. Execute runs it modally
 * and reports the selected row as a position in the readers it was given. For a screen reader, the
 * list gets a spoken name and, for each row, a text that pairs each caption with its value, with
 * the first column split into surname and code.
 */
#include "shared/ui/SelectUserForm.h"

#include "shared/lang/AccessibilityTexts.h"
#include "shared/lang/Language.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/ui/AccessibleControls.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QVBoxLayout>

TSelectUserForm::TSelectUserForm(const ProgramContext& context, QWidget* parent) : QDialog(parent), FContext(context)
{
    setObjectName(QStringLiteral("SelectUserForm"));

    UserListView = new TAccTntListView(this);
    UserListView->setObjectName(QStringLiteral("UserListView"));
    // Four empty captions create the columns; TntFormCreate replaces them.
    UserListView->SetColumns({QString(), QString(), QString(), QString()});
    UserListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UserListView->setSelectionMode(QAbstractItemView::SingleSelection);
    const int widths[] = {150, 150, 150, 100};
    for (int i = 0; i < 4; ++i)
        UserListView->setColumnWidth(i, widths[i]);
    UserListView->SetOnGetListTextToSpeak(
        [this](QObject* sender, QString& text) { UserListViewGetListTextToSpeak(sender, text); });
    UserListView->SetOnGetListItemTextToSpeak([this](QObject* sender, const QModelIndex& item, QString& text) {
        UserListViewGetListItemTextToSpeak(sender, item, text);
    });

    OKButton = new TAccTntBitBtn(this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setText(QStringLiteral("OK"));
    OKButton->setDefault(true);
    CancelButton = new TAccTntBitBtn(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(UserListView, 1);
    layout->addLayout(buttons);
    resize(600, 360);

    // Runs last: it sets texts on the list and both buttons, which must already exist.
    TntFormCreate();
}

void TSelectUserForm::TntFormCreate()
{
    TiniQuenbyLanguage language(GetLanguageFilePath());
    // A key missing from the language file gives a single space, not an empty text.
    auto LangText = [&](const char* key) { return language.ReadText(QLatin1String(key), QStringLiteral(" ")); };
    UserListView->SetColumns({LangText("SelectUserFormColName"), LangText("SelectUserFormColSurName"),
                              LangText("SelectUserFormColMidName"), LangText("SelectUserFormColBirth")});
    OKButton->setText(LangText("txtButtonOK"));
    CancelButton->setText(LangText("txtButtonCancel"));
    setWindowTitle(LangText("SelectUserFormCaption"));
}

bool TSelectUserForm::Execute(const ProgramContext& context, const TUserDataArray& Readers, int& Index)
{
    auto* form = new TSelectUserForm(context);
    const auto kept = KeepUntilAnotherCloses(form);
    form->SetReaders(Readers);
    // Set before exec so that Cancel or a closed window reports -1.
    Index = -1;
    if (form->exec() != QDialog::Accepted)
        return false;
    // May be -1 on OK when no row is selected; callers range-check it.
    Index = form->SelectedIndex();
    return true;
}

void TSelectUserForm::SetReaders(const TUserDataArray& Readers)
{
    FReaders = Readers;
    QStandardItemModel* items = UserListView->Items();
    // Old rows are removed first, so a second call replaces the list instead of adding to it.
    items->removeRows(0, items->rowCount());
    for (const TUserData& r : FReaders) {
        // Rows follow FReaders order, which the speech handler relies on; the first cell reads,
        // for example, "Surname (42)".
        items->appendRow({new QStandardItem(r.Surname + QStringLiteral(" (") + r.Code + QLatin1Char(')')),
                          new QStandardItem(r.Name), new QStandardItem(r.Patronymic),
                          new QStandardItem(QString::number(r.YearOfBirth))});
    }
    // The first row starts selected, so OK without touching the list gives index 0; an empty list
    // starts with no selection.
    if (items->rowCount() > 0) {
        UserListView->selectionModel()->setCurrentIndex(
            UserListView->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

int TSelectUserForm::SelectedIndex() const
{
    return UserListView->SelectedRow();
}

void TSelectUserForm::UserListViewGetListTextToSpeak(QObject* Sender, QString& Text)
{
    if (Sender == UserListView)
        Text = FContext.Texts().Text(QStringLiteral("UserListViewAcc")) + u',';
}

void TSelectUserForm::UserListViewGetListItemTextToSpeak(QObject* Sender, const QModelIndex& Item, QString& Text)
{
    if (Sender != UserListView)
        return;
    const int row = Item.isValid() ? Item.row() : -1;
    // A row outside FReaders, or no item at all, is spoken as a bare comma.
    if (row < 0 || row >= FReaders.size()) {
        Text = QStringLiteral(",");
        return;
    }
    const TUserData& reader = FReaders[row];
    // The first column shows "surname (code)" under a caption of two halves
    // ("Фамилия (код)"): each half is said before its value.
    const QString c = UserListView->ColumnCaption(0);
    // Example: the caption "Surname (code)" has its bracket at 8. "Surname " with its trailing
    // space names the surname, and mid(9) gives "code)", trimmed to "code" for the code. Without a
    // bracket, the whole caption names the surname and the code gets an empty caption.
    const qsizetype bracket = c.indexOf(u'(');
    QString right = bracket < 0 ? QString() : c.mid(bracket + 1);
    right.remove(u')');
    QList<SpokenColumn> columns{{bracket < 0 ? c : c.left(bracket), reader.Surname}, {right, reader.Code}};
    QStandardItemModel* items = UserListView->Items();
    // Column 0 was split above, so the rest start at 1, each with its caption and the row's cell
    // text.
    for (int column = 1; column < items->columnCount(); ++column)
        columns.append({UserListView->ColumnCaption(column), items->item(row, column)->text()});
    Text = SpokenRowText({FContext.Texts().Text(QStringLiteral("txtUserAcc"))}, columns);
}
