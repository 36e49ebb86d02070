/*
 * Edits one reader card in a dialog: a column of labelled single-line editors, a passport memo
 * beside it, and OK and Cancel below both. The constructor builds and names every widget, and then
 * TntFormCreate fills the captions and the editors' spoken names from the language file. Execute
 * fills the editors with SetData and runs the dialog modally. It copies the editors back with
 * GetData only when the dialog was accepted. Accepting goes through the done override, which keeps
 * the dialog open while any check from RequiredFields fails.
 */
#include "shared/ui/UserEditForm.h"

#include "shared/base/Prompts.h"
#include "shared/base/TextUtils.h"
#include "shared/lang/Language.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/ControlSizes.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// These fallbacks live at namespace scope because RequiredField holds its fallback by reference. A
// temporary string would dangle once RequiredFields returned.
const QString DefNeedCode = QStringLiteral("Enter the reader code.");
const QString DefNeedSurname = QStringLiteral("Enter the reader's surname.");
const QString DefNeedName = QStringLiteral("Enter the reader's name.");
const QString DefNeedPatronym = QStringLiteral("Enter the reader's patronymic.");
const QString DefNeedBirthDate = QStringLiteral("Enter the reader's year of birth.");

// The object name is more than a debugging aid: TntFormCreate uses each label's object name as its
// language key, so the label names must match the keys in the language file.
template <typename T> T* Named(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TUserEditForm::TUserEditForm(const ProgramContext& context, QWidget* parent) : QDialog(parent), FContext(context)
{
    setObjectName(QStringLiteral("UserEditForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* fields = new QFormLayout;
    // The label and editor are passed by reference so that the lambda assigns the member pointers
    // themselves. setBuddy makes the label's shortcut move the focus into its editor.
    auto add = [&](QLabel*& label, TAccTntEdit*& edit, const char* labelName, const char* editName) {
        label = Named<QLabel>(this, labelName);
        edit = Named<TAccTntEdit>(this, editName);
        label->setBuddy(edit);
        // The form's caption column is no wider than its widest caption.
        MeasureShortcutTextAsDrawn(label);
        fields->addRow(label, edit);
    };
    add(UserCodeLabel, UserCodeEdit, "UserCodeLabel", "UserCodeEdit");
    add(SurnameLabel, SurnameEdit, "SurnameLabel", "SurnameEdit");
    add(NameLabel, NameEdit, "NameLabel", "NameEdit");
    add(PatronymicLabel, PatronymicEdit, "PatronymicLabel", "PatronymicEdit");
    add(YearOfBirthLabel, YearOfBirthEdit, "YearOfBirthLabel", "YearOfBirthEdit");
    add(HomePhoneLabel, HomePhoneEdit, "HomePhoneLabel", "HomePhoneEdit");
    add(MobilePhoneLabel, MobilePhoneEdit, "MobilePhoneLabel", "MobilePhoneEdit");
    add(EducationLabel, EducationEdit, "EducationLabel", "EducationEdit");
    add(PlaceOfEmploymentOrStudyLabel, PlaceOfEmploymentOrStudyEdit, "PlaceOfEmploymentOrStudyLabel",
        "PlaceOfEmploymentOrStudyEdit");
    add(DegreeOfDisabilityLabel, DegreeOfDisabilityEdit, "DegreeOfDisabilityLabel", "DegreeOfDisabilityEdit");
    add(SocialPositionLabel, SocialPositionEdit, "SocialPositionLabel", "SocialPositionEdit");

    PassportDataLabel = Named<QLabel>(this, "PassportDataLabel");
    PassportDataMemo = Named<TAccTntMemo>(this, "PassportDataMemo");
    PassportDataLabel->setBuddy(PassportDataMemo);
    MeasureShortcutTextAsDrawn(PassportDataLabel);
    auto* passport = new QVBoxLayout;
    passport->addWidget(PassportDataLabel);
    passport->addWidget(PassportDataMemo, 1);

    bnOK = Named<TAccTntBitBtn>(this, "bnOK");
    bnCancel = Named<TAccTntBitBtn>(this, "bnCancel");
    bnOK->setDefault(true);
    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bnOK);
    buttons->addWidget(bnCancel);
    buttons->addStretch();

    // Giving the grid this as its parent installs it as the dialog's layout. The button row spans
    // both columns beneath the fields and the memo.
    auto* grid = new QGridLayout(this);
    grid->addLayout(fields, 0, 0);
    grid->addLayout(passport, 0, 1);
    grid->addLayout(buttons, 1, 0, 1, 2);
    // Only the memo's column takes extra width when the dialog grows. The form column stays at its
    // natural width.
    grid->setColumnStretch(1, 1);

    // The tab order follows this array, not the order in which the widgets were created.
    QWidget* order[] = {UserCodeEdit,
                        SurnameEdit,
                        NameEdit,
                        PatronymicEdit,
                        YearOfBirthEdit,
                        HomePhoneEdit,
                        MobilePhoneEdit,
                        EducationEdit,
                        PlaceOfEmploymentOrStudyEdit,
                        DegreeOfDisabilityEdit,
                        SocialPositionEdit,
                        PassportDataMemo,
                        bnOK,
                        bnCancel};
    // Each widget is chained to the one before it, starting at index 1, so the 14 entries give 13
    // setTabOrder calls.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // This must run after every widget exists, because it dereferences all the label, editor and
    // button pointers.
    TntFormCreate();
}

void TUserEditForm::TntFormCreate()
{
    // A key missing from the language file reads as a single blank, so the caption is blank rather
    // than empty.
    TiniQuenbyLanguage language(GetLanguageFilePath());
    auto LangText = [&](const char* key) { return language.ReadText(QLatin1String(key), QStringLiteral(" ")); };
    setWindowTitle(LangText("UserEditFormCaption"));
    const std::pair<QLabel*, IAccessibleControl*> labels[] = {
        {UserCodeLabel, UserCodeEdit},
        {SurnameLabel, SurnameEdit},
        {NameLabel, NameEdit},
        {PatronymicLabel, PatronymicEdit},
        {YearOfBirthLabel, YearOfBirthEdit},
        {HomePhoneLabel, HomePhoneEdit},
        {MobilePhoneLabel, MobilePhoneEdit},
        {EducationLabel, EducationEdit},
        {PlaceOfEmploymentOrStudyLabel, PlaceOfEmploymentOrStudyEdit},
        {DegreeOfDisabilityLabel, DegreeOfDisabilityEdit},
        {SocialPositionLabel, SocialPositionEdit},
        {PassportDataLabel, PassportDataMemo}};
    // Only the edit pointers are used here. The failed flags reflect the still-empty editors at
    // construction time and are ignored.
    const std::vector<RequiredField> required = RequiredFields();
    for (const auto& [label, editor] : labels) {
        // The language key of a label is its component name.
        label->setText(LangText(label->objectName().toLatin1().constData()));
        // A field OK insists on is named as one, as the book card names its
        // required rows, so the librarian hears it before OK refuses.
        const bool isRequired = std::any_of(required.begin(), required.end(),
                                            [editor](const RequiredField& f) { return f.edit == editor; });
        // The spoken name is the label's text after RemoveAmpersand, so it follows whatever
        // language text was just set.
        const QString name = RemoveAmpersand(label->text());
        editor->SetAccessibleName(isRequired ? RequiredFieldCaption(FContext.Texts(), name) : name);
    }
    bnOK->setText(LangText("txtButtonOK"));
    bnCancel->setText(LangText("txtButtonCancel"));
}

bool TUserEditForm::Execute(const ProgramContext& context, TUserData& Data)
{
    // The form has no parent, so its lifetime is left to KeepUntilAnotherCloses, whose result is
    // held until Execute returns.
    auto* form = new TUserEditForm(context);
    const auto kept = KeepUntilAnotherCloses(form);
    form->SetData(Data);
    // exec returns Accepted only after done has let the checks pass. On Cancel, Data is left
    // exactly as the caller gave it.
    if (form->exec() != QDialog::Accepted)
        return false;
    form->GetData(Data);
    return true;
}

void TUserEditForm::SetData(const TUserData& Data)
{
    UserCodeEdit->setText(Data.Code);
    SurnameEdit->setText(Data.Surname);
    NameEdit->setText(Data.Name);
    PatronymicEdit->setText(Data.Patronymic);
    // A year of 0 is shown as "0", and RequiredFields treats 0 as missing. Such a card therefore
    // cannot be accepted until a year is typed.
    YearOfBirthEdit->setText(QString::number(Data.YearOfBirth));
    HomePhoneEdit->setText(Data.HomePhone);
    MobilePhoneEdit->setText(Data.MobilePhone);
    EducationEdit->setText(Data.Education);
    PlaceOfEmploymentOrStudyEdit->setText(Data.PlaceOfEmploymentOrStudy);
    DegreeOfDisabilityEdit->setText(Data.DegreeOfDisability);
    SocialPositionEdit->setText(Data.SocialPosition);
    QString passport = Data.PassportData;
    // The memo works with "\n" line ends, so stored CR LF pairs are reduced first. GetData
    // restores them, for example turning "a\nb" back into "a\r\nb".
    passport.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    PassportDataMemo->setPlainText(passport);
}

void TUserEditForm::GetData(TUserData& Data) const
{
    Data.Code = UserCodeEdit->text();
    Data.Surname = SurnameEdit->text();
    Data.Name = NameEdit->text();
    Data.Patronymic = PatronymicEdit->text();
    // Text that is not a whole integer, such as "19x5" or "", becomes 0.
    Data.YearOfBirth = YearOfBirthEdit->text().toInt();
    Data.HomePhone = HomePhoneEdit->text();
    Data.MobilePhone = MobilePhoneEdit->text();
    Data.Education = EducationEdit->text();
    Data.PlaceOfEmploymentOrStudy = PlaceOfEmploymentOrStudyEdit->text();
    Data.DegreeOfDisability = DegreeOfDisabilityEdit->text();
    Data.SocialPosition = SocialPositionEdit->text();
    Data.PassportData = PassportDataMemo->toPlainText().split(u'\n').join(QStringLiteral("\r\n"));
}

// The failed flags are computed from the editors' text at the moment of the call. Each OK
// therefore needs a fresh call, and the vector's order is the order in which the checks run.
std::vector<TUserEditForm::RequiredField> TUserEditForm::RequiredFields() const
{
    // Texts are not trimmed: a single blank counts as filled.
    return {
        {UserCodeEdit, "txtNeedReaderCode", DefNeedCode, UserCodeEdit->text().isEmpty()},
        {SurnameEdit, "txtNeedReaderSurname", DefNeedSurname, SurnameEdit->text().isEmpty()},
        {NameEdit, "txtNeedReaderName", DefNeedName, NameEdit->text().isEmpty()},
        {PatronymicEdit, "txtNeedReaderPatronym", DefNeedPatronym, PatronymicEdit->text().isEmpty()},
        // Anything that is no integer reads as 0, and 0 is the default
        // reader's year only.
        {YearOfBirthEdit, "txtNeedReaderBirthDate", DefNeedBirthDate, YearOfBirthEdit->text().toInt() == 0},
    };
}

bool TUserEditForm::TntFormCloseQuery()
{
    // Only the first failing field is reported. For example, if both the surname and the name are
    // empty, only the surname message appears and the focus goes to SurnameEdit.
    for (const RequiredField& check : RequiredFields()) {
        if (!check.failed)
            continue;
        // The message text comes from the language texts by the field's key, and the English
        // fallback is used when the key yields nothing.
        ShowMessage(FContext.Prompts(), FContext.Texts().TextOr(QLatin1String(check.key), check.fallback));
        check.edit->setFocus();
        return false;
    }
    return true;
}

// Only an accept is checked. A reject, from Cancel, Escape or the close button, always closes the
// dialog.
void TUserEditForm::done(int result)
{
    // Returning without calling QDialog::done leaves the dialog open, so exec keeps running with
    // the focus on the failing editor.
    if (result == QDialog::Accepted && !TntFormCloseQuery())
        return;
    QDialog::done(result);
}
