/*
 * Builds and runs the search dialog: four rows, each a check box, a column combo and a value
 * control, followed by the and/or switch, the buttons and the storage combo. Showing the dialog
 * refreshes the storage list and, the first time the read succeeds, loads the catalogue's columns
 * into the combos. Choosing a column swaps the row's value control between a text edit and a date
 * range. BuildFilter turns the checked rows into a CatalogueFilter, and SelectBooks runs it over
 * the storages that ChosenStorages derives from the storage combo. The tab order and the
 * screen-reader texts follow the controls' object names and current kinds.
 */
#include "shared/ui/TSearchForm.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/db/Database.h"
#include "shared/db/FieldCaptions.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

SearchDateRange::SearchDateRange(const LocalizedTexts& texts, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Each caption is the lower-cased text of its key, fixed at its text width plus 4 pixels, so
    // the two pickers (stretch 1 each) share all the remaining width.
    auto caption = [&](const QString& key, const char* name) {
        auto* label = new QLabel(texts.Text(key).toLower(), this);
        label->setObjectName(QLatin1String(name));
        label->setFixedWidth(label->fontMetrics().horizontalAdvance(label->text()) + 4);
        layout->addWidget(label);
        return label;
    };
    QLabel* fromCaption = caption(QStringLiteral("SearchFormFields.DateTimeFrom"), "lbFrom");
    From = new TAccDateTimePicker(this);
    From->setObjectName(QStringLiteral("dtFrom"));
    // Each picker is announced by the text of its caption.
    From->SetAccessibleName(fromCaption->text());
    layout->addWidget(From, 1);
    QLabel* toCaption = caption(QStringLiteral("SearchFormFields.DateTimeTo"), "lbTo");
    To = new TAccDateTimePicker(this);
    To->setObjectName(QStringLiteral("dtTo"));
    To->SetAccessibleName(toCaption->text());
    layout->addWidget(To, 1);
    // Both ends start at today, which makes a one-day range.
    From->setDate(QDate::currentDate());
    To->setDate(QDate::currentDate());
    // Focus given to the range goes to the From picker.
    setFocusProxy(From);
}

TSearchForm::TSearchForm(ProgramContext& ctx, QWidget* parent)
    : ZlvDialog(ctx, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FCtx(ctx)
{
    setObjectName(QStringLiteral("SearchFields"));
    setWindowTitle(QStringLiteral("Поиск"));
    setModal(true);
    FGrid = new QGridLayout(this);
    for (int n = 1; n <= RowCount; ++n) {
        const int line = (n - 1) * 2;
        auto* check = new TAccTntCheckBox(this);
        check->setObjectName(QStringLiteral("chb%1").arg(n));
        auto* combo = new TAccTntComboBox(this);
        combo->setObjectName(QStringLiteral("cb%1").arg(n));
        combo->SetAccessibleName(QStringLiteral("Поле"));
        // Combo and value stay disabled until the row's check box is ticked, as chb1Click handles
        // it.
        combo->setEnabled(false);
        FChecks[size_t(n - 1)] = check;
        FCombos[size_t(n - 1)] = combo;
        FGrid->addWidget(check, line, 0);
        FGrid->addWidget(combo, line, 1);
        // Each row starts with a text edit; cb1Change replaces it when a date column is chosen.
        PutValueControl(n, NewEdit(n));
        FValues[size_t(n - 1)]->setEnabled(false);
        // The screen-reader text of these controls comes from SpeakRowControl, chosen by object
        // name.
        for (IAccessibleControl* c : {static_cast<IAccessibleControl*>(check), static_cast<IAccessibleControl*>(combo)})
            c->OnGetListTextToSpeak = [this](QObject* sender, QString& text) { SpeakRowControl(sender, text); };
        // Capturing n lets the same handlers serve all four rows.
        connect(check, &QCheckBox::toggled, this, [this, n] { chb1Click(n); });
        connect(combo, &QComboBox::currentIndexChanged, this, [this, n] { cb1Change(n); });
        // There are three joining labels, one between each pair of rows.
        if (n < RowCount) {
            auto* label = new QLabel(this);
            label->setObjectName(QStringLiteral("lblAndOr%1").arg(n));
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
            lblAndOr[size_t(n - 1)] = label;
            FGrid->addWidget(label, line + 1, 1);
        }
    }
    const int last = RowCount * 2;
    chbAndOr = new TAccTntCheckBox(this);
    chbAndOr->setObjectName(QStringLiteral("chbAndOr"));
    chbAndOr->setText(QStringLiteral("И / ИЛИ"));
    chbAndOr->SetAccessibleName(QStringLiteral("Режим комбинирования условий поиска"));
    chbAndOr->OnGetListTextToSpeak = [this](QObject* sender, QString& text) { SpeakRowControl(sender, text); };
    connect(chbAndOr, &QCheckBox::toggled, this, [this] { rgAndOrClick(); });
    FGrid->addWidget(chbAndOr, last, 0, 1, 2);

    bnSearch = new TAccTntBitBtn(this);
    bnSearch->setObjectName(QStringLiteral("bnSearch"));
    bnSearch->setText(QStringLiteral("Поиск"));
    bnSearch->setDefault(true);
    connect(bnSearch, &QPushButton::clicked, this, &QDialog::accept);
    bnCancel = new TAccTntBitBtn(this);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    bnCancel->setText(QStringLiteral("Отмена"));
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FGrid->addWidget(bnSearch, last + 1, 1);
    FGrid->addWidget(bnCancel, last + 1, 2);

    lbStorageName = new QLabel(QStringLiteral("Хранилище"), this);
    lbStorageName->setObjectName(QStringLiteral("lbStorageName"));
    QFont bold = lbStorageName->font();
    bold.setBold(true);
    lbStorageName->setFont(bold);
    cbStorageName = new TAccTntComboBox(this);
    cbStorageName->setObjectName(QStringLiteral("cbStorageName"));
    cbStorageName->SetAccessibleName(QStringLiteral("Хранилище"));
    lbStorageName->setBuddy(cbStorageName);
    FGrid->addWidget(lbStorageName, last + 2, 0);
    FGrid->addWidget(cbStorageName, last + 2, 1, 1, 2);
    // cbStorageName exists only from here on, so this is the first FixTabOrder call that orders
    // anything; the calls made earlier by PutValueControl returned early.
    FixTabOrder();
}

void TSearchForm::Localize(TiniQuenbyLanguage& language)
{
    FAndText = language.ReadText(QStringLiteral("SearchFields.lblAndOr.And"), QStringLiteral(" "));
    FOrText = language.ReadText(QStringLiteral("SearchFields.lblAndOr.Or"), QStringLiteral(" "));
    // Relabels the joining labels at once with the new words.
    rgAndOrClick();
    // Cleared so that the all-storages item is always entry 0; RefreshStorages keeps entry 0 and
    // rebuilds the rest.
    cbStorageName->clear();
    cbStorageName->addItem(language.ReadText(QStringLiteral("SearchFields.cbStorageName.All"), QStringLiteral(" ")));
    Localize(language.Language());
}

void TSearchForm::InitFieldCombos()
{
    // Columns are read only once: a filled first combo means all four were filled together.
    if (FCombos[0]->count() > 0)
        return;
    LoadFieldList();
    QStringList captions;
    for (const QString& name : FFieldNames)
        captions.append(ComboText(name));
    for (TAccTntComboBox* combo : FCombos) {
        // Signals are blocked so that filling the combos and clearing their choice does not run
        // cb1Change for each row.
        const QSignalBlocker quiet(combo);
        combo->addItems(captions);
        // With index -1 no column is chosen until ResetConditions picks one.
        combo->setCurrentIndex(-1);
    }
}

void TSearchForm::LoadFieldList()
{
    // Both lists are cleared first, so a failed open leaves them empty rather than stale.
    FFieldNames.clear();
    FFieldColumns.clear();
    // The books table's columns give both the names and the kinds IsDateColumn reads, in the same
    // order as the combo entries, so a combo index serves for both lists.
    Database db(FCtx.Settings().Values().DefaultLibPath + BooksDatabaseFileName, Database::OpenMode::ReadOnly);
    FFieldColumns = db.Columns(BooksTableName);
    for (const ColumnInfo& column : FFieldColumns)
        FFieldNames.append(column.Name);
}

QString TSearchForm::ComboText(const QString& column)
{
    const QString caption = GetFieldCaption(column);
    // A column without a caption is listed under its raw name.
    return caption.isEmpty() ? column : caption;
}

QString TSearchForm::GetFieldName(int index) const
{
    return index >= 0 && index < FFieldNames.size() ? FFieldNames[index] : QString();
}

QString TSearchForm::GetFieldDisplayName(const LocalizedTexts& texts, const QString& column)
{
    return FieldDisplayName(texts, column);
}

void TSearchForm::ResetConditions()
{
    // Looked up by the caption the combos show, case ignored; the result is -1 when the catalogue
    // has no such column.
    const int author = FCombos[0]->findText(ComboText(QStringLiteral("Author")), Qt::MatchFixedString);
    // Each row takes the entry after the previous row's, clamped to the last: with Author at entry
    // 3 of 5 entries, the rows get 3, 4, 4 and 4.
    for (int n = 1; n <= RowCount; ++n) {
        TAccTntComboBox* combo = RowCombo(n);
        // A catalogue without "Author" starts the rows at its first column.
        combo->setCurrentIndex(std::min(std::max(author, 0) + n - 1, combo->count() - 1));
        // A date range keeps its dates; only an edit is cleared.
        if (auto* edit = qobject_cast<QLineEdit*>(RowValue(n)))
            edit->clear();
        RowCheck(n)->setChecked(false);
        // Called directly because setChecked(false) emits no toggled signal when the box was
        // already unchecked.
        chb1Click(n);
    }
    RowCheck(1)->setChecked(true);
    chbAndOr->setChecked(false);
    // Called directly for the same reason: the switch may already have been off.
    rgAndOrClick();
}

QString TSearchForm::GetAndOrText() const
{
    // Fixed English words, independent of the localized texts the joining labels show.
    return chbAndOr->isChecked() ? QStringLiteral(" or ") : QStringLiteral(" and ");
}

CatalogueFilter TSearchForm::BuildFilter() const
{
    // One join applies to every condition.
    CatalogueFilter filter(chbAndOr->isChecked() ? FilterJoin::Or : FilterJoin::And);
    for (int n = 1; n <= RowCount; ++n) {
        if (!RowCheck(n)->isChecked())
            continue;
        const QString column = GetFieldName(RowCombo(n)->currentIndex());
        // A checked row whose combo has no valid choice (index -1 or past the list) adds no
        // condition.
        if (column.isEmpty())
            continue;
        // The kind of condition follows the control that is in the row now, which cb1Change keeps
        // in step with the chosen column.
        if (auto* range = qobject_cast<SearchDateRange*>(RowValue(n)))
            filter.DateRange(column, range->From->date(), range->To->date());
        else if (auto* edit = qobject_cast<QLineEdit*>(RowValue(n)))
            filter.Contains(column, edit->text());
    }
    return filter;
}

void TSearchForm::RefreshStorages()
{
    // Remembered by its text because the items are rebuilt below.
    const QString chosen = cbStorageName->currentText();
    // The columns are read first; if that throws, the storage list is not rebuilt on this show.
    InitFieldCombos();
    // Entry 0, the all-storages item, stays; everything after it is rebuilt.
    while (cbStorageName->count() > 1)
        cbStorageName->removeItem(1);
    // When Localize has not run yet, a blank entry 0 takes its place.
    if (cbStorageName->count() == 0)
        cbStorageName->addItem(QStringLiteral(" "));
    for (const Storage& storage : FCtx.Settings().Storages())
        if (storage.Enabled)
            cbStorageName->addItem(storage.Alias);
    // A chosen alias that is no longer listed, or the all-storages item itself, falls back to
    // entry 0.
    const int index = cbStorageName->findText(chosen, Qt::MatchFixedString);
    cbStorageName->setCurrentIndex(std::max(index, 0));
}

StorageList TSearchForm::ChosenStorages() const
{
    const StorageList all = FCtx.Settings().Storages();
    // Entry 0 stands for the whole list; a named entry narrows from and to to one index. With no
    // storages, to is -1 and the result is empty.
    int from = 0;
    int to = int(all.size()) - 1;
    if (cbStorageName->currentIndex() > 0) {
        // The first storage of that alias: two storages under one alias are
        // searched together only through the all-storages item.
        for (int i = 0; i < all.size(); ++i)
            if (all[i].Alias.compare(cbStorageName->currentText(), Qt::CaseInsensitive) == 0) {
                from = to = i;
                break;
            }
    }
    StorageList chosen;
    // Only storages whose alias is listed after entry 0 are taken, which leaves out storages that
    // were not enabled at the last refresh.
    for (int i = from; i <= to; ++i)
        if (cbStorageName->findText(all[i].Alias, Qt::MatchFixedString) > 0)
            chosen.append(all[i]);
    return chosen;
}

BookRecordset TSearchForm::SelectBooks(const CatalogueFilter& filter) const
{
    // The global SelectBooks, reached through ::, does the search; this method only supplies the
    // storages.
    return ::SelectBooks(ChosenStorages(), filter);
}

void TSearchForm::showEvent(QShowEvent* event)
{
    try {
        RefreshStorages();
    } catch (const std::exception& e) {
        // The column list could not be read: the combos stay empty and the
        // next show tries again.
        FCtx.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        // The error is logged and shown, and the dialog still opens.
        ShowError(FCtx.Prompts(), FCtx.UserText(e));
    }
    ZlvDialog::showEvent(event);
}

void TSearchForm::chb1Click(int n)
{
    const bool on = RowCheck(n)->isChecked();
    RowCombo(n)->setEnabled(on);
    // RowValue may be an edit or a SearchDateRange; enabling the range also enables both of its
    // pickers.
    RowValue(n)->setEnabled(on);
}

bool TSearchForm::IsDateColumn(int index) const
{
    if (index < 0 || index >= FFieldColumns.size())
        return false;
    const ColumnInfo& column = FFieldColumns[index];
    // A time of day alone is no date to search by.
    return column.Kind == ColumnKind::DateTime && column.DeclaredType.trimmed().compare("TIME", Qt::CaseInsensitive);
}

void TSearchForm::cb1Change(int n)
{
    // A new control is made on every change, even when the kind stays the same, so a typed value
    // or chosen dates do not carry over to the new column.
    QWidget* control = IsDateColumn(RowCombo(n)->currentIndex())
                           ? static_cast<QWidget*>(new SearchDateRange(FCtx.Texts(), this))
                           : NewEdit(n);
    // Edits already come named ed<n>; only a range gets its name here.
    if (control->objectName().isEmpty())
        control->setObjectName(QStringLiteral("DateRange%1").arg(n));
    PutValueControl(n, control);
}

void TSearchForm::rgAndOrClick()
{
    // Every joining label shows the same word, because all rows share one join.
    const QString& word = chbAndOr->isChecked() ? FOrText : FAndText;
    for (QLabel* label : lblAndOr)
        label->setText(word);
}

QWidget* TSearchForm::NewEdit(int n)
{
    auto* edit = new TAccTntEdit(this);
    edit->setObjectName(QStringLiteral("ed%1").arg(n));
    edit->SetAccessibleName(QStringLiteral("Значение"));
    edit->OnGetListTextToSpeak = [this](QObject* sender, QString& text) { SpeakRowControl(sender, text); };
    return edit;
}

void TSearchForm::PutValueControl(int n, QWidget* control)
{
    // A reference into FValues, so the assignment below records the new control.
    QWidget*& place = FValues[size_t(n - 1)];
    // The new control takes over the old one's enabled state; the very first control starts
    // enabled and the constructor then disables it.
    const bool enabled = place ? place->isEnabled() : true;
    if (place) {
        // replaceWidget keeps the grid cell, and the old control is deleted at once.
        FGrid->replaceWidget(place, control);
        delete place;
    } else {
        // The first control of a row goes to column 2 of the row's grid line.
        FGrid->addWidget(control, (n - 1) * 2, 2);
    }
    place = control;
    control->setEnabled(enabled);
    // Needed because a child added to a dialog that is already shown stays hidden.
    control->setVisible(true);
    // The new control must take the deleted one's place in the tab chain.
    FixTabOrder();
}

void TSearchForm::FixTabOrder()
{
    if (!cbStorageName)
        return; // still building
    QWidget* previous = nullptr;
    // Chains setTabOrder pair by pair in visiting order: per row the check box, combo and value
    // (both pickers for a range), then the switch, the buttons and the storage combo.
    auto next = [&](QWidget* w) {
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    };
    for (int n = 1; n <= RowCount; ++n) {
        next(RowCheck(n));
        next(RowCombo(n));
        if (auto* range = qobject_cast<SearchDateRange*>(RowValue(n))) {
            next(range->From);
            next(range->To);
        } else {
            next(RowValue(n));
        }
    }
    next(chbAndOr);
    next(bnSearch);
    next(bnCancel);
    next(cbStorageName);
}

void TSearchForm::SpeakRowControl(QObject* sender, QString& text) const
{
    const QString name = sender->objectName();
    // The text depends only on the name's prefix; chbAndOr is tested before chb because it also
    // starts with chb.
    const QString key = name.startsWith(QStringLiteral("chbAndOr")) ? QStringLiteral("UnionMethodAccText")
                        : name.startsWith(QStringLiteral("chb"))    ? QStringLiteral("AddSearchStrAccText")
                        : name.startsWith(QStringLiteral("cb"))     ? QStringLiteral("SearchFieldListAccText")
                        : name.startsWith(QStringLiteral("ed"))     ? QStringLiteral("SearchStrAccText")
                                                                    : QString();
    // Any other name, such as a date picker's, gets no text here, and text keeps what the caller
    // passed.
    if (!key.isEmpty())
        text = FCtx.Texts().Text(key);
}
