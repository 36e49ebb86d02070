/*
 * Moves the three column choices (library, book, workbook export) between Options and check lists.
 * In each list, a line shows a caption and hides the column's name in a custom item role.
 * FillColumnCheckList writes a choice into a list, and ReadColumnCheckList reads it back in the
 * list's current line order. The equality operators let callers tell whether the choices changed.
 */
#include "shared/ui/options/OptionsColumns.h"

#include "shared/db/FieldCaptions.h"
#include "shared/options/Options.h"
#include "shared/ui/AccessibleControls.h"

namespace
{

// A separate role keeps the real column name apart from the shown caption. Reading a list back
// therefore never depends on the caption's language.
constexpr int ColumnNameRole = Qt::UserRole + 1;

} // namespace

// Both the name and the check state must match. Comparing lists of items is then also sensitive to
// their order.
bool operator==(const ColumnChoiceItem& a, const ColumnChoiceItem& b)
{
    return a.Name == b.Name && a.Checked == b.Checked;
}

bool operator==(const ColumnChoices& a, const ColumnChoices& b)
{
    return a.Lib == b.Lib && a.Book == b.Book && a.ExcelExport == b.ExcelExport;
}

void PrepareColumnList(TAccTntCheckListBox* list)
{
    // The selected line is blue while the list has the focus and grey when
    // it has not, so that the line stays visible to a librarian with low
    // vision after a move with the buttons.
    list->setStyleSheet(QStringLiteral("QListView::item:selected:active { background: #0000FF; color: white; }"
                                       "QListView::item:selected:!active { background: #808080; color: white; }"));
}

QString StoredColumnCaption(const QString& column)
{
    // A column with no field caption shows its own name, so an unknown column "Foo" appears as
    // "Foo".
    const QString caption = GetFieldCaption(column);
    return caption.isEmpty() ? column : caption;
}

ColumnCaption ShownColumnCaption(const LocalizedTexts& texts)
{
    return [&texts](const QString& column) { return ShownFieldCaption(texts, column); };
}

void FillColumnCheckList(TAccTntCheckListBox* list, const ColumnChoice& choice, const ColumnCaption& caption)
{
    // The list is cleared first, so filling it again replaces the old lines instead of adding to
    // them.
    list->Clear();
    for (const ColumnChoiceItem& column : choice) {
        list->AddItem(caption(column.Name), column.Checked);
        // The line just added is always the last one, at index Count() - 1.
        list->Items()->item(list->Count() - 1)->setData(column.Name, ColumnNameRole);
    }
    // The first line is selected when there is one, and -1 selects nothing in an empty list.
    list->SetItemIndex(list->Count() > 0 ? 0 : -1);
}

ColumnChoice ReadColumnCheckList(const TAccTntCheckListBox* list)
{
    ColumnChoice choice;
    // Lines are read from top to bottom, so an order changed with the move buttons is kept.
    for (int row = 0; row < list->Count(); ++row)
        choice.append({list->Items()->item(row)->data(ColumnNameRole).toString(), list->Checked(row)});
    return choice;
}

ColumnChoices CurrentColumnChoices(const Options& settings)
{
    return {settings.GetFieldsSetupList(ColumnChoiceKind::LibColumns),
            settings.GetFieldsSetupList(ColumnChoiceKind::BookColumns),
            settings.GetFieldsSetupList(ColumnChoiceKind::ExcelExportColumns)};
}

void SetColumnChoices(Options& settings, const ColumnChoices& choices)
{
    settings.SetColumnChoice(ColumnChoiceKind::LibColumns, choices.Lib);
    settings.SetColumnChoice(ColumnChoiceKind::BookColumns, choices.Book);
    settings.SetColumnChoice(ColumnChoiceKind::ExcelExportColumns, choices.ExcelExport);
}
