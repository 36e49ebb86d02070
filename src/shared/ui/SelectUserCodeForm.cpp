/*
 * Builds the reader-code dialog: an editable combo box whose entries point, through their item
 * data, at positions in a copy of the readers, and a check box that switches the entries between
 * name-first and code-first and rebuilds the list. Execute fills the form, runs it modally and
 * returns the combo's text on OK. A pick puts the reader's bare code in the edit field. A timer
 * started on each activation puts that code back if the field then holds anything else.
 */
#include "shared/ui/SelectUserCodeForm.h"

#include "shared/base/TextUtils.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FormLanguage.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

TSelectUserCodeForm::TSelectUserCodeForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectUserCodeForm"));

    lblSelectUser = new QLabel(this);
    lblSelectUser->setObjectName(QStringLiteral("lblSelectUser"));
    cmbUsers = new TAccTntComboBox(this);
    cmbUsers->setObjectName(QStringLiteral("cmbUsers"));
    cmbUsers->setEditable(true);
    // The librarian types a code: no completion, and Enter adds no entry.
    cmbUsers->setCompleter(nullptr);
    cmbUsers->setInsertPolicy(QComboBox::NoInsert);
    cmbUsers->setMinimumWidth(360);
    lblSelectUser->setBuddy(cmbUsers);

    TntButton1 = new TAccTntBitBtn(this);
    TntButton1->setText(QStringLiteral("OK"));
    TntButton1->setObjectName(QStringLiteral("TntButton1"));
    TntButton1->setDefault(true);
    TntButton2 = new TAccTntBitBtn(this);
    TntButton2->setText(QStringLiteral("Отмена"));
    TntButton2->setObjectName(QStringLiteral("TntButton2"));
    chbSortOnCode = new TAccTntCheckBox(this);
    chbSortOnCode->setText(QStringLiteral("Сортировать список по коду читателя"));
    chbSortOnCode->setObjectName(QStringLiteral("chbSortOnCode"));

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // With 1 ms the timer fires only after the activation now being handled has finished.
    Timer->setInterval(1);

    connect(TntButton1, &QPushButton::clicked, this, &QDialog::accept);
    connect(TntButton2, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmbUsers, &QComboBox::activated, this, &TSelectUserCodeForm::cmbUsersSelect);
    connect(Timer, &QTimer::timeout, this, &TSelectUserCodeForm::TimerTimer);
    connect(chbSortOnCode, &QCheckBox::clicked, this, &TSelectUserCodeForm::chbSortOnCodeClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(TntButton1);
    buttons->addWidget(TntButton2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSelectUser);
    layout->addWidget(cmbUsers);
    layout->addWidget(chbSortOnCode);
    layout->addLayout(buttons);
    ApplyLanguage(GetDefaultLanguage(), QString(), GetLanguageFilePath(), this);
}

bool TSelectUserCodeForm::Execute(const QString& Caption, const QString& Prompt, QString& Code,
                                  const TUserDataArray& Readers)
{
    auto* form = new TSelectUserCodeForm;
    const auto kept = KeepUntilAnotherCloses(form);
    form->setWindowTitle(Caption);
    form->lblSelectUser->setText(Prompt);
    // The screen reader names the combo box by the prompt with its ampersand removed.
    form->cmbUsers->SetAccessibleName(RemoveAmpersand(Prompt));
    form->SetReaders(Readers);
    // On Cancel, Code keeps the caller's value.
    if (form->exec() != QDialog::Accepted)
        return false;
    Code = form->Code();
    return true;
}

void TSelectUserCodeForm::SetReaders(const TUserDataArray& Readers)
{
    FReaders = Readers;
    FillList();
}

void TSelectUserCodeForm::FillList()
{
    struct Entry {
        QString text;
        int reader;
    };
    QList<Entry> entries;
    // Example: unchecked, a reader gives "Surname Name Patronymic - 42"; checked, "42 - Surname
    // Name Patronymic". The index i stays with the entry so that it still finds its reader after
    // sorting.
    for (int i = 0; i < FReaders.size(); ++i) {
        const TUserData& r = FReaders[i];
        const QString names = r.Surname + u' ' + r.Name + u' ' + r.Patronymic;
        entries.append({chbSortOnCode->isChecked() ? r.Code + QStringLiteral(" - ") + names
                                                   : names + QStringLiteral(" - ") + r.Code,
                        i});
    }
    // Sorted as text in the user's language, case ignored: codes sort as
    // words ("10" before "9").
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    // The stable sort keeps readers whose texts compare equal in their database order.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return collator.compare(a.text, b.text) < 0; });

    const QSignalBlocker block(cmbUsers);
    cmbUsers->clear();
    for (const Entry& e : entries) {
        cmbUsers->addItem(e.text, e.reader);
        // Each entry carries its reader's code as the text a pick puts in the edit field, so the
        // dialog returns a bare code rather than the whole entry.
        cmbUsers->SetItemEditText(cmbUsers->count() - 1, FReaders[e.reader].Code);
    }
    // After every rebuild nothing is picked and the edit field is empty, so toggling the sort box
    // also drops a typed code.
    cmbUsers->setCurrentIndex(-1);
    cmbUsers->setEditText(QString());
}

QString TSelectUserCodeForm::Code() const
{
    // In an editable combo box this is the edit field's text: what was typed, or the code a pick
    // put in.
    return cmbUsers->currentText();
}

void TSelectUserCodeForm::cmbUsersSelect(int)
{
    // A text typed over a picked entry is replaced by the entry's code a
    // tick later (a pick itself puts the code in, see FillList).
    Timer->start();
}

void TSelectUserCodeForm::TimerTimer()
{
    // Stopped at once so that each activation corrects the field at most one time.
    Timer->stop();
    const int index = cmbUsers->currentIndex();
    if (index < 0)
        return;
    // The item data is the reader's position in FReaders, set in FillList; the range test skips
    // any other value.
    const int reader = cmbUsers->itemData(index).toInt();
    // The pick has put the code in already; setting it again would be heard.
    if (reader >= 0 && reader < FReaders.size() && cmbUsers->currentText() != FReaders[reader].Code)
        cmbUsers->setEditText(FReaders[reader].Code);
}

void TSelectUserCodeForm::chbSortOnCodeClick()
{
    FillList();
}
