/*
 * Builds and runs a modal dialog that edits one book record, with one row per visible column: a
 * caption panel on the left and a value panel on the right. Each value panel holds an editable
 * combo for list fields, date and/or time pickers for date-time columns, or a line edit, plus a
 * memo button when the text is long. Rows are built by PrepareRows, from exec() or from the first
 * non-spontaneous show, after the GUID is checked and repaired. Every editor carries its column
 * index and name, and one change handler writes edits back to the record and enables OK. done
 * cancels the record's edits on any result except Accepted, and Run clears FRecord once the card
 * is only kept, so handlers test FRecord first.
 */
#include "shared/ui/LibraryEditForm.h"

#include "shared/base/DateTimeUtils.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Prompts.h"
#include "shared/db/FieldCaptions.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/MemoEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSplitter>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace
{

// The run-time editors carry the index of their column, as the designed
// editors carried it in their tag, and its name: a card kept for the screen
// reader after it closed speaks its editors without the record.
const char* const FieldIndexProperty = "FieldIndex";
// DBEdit14GetListTextToSpeak reads the column name from this property rather than from the record,
// so speech still works after FRecord is cleared.
const char* const FieldNameProperty = "FieldName";

// Case-insensitive match against a fixed list, so "author" matches "Author".
bool IsOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A hidden field gets an empty caption, so BuildFieldEditors makes no row for it; the GUID is
// handled only through the hidden DBEdit16.
bool IsHiddenField(const QString& name)
{
    return IsOneOf(name, {"AddDate", "GUID"});
}

// A required field gets a marked caption from GetEditFieldCaption, and its editor is put in
// FRequiredEditors, which bnOKClick checks for emptiness.
bool IsRequiredField(const QString& name)
{
    return IsOneOf(name, {"Author", "Title"});
}

// These fields get an editable combo whose list comes from BookColumnValues for the same column.
bool IsListField(const QString& name)
{
    return IsOneOf(name, {"Author", "Subject", "Publisher", "Publish_place", "Announcer"});
}

// What the pickers of a date-and-time column show, from its declared type.
struct PickerKinds {
    bool Date = false;
    bool Time = false;
};

// Only DateTime columns get pickers. A declared type of " date " trims and upper-cases to "DATE",
// giving a date picker only; "TIME" gives a time picker only; any other declared type, or an empty
// one, gives both.
PickerKinds PickersOf(const ColumnInfo& column)
{
    if (column.Kind != ColumnKind::DateTime)
        return {};
    const QString type = column.DeclaredType.trimmed().toUpper();
    if (type == QLatin1String("DATE"))
        return {true, false};
    if (type == QLatin1String("TIME"))
        return {false, true};
    return {true, true};
}

// Columns too long for one line are edited in the memo editor.
bool NeedsMemoButton(const ColumnInfo& column)
{
    // For example, a Text column of size 300 gets a "..." button, while one of size 255 does not.
    return column.Kind == ColumnKind::Memo || (column.Kind == ColumnKind::Text && column.Size > 255);
}

// The index comes from the property set by SetField, not from the widget's position in the form.
int FieldIndexOf(const QObject* sender)
{
    return sender->property(FieldIndexProperty).toInt();
}

// Both properties are set on every editor and memo button: the change handler needs the index, and
// the speech handler needs the name.
void SetField(QObject* editor, int index, const QString& name)
{
    editor->setProperty(FieldIndexProperty, index);
    editor->setProperty(FieldNameProperty, name);
}

// A sunken panel with a one-pixel margin and a horizontal layout; each row has one for its caption
// and one for its value.
QFrame* RowPanel(QWidget* parent, const QString& name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    return panel;
}

// A text the memo editor gives back keeps the line breaks the column had.
QString WithLineBreaksOf(const QString& original, QString text)
{
    // The memo editor returns "\n" line ends. When the column held "\r\n", each "\n" becomes
    // "\r\n": original "a\r\nb", edited "a\nb\nc", result "a\r\nb\r\nc". Otherwise the text is
    // returned unchanged.
    if (original.contains(QLatin1String("\r\n")))
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

} // namespace

// Only the fixed widgets are made here; the rows depend on the record's columns and are made later
// by PrepareRows.
TLibraryEditForm::TLibraryEditForm(ProgramContext& context, BookEditRecord& record, QWidget* parent)
    : ZlvDialog(context, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FContext(context), FRecord(&record)
{
    setObjectName(QStringLiteral("LibraryEditForm"));
    setWindowTitle(QStringLiteral(" "));
    // Without options, Storages keeps its default value, and that is what the list combos are
    // filled from.
    if (context.HasOptions())
        Storages = context.Settings().Storages();

    pnEditFieldsBackGround = new QFrame(this);
    pnEditFieldsBackGround->setObjectName(QStringLiteral("pnEditFieldsBackGround"));
    TntSplitter1 = new QSplitter(Qt::Horizontal, pnEditFieldsBackGround);
    TntSplitter1->setObjectName(QStringLiteral("TntSplitter1"));
    TntSplitter1->setHandleWidth(1);
    TntSplitter1->setChildrenCollapsible(false);
    pnFieldsBackGround = new QFrame(TntSplitter1);
    pnFieldsBackGround->setObjectName(QStringLiteral("pnFieldsBackGround"));
    pnFieldsBackGround->setMinimumWidth(60);
    pnValuesBackGround = new QFrame(TntSplitter1);
    pnValuesBackGround->setObjectName(QStringLiteral("pnValuesBackGround"));
    pnValuesBackGround->setMinimumWidth(60);
    // Each column ends with a stretch, and AddRow inserts rows before it so they stack from the
    // top.
    for (QFrame* column : {pnFieldsBackGround, pnValuesBackGround}) {
        auto* rows = new QVBoxLayout(column);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        rows->addStretch();
    }
    // These are only the starting widths: BuildFieldEditors widens the caption side when its
    // captions need more room.
    TntSplitter1->setSizes({258, 400});
    auto* background = new QHBoxLayout(pnEditFieldsBackGround);
    background->setContentsMargins(0, 0, 0, 0);
    background->addWidget(TntSplitter1);

    bnOK = new TAccTntBitBtn(this);
    bnOK->setObjectName(QStringLiteral("bnOK"));
    bnOK->setText(QStringLiteral("ОК"));
    // OK stays disabled until the change handler runs. AddListEditor calls that handler once as it
    // builds each combo, so a record with a list field starts with OK enabled.
    bnOK->setEnabled(false);
    bnOK->setDefault(true);
    bnCancel = new TAccTntBitBtn(this);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    bnCancel->setText(QStringLiteral("Отмена"));
    connect(bnOK, &QPushButton::clicked, this, &TLibraryEditForm::bnOKClick);
    connect(bnCancel, &QPushButton::clicked, this, &TLibraryEditForm::bnCancelClick);

    // The GUID's own controls stay hidden: the GUID is checked and repaired,
    // never typed.
    DBEdit16 = new TAccTntDBEdit(this);
    DBEdit16->setObjectName(QStringLiteral("DBEdit16"));
    DBEdit16->DataField = QStringLiteral("GUID");
    DBEdit16->hide();
    bnCreateGUID = new TAccTntBitBtn(this);
    bnCreateGUID->setObjectName(QStringLiteral("bnCreateGUID"));
    bnCreateGUID->setText(QStringLiteral("Сгенерировать"));
    bnCreateGUID->hide();
    connect(bnCreateGUID, &QPushButton::clicked, this, &TLibraryEditForm::bnCreateGUIDClick);
    lblGUID = new QLabel(QStringLiteral("GUID"), this);
    lblGUID->setObjectName(QStringLiteral("lblGUID"));
    lblGUID->hide();
    AccTntComboBox1 = new TAccTntComboBox(this);
    AccTntComboBox1->setObjectName(QStringLiteral("AccTntComboBox1"));
    AccTntComboBox1->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bnOK);
    buttons->addSpacing(10);
    buttons->addWidget(bnCancel);
    buttons->addStretch();
    auto* form = new QVBoxLayout(this);
    form->addWidget(pnEditFieldsBackGround);
    form->addSpacing(10);
    form->addLayout(buttons);
    // With a fixed-size constraint, the dialog takes its layout's size hint, so rows added later
    // grow the dialog.
    form->setSizeConstraint(QLayout::SetFixedSize);
    pnEditFieldsBackGround->setMinimumWidth(660);

    FormCreate();
}

void TLibraryEditForm::FormCreate()
{
    Localize(FContext.Language());
}

// An empty result means no row is made for the field: hidden fields and fields for which
// GetFieldCaption returns nothing.
QString TLibraryEditForm::GetEditFieldCaption(const QString& fieldName) const
{
    if (IsHiddenField(fieldName))
        return QString();
    const QString caption = GetFieldCaption(fieldName);
    if (caption.isEmpty() || !IsRequiredField(fieldName))
        return caption;
    return RequiredFieldCaption(FContext.Texts(), caption);
}

bool TLibraryEditForm::GuidIsValid() const
{
    // A row without a GUID column (none of ours) has nothing to check.
    return FRecord->FieldIndex(QStringLiteral("GUID")) < 0 || IsValidGuid(DBEdit16->text());
}

// The GUID is loaded into DBEdit16 first; if it is invalid, a new one is written into the record.
// On any exception the record's edit is cancelled and the error is rethrown to the caller.
void TLibraryEditForm::PrepareRows()
{
    try {
        const int guid = FRecord->FieldIndex(QStringLiteral("GUID"));
        DBEdit16->setText(guid < 0 ? QString() : FRecord->EditText(guid));
        if (!GuidIsValid())
            bnCreateGUIDClick();
        BuildFieldEditors();
    } catch (...) {
        FRecord->Cancel();
        throw;
    }
}

// The form is kept after it closes. The callback clears FRecord, which turns every handler that
// tests it into a no-op, and the result is exec()'s result.
int TLibraryEditForm::Run(ProgramContext& context, BookEditRecord& record, QWidget* parent)
{
    auto* form = new TLibraryEditForm(context, record, parent);
    const auto kept = KeepUntilAnotherCloses(form, [form] { form->FRecord = nullptr; });
    return form->exec();
}

// Building the rows before the modal loop starts lets a failure reach exec()'s caller as an
// exception instead of being shown here.
int TLibraryEditForm::exec()
{
    PrepareRows();
    return ZlvDialog::exec();
}

void TLibraryEditForm::showEvent(QShowEvent* event)
{
    // exec() has built the rows already; a form shown otherwise builds them
    // here and reports its own failure.
    if (!event->spontaneous() && !FRowsBuilt) {
        try {
            PrepareRows();
        } catch (const std::exception& e) {
            FContext.WriteLog(QStringLiteral("Exception: ") + FContext.UserText(e));
            ShowError(FContext.Prompts(), FContext.UserText(e));
            QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        }
    }
    ZlvDialog::showEvent(event);
}

// Deleting a panel also deletes its label and editors, its children, and the QPointers in
// FRequiredEditors would go null; the lists are cleared so nothing refers to deleted rows.
void TLibraryEditForm::ClearRows()
{
    FRequiredEditors.clear();
    FTabChain.clear();
    for (QWidget* panel : std::as_const(FRowPanels))
        delete panel;
    FRowPanels.clear();
    FRowsBuilt = false;
}

void TLibraryEditForm::BuildFieldEditors()
{
    ClearRows();
    // The loop variable i is the record's column index, which every editor of the row carries.
    for (int i = 0; i < FRecord->FieldCount(); ++i) {
        const QString name = FRecord->Field(i).Name;
        const QString caption = GetEditFieldCaption(name);
        if (caption.isEmpty())
            continue;
        AddRow(i, caption);
    }
    FRowsBuilt = true;
    // The captions' column is as wide as its widest caption: a required
    // field's caption in Russian is wider than the designed column.
    QList<int> sizes = TntSplitter1->sizes();
    const int captions = pnFieldsBackGround->sizeHint().width();
    if (sizes.size() == 2 && sizes[0] < captions) {
        sizes[1] = qMax(pnValuesBackGround->minimumWidth(), sizes[1] - (captions - sizes[0]));
        sizes[0] = captions;
        TntSplitter1->setSizes(sizes);
    }
    // The tab order follows the editors row by row, with each memo button right after its edit,
    // then OK, then Cancel.
    QWidget* previous = nullptr;
    for (QWidget* w : std::as_const(FTabChain)) {
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
    if (previous)
        setTabOrder(previous, bnOK);
    setTabOrder(bnOK, bnCancel);
    if (!FTabChain.isEmpty())
        FTabChain.first()->setFocus();
}

void TLibraryEditForm::AddRow(int index, const QString& caption)
{
    const QString name = FRecord->Field(index).Name;
    QFrame* labelPanel = RowPanel(pnFieldsBackGround, QStringLiteral("pnLabel") + name);
    auto* label = new QLabel(QStringLiteral("  ") + caption, labelPanel);
    label->setObjectName(QStringLiteral("lbl") + name);
    label->setToolTip(label->text());
    labelPanel->layout()->addWidget(label);
    QFrame* valuePanel = RowPanel(pnValuesBackGround, QStringLiteral("pnValue") + name);
    valuePanel->setProperty(FieldIndexProperty, index);

    QWidget* editor = nullptr;
    const ColumnInfo& column = FRecord->Field(index);
    const PickerKinds pickers = PickersOf(column);
    if (IsListField(name))
        editor = AddListEditor(valuePanel, index, caption);
    else if (pickers.Date || pickers.Time)
        editor = AddDateTimeEditors(valuePanel, index, caption, pickers.Date, pickers.Time);
    else
        editor = AddTextEditor(valuePanel, index, caption);
    label->setBuddy(editor);
    if (IsRequiredField(name))
        FRequiredEditors.append(editor);

    // Both panels of a row share one height, at least three times the font's pixel size (a 13 px
    // font gives 39), so each caption lines up with its editor.
    const int height = qMax(3 * fontInfo().pixelSize(), valuePanel->sizeHint().height());
    for (QFrame* panel : {labelPanel, valuePanel}) {
        panel->setFixedHeight(height);
        auto* rows = static_cast<QVBoxLayout*>(panel->parentWidget()->layout());
        // count() − 1 is the index of the closing stretch.
        rows->insertWidget(rows->count() - 1, panel); // before the closing stretch
        // Rows made while the form shows are not shown with it.
        panel->show();
        FRowPanels.append(panel);
    }
}

void TLibraryEditForm::PlaceEditor(QWidget* panel, QWidget* editor, int index, const QString& caption)
{
    // The editor's object name is the field name, which OpenMemoEditor uses to find the row's line
    // edit. The time picker gets a "Time" suffix when a date picker exists, so the two names stay
    // distinct.
    editor->setObjectName(FRecord->Field(index).Name);
    SetField(editor, index, FRecord->Field(index).Name);
    editor->setAccessibleName(caption);
    panel->layout()->addWidget(editor);
    FTabChain.append(editor);
}

QWidget* TLibraryEditForm::AddListEditor(QWidget* panel, int index, const QString& caption)
{
    auto* combo = new TAccTntDBComboBox(panel);
    combo->DataField = FRecord->Field(index).Name;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    PlaceEditor(panel, combo, index, caption);
    // Updates are turned off during filling to avoid redrawing the combo once for each item.
    combo->setUpdatesEnabled(false);
    combo->addItems(BookColumnValues(Storages, combo->DataField));
    combo->setUpdatesEnabled(true);
    // No item is selected; the record's own text is shown, even when it is not in the list.
    combo->setCurrentIndex(-1);
    combo->setEditText(FRecord->EditText(index));
    combo->OnGetListTextToSpeak = [this](QObject* sender, QString& text) { DBEdit14GetListTextToSpeak(sender, text); };
    connect(combo, &QComboBox::currentTextChanged, this, [this, combo] { TntDateTimePicker1Change(combo); });
    // This first call writes the combo's text back to the record, sets its accessible name to that
    // text and enables OK.
    TntDateTimePicker1Change(combo);
    return combo;
}

QWidget* TLibraryEditForm::AddDateTimeEditors(QWidget* panel, int index, const QString& caption, bool date, bool time)
{
    const QVariant value = FRecord->Value(index);
    // A null value is taken as the date-time 0.0.
    const TDateTime day = value.isNull() ? 0.0 : value.toDouble();
    QWidget* first = nullptr;
    if (date) {
        auto* picker = new TAccDateTimePicker(panel);
        PlaceEditor(panel, picker, index, caption);
        picker->SetAccessibleName(caption);
        picker->setDate(DateTimeToQDate(day));
        connect(picker, &QDateEdit::dateChanged, this, [this, picker] { TntDateTimePicker1Change(picker); });
        first = picker;
    }
    if (time) {
        auto* picker = new QTimeEdit(panel);
        PlaceEditor(panel, picker, index, caption);
        if (first)
            picker->setObjectName(picker->objectName() + QStringLiteral("Time"));
        picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        picker->setTime(DateTimeToQTime(day));
        connect(picker, &QTimeEdit::timeChanged, this, [this, picker] { TntDateTimePicker1Change(picker); });
        if (!first)
            first = picker;
    }
    // The first picker is returned, and AddRow makes it the label's buddy.
    return first;
}

QWidget* TLibraryEditForm::AddTextEditor(QWidget* panel, int index, const QString& caption)
{
    const ColumnInfo& column = FRecord->Field(index);
    auto* edit = new TAccTntDBEdit(panel);
    edit->DataField = column.Name;
    PlaceEditor(panel, edit, index, caption);
    edit->SetAccessibleName(caption);
    edit->setText(FRecord->EditText(index));
    // The row's number is the book's folder name: it is shown, never changed.
    edit->setReadOnly(column.Kind == ColumnKind::AutoNumber || column.PrimaryKey);
    // A number column takes digits only, as its field always did; anything
    // else would fail only when the caller posts.
    if (column.Kind == ColumnKind::Integer)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), edit));
    edit->OnGetListTextToSpeak = [this](QObject* sender, QString& text) { DBEdit14GetListTextToSpeak(sender, text); };
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { TntDateTimePicker1Change(edit); });
    if (NeedsMemoButton(column)) {
        auto* button = new TAccTntBitBtn(panel);
        button->setObjectName(column.Name + QStringLiteral("Memo"));
        button->setText(QStringLiteral("..."));
        SetField(button, index, column.Name);
        button->SetAccessibleName(caption + QString(9, u' '));
        // The button is square: its width equals the edit's height hint.
        button->setFixedWidth(edit->sizeHint().height());
        button->OnGetListTextToSpeak = [this](QObject* sender, QString& text) {
            DBEdit14GetListTextToSpeak(sender, text);
        };
        connect(button, &QPushButton::clicked, this, [this, button] { TntDateTimePicker1Change(button); });
        panel->layout()->addWidget(button);
        FTabChain.append(button);
    }
    return edit;
}

// One handler serves every editor kind, dispatched by type. The combo is tested before QLineEdit,
// and a memo button only counts as a change when its editor is accepted.
void TLibraryEditForm::TntDateTimePicker1Change(QObject* Sender)
{
    // A card kept after it closed edits nothing.
    if (!FRecord)
        return;
    const int index = FieldIndexOf(Sender);
    if (auto* picker = qobject_cast<QDateEdit*>(Sender)) {
        FRecord->SetDatePart(index, picker->date());
    } else if (auto* picker = qobject_cast<QTimeEdit*>(Sender)) {
        FRecord->SetTimePart(index, picker->time());
    } else if (auto* button = qobject_cast<TAccTntBitBtn*>(Sender)) {
        if (!OpenMemoEditor(button, index))
            return;
    } else if (auto* combo = qobject_cast<TAccTntDBComboBox*>(Sender)) {
        FRecord->SetEditText(index, combo->currentText());
        combo->SetAccessibleName(combo->currentText());
    } else if (auto* edit = qobject_cast<QLineEdit*>(Sender)) {
        FRecord->SetEditText(index, edit->text());
    }
    bnOK->setEnabled(true);
}

// Runs the memo editor modally. On accept, the text is written to the record with the column's
// line breaks and the row's line edit is refreshed, found by field name among the panel's
// children. On cancel it returns false and changes nothing.
bool TLibraryEditForm::OpenMemoEditor(TAccTntBitBtn* button, int index)
{
    const QString name = FRecord->Field(index).Name;
    TfrmMemoEdit memo(FContext, this);
    memo.Localize(FContext.Language());
    memo.setWindowTitle(GetFieldCaption(name));
    memo.dbmText->DataField = name;
    memo.dbmText->SetAccessibleName(button->AccessibleName());
    memo.dbmText->setPlainText(FRecord->EditText(index));
    if (memo.exec() != QDialog::Accepted)
        return false;
    const QString original = FRecord->EditText(index);
    FRecord->SetEditText(index, WithLineBreaksOf(original, memo.dbmText->toPlainText()));
    if (auto* edit = button->parentWidget()->findChild<TAccTntDBEdit*>(name))
        edit->setText(FRecord->EditText(index));
    return true;
}

// The size and duration edits speak fixed texts from the language texts; every other sender speaks
// its field's caption. Names are compared without regard to case.
void TLibraryEditForm::DBEdit14GetListTextToSpeak(QObject* Sender, QString& TextToSpeak) const
{
    const QString name = Sender->property(FieldNameProperty).toString();
    if (qobject_cast<TAccTntDBEdit*>(Sender)) {
        if (name.compare(QLatin1String("Total_size_KB"), Qt::CaseInsensitive) == 0) {
            TextToSpeak = FContext.Texts().Text(QStringLiteral("SizeKbAccText"));
            return;
        }
        if (name.compare(QLatin1String("Total_length_SEC"), Qt::CaseInsensitive) == 0) {
            TextToSpeak = FContext.Texts().Text(QStringLiteral("DurationSecAccText"));
            return;
        }
    }
    TextToSpeak = GetEditFieldCaption(name);
}

// Only line edits and combos are tested for emptiness; date and time editors are skipped. The
// first empty editor shows a warning and takes the focus, and the dialog stays open. The GUID is
// checked after that.
void TLibraryEditForm::bnOKClick()
{
    if (!FRecord)
        return;
    for (const QPointer<QWidget>& editor : std::as_const(FRequiredEditors)) {
        QString text;
        if (auto* edit = qobject_cast<QLineEdit*>(editor.data()))
            text = edit->text();
        else if (auto* combo = qobject_cast<QComboBox*>(editor.data()))
            text = combo->currentText();
        else
            continue;
        if (text.isEmpty()) {
            ShowWarning(FContext.Prompts(), FContext.Texts().Text(QStringLiteral("FillAllFieldsText")));
            editor->setFocus();
            return;
        }
    }
    if (!GuidIsValid()) {
        ShowWarning(FContext.Prompts(), FContext.Texts().Text(QStringLiteral("GUIDInvalid")));
        return;
    }
    accept();
}

void TLibraryEditForm::bnCancelClick()
{
    reject();
}

// The new GUID goes into the record first, and DBEdit16 then shows the record's text, which is
// what GuidIsValid checks.
void TLibraryEditForm::bnCreateGUIDClick()
{
    if (!FRecord)
        return;
    const int guid = FRecord->FieldIndex(QStringLiteral("GUID"));
    if (guid < 0)
        return;
    FRecord->SetValue(guid, NewGuidString());
    DBEdit16->setText(FRecord->EditText(guid));
}

// Any result except Accepted, whether Cancel, Escape or closing the window, cancels the record's
// edits.
void TLibraryEditForm::done(int result)
{
    if (result != QDialog::Accepted && FRecord)
        FRecord->Cancel();
    FRowsBuilt = false; // the next showing builds them anew
    ZlvDialog::done(result);
}
