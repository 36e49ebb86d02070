#pragma once
// The search window: up to four conditions on catalogue columns, joined all
// by "and" or all by "or", and the storage (or all of them) to search. It
// hands the catalogue a structured filter: what the librarian types is a
// value, never part of a statement.

#include "shared/catalogue/CatalogueSearch.h"
#include "shared/db/ColumnInfo.h"
#include "shared/ui/FormBase.h"

#include <QDate>

#include <array>

class LocalizedTexts;
class ProgramContext;
class QGridLayout;
class QLabel;
class TAccDateTimePicker;
class TAccTntBitBtn;
class TAccTntCheckBox;
class TAccTntComboBox;
class TiniQuenbyLanguage;

// The value control of a date column: a "from" and a "to" date.
class SearchDateRange : public QWidget
{
    Q_OBJECT
public:
    SearchDateRange(const LocalizedTexts& texts, QWidget* parent);
    TAccDateTimePicker* From;
    TAccDateTimePicker* To;
};

class TSearchForm : public ZlvDialog
{
    Q_OBJECT
public:
    static constexpr int RowCount = 4;

    TSearchForm(ProgramContext& ctx, QWidget* parent = nullptr);

    // The joining words and the all-storages item from the language, then
    // the window's own texts.
    using ZlvDialog::Localize;
    void Localize(TiniQuenbyLanguage& language);

    // Fills the four column combos from the default storage's catalogue,
    // once (a failed read leaves them empty and lets its error pass).
    void InitFieldCombos();
    void LoadFieldList();
    // The column behind entry `index` of the combos; "" past the end.
    QString GetFieldName(int index) const;
    // The caption of a column as the windows show it.
    static QString GetFieldDisplayName(const LocalizedTexts& texts, const QString& column);

    // Row 1 checked on "Author", the others unchecked on the next columns,
    // every edit empty, "and".
    void ResetConditions();
    QString GetAndOrText() const;
    // The checked rows' condition: a text column holds the typed text
    // anywhere (case ignored); a date column lies between the two dates,
    // both days whole.
    CatalogueFilter BuildFilter() const;

    // The show handler's part: lists the enabled storages again and keeps
    // the chosen one when it is still listed.
    void RefreshStorages();
    // The storages the chosen item stands for (only those listed at the last
    // refresh).
    StorageList ChosenStorages() const;
    BookRecordset SelectBooks(const CatalogueFilter& filter) const;

    TAccTntCheckBox* RowCheck(int n) const { return FChecks[size_t(n - 1)]; }
    TAccTntComboBox* RowCombo(int n) const { return FCombos[size_t(n - 1)]; }
    // The edit or the SearchDateRange of a row.
    QWidget* RowValue(int n) const { return FValues[size_t(n - 1)]; }
    TAccTntCheckBox* chbAndOr = nullptr;
    TAccTntComboBox* cbStorageName = nullptr;
    TAccTntBitBtn* bnSearch = nullptr;
    TAccTntBitBtn* bnCancel = nullptr;
    QLabel* lbStorageName = nullptr;
    std::array<QLabel*, RowCount - 1> lblAndOr{};

protected:
    void showEvent(QShowEvent* event) override;

private:
    void chb1Click(int n);
    void cb1Change(int n);
    void rgAndOrClick();
    void PutValueControl(int n, QWidget* control);
    QWidget* NewEdit(int n);
    void FixTabOrder();
    // A column's entry in the combos: its caption, or its name without one.
    static QString ComboText(const QString& column);
    void SpeakRowControl(QObject* sender, QString& text) const;
    bool IsDateColumn(int index) const;

    ProgramContext& FCtx;
    QGridLayout* FGrid;
    std::array<TAccTntCheckBox*, RowCount> FChecks{};
    std::array<TAccTntComboBox*, RowCount> FCombos{};
    std::array<QWidget*, RowCount> FValues{};
    QStringList FFieldNames;
    QList<ColumnInfo> FFieldColumns;
    QString FAndText = QStringLiteral(" ");
    QString FOrText = QStringLiteral(" ");
};
