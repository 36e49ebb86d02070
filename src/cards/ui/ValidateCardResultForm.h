#pragma once
// The report of the card's playlist check: the report lines in a read-only
// memo, Save writes them to a text file the librarian names and closes the
// window with OK; Cancel closes it without saving.

#include "shared/ui/FormBase.h"

class TAccTntBitBtn;
class TAccTntMemo;

class TValidateCardResultForm : public ZlvDialog
{
    Q_OBJECT
public:
    explicit TValidateCardResultForm(ProgramContext& context, QWidget* parent = nullptr);

    TAccTntMemo* Memo;
    TAccTntBitBtn* bnSave;
    TAccTntBitBtn* bnCancel;

    // The report text; CR LF line ends are taken as line breaks.
    void SetReport(const QString& report);
    // The file the report was saved to (after OK).
    const QString& FileName() const { return FFileName; }

    // Asks for the file; when it is given, writes the memo's lines there as
    // UTF-16 with a byte-order mark and CR LF (".txt" added to a name
    // without an extension) and closes with OK. A failed write is shown and
    // the window stays.
    void bnSaveClick();

private:
    ProgramContext& FContext;
    QString FFileName;
};
