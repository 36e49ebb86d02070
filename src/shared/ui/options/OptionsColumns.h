#pragma once
// The column choices on the settings window's three field-order frames: a
// check list line per column, showing the column's caption (its name when
// it has none) and carrying its name.

#include "shared/options/OptionsValues.h"

#include <functional>

class LocalizedTexts;
class Options;
class TAccTntCheckListBox;

struct ColumnChoices {
    ColumnChoice Lib;
    ColumnChoice Book;
    ColumnChoice ExcelExport;
};
bool operator==(const ColumnChoiceItem& a, const ColumnChoiceItem& b);
bool operator==(const ColumnChoices& a, const ColumnChoices& b);

// Colours of a frame's list (each line speaks as the check box it is).
void PrepareColumnList(TAccTntCheckListBox* list);
// The caption a line shows for a column.
using ColumnCaption = std::function<QString(const QString& column)>;
// The storage's fields as stored: the field captions (the size in KB, the
// playing time in seconds), else the column's name.
QString StoredColumnCaption(const QString& column);
// Columns as the book details and the workbook show them (ShownFieldCaption).
ColumnCaption ShownColumnCaption(const LocalizedTexts& texts);
void FillColumnCheckList(TAccTntCheckListBox* list, const ColumnChoice& choice, const ColumnCaption& caption);
ColumnChoice ReadColumnCheckList(const TAccTntCheckListBox* list);

ColumnChoices CurrentColumnChoices(const Options& settings);
void SetColumnChoices(Options& settings, const ColumnChoices& choices);
