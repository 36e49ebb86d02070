#include "shared/ui/SelectUserForm.h"

#include "shared/Language.h"
#include "shared/LocalizedTexts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

TSelectUserForm::TSelectUserForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectUserForm"));

    FItems = new QStandardItemModel(0, 4, this);
    UserListView = new QTreeView(this);
    UserListView->setObjectName(QStringLiteral("UserListView"));
    UserListView->setModel(FItems);
    UserListView->setRootIsDecorated(false);
    UserListView->setItemsExpandable(false);
    UserListView->setUniformRowHeights(true);
    UserListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UserListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    UserListView->setSelectionMode(QAbstractItemView::SingleSelection);
    UserListView->setAllColumnsShowFocus(true);
    const int widths[] = {150, 150, 150, 100};
    for (int i = 0; i < 4; ++i)
        UserListView->setColumnWidth(i, widths[i]);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(this);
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

    TntFormCreate();
}

void TSelectUserForm::TntFormCreate()
{
    TiniQuenbyLanguage language(GetLanguageFilePath());
    auto read = [&](const char* key) { return language.ReadText(QLatin1String(key), QStringLiteral(" ")); };
    FItems->setHorizontalHeaderLabels({read("SelectUserFormColName"), read("SelectUserFormColSurName"),
                                       read("SelectUserFormColMidName"), read("SelectUserFormColBirth")});
    CancelButton->setText(read("txtButtonCancel"));
    setWindowTitle(read("SelectUserFormCaption"));
}

bool TSelectUserForm::Execute(const TUserDataArray& Readers, int& Index)
{
    TSelectUserForm form;
    form.SetReaders(Readers);
    Index = -1;
    if (form.exec() != QDialog::Accepted)
        return false;
    Index = form.SelectedIndex();
    return true;
}

void TSelectUserForm::SetReaders(const TUserDataArray& Readers)
{
    FReaders = Readers;
    FItems->removeRows(0, FItems->rowCount());
    for (const TUserData& r : FReaders) {
        QList<QStandardItem*> row = {new QStandardItem(r.Surname + QStringLiteral(" (") + r.Code + QLatin1Char(')')),
                                     new QStandardItem(r.Name), new QStandardItem(r.Patronymic),
                                     new QStandardItem(QString::number(r.YearOfBirth))};
        FItems->appendRow(row);
    }
    if (FItems->rowCount() > 0) {
        const QModelIndex first = FItems->index(0, 0);
        UserListView->selectionModel()->setCurrentIndex(
            first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    UpdateSpeech();
}

int TSelectUserForm::SelectedIndex() const
{
    const QModelIndexList rows = UserListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TSelectUserForm::UserListViewGetListTextToSpeak(QObject* Sender, QString& Text)
{
    if (Sender == UserListView)
        Text = LocalizedText(QStringLiteral("UserListViewAcc")) + u',';
}

void TSelectUserForm::UserListViewGetListItemTextToSpeak(QObject* Sender, QString& Text)
{
    if (Sender == UserListView)
        Text = ItemTextToSpeak(SelectedIndex());
}

QString TSelectUserForm::ItemTextToSpeak(int row) const
{
    if (row < 0 || row >= FReaders.size())
        return QStringLiteral(",");
    const TUserData& reader = FReaders[row];
    const QString c = FItems->headerData(0, Qt::Horizontal).toString();
    const qsizetype p = c.indexOf(u'(') + 1; // 1-based, 0 when none
    QString right = c.mid(p);
    right.remove(u')');
    QString text = u',' + LocalizedText(QStringLiteral("txtUserAcc")) + u',' + (p > 1 ? c.left(p - 1) : QString())
                   + u',' + reader.Surname + u',' + right + u',' + reader.Code + u',';
    for (int column = 1; column < FItems->columnCount(); ++column)
        text += FItems->headerData(column, Qt::Horizontal).toString() + u',' + FItems->item(row, column)->text() + u',';
    return text;
}

void TSelectUserForm::UpdateSpeech()
{
    // The list speaks its name, and each row the text it speaks when it is
    // the selected one.
    QString name;
    UserListViewGetListTextToSpeak(UserListView, name);
    UserListView->setAccessibleName(name);
    for (int row = 0; row < FItems->rowCount(); ++row)
        FItems->item(row, 0)->setData(ItemTextToSpeak(row), Qt::AccessibleTextRole);
}
