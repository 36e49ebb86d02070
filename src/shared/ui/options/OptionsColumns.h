#pragma once
// The column choices on the settings window's three field-order frames: a
// check list line per column, showing the column's caption (its name when
// it has none) and carrying its name.

#include "shared/options/OptionsValues.h"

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
void FillColumnCheckList(TAccTntCheckListBox* list, const ColumnChoice& choice);
ColumnChoice ReadColumnCheckList(const TAccTntCheckListBox* list);

ColumnChoices CurrentColumnChoices(const Options& settings);
void SetColumnChoices(Options& settings, const ColumnChoices& choices);
