#pragma once
// The large editor of a book's annotation, opened modally from the book card
// editor. OK stays disabled until the text changes, so closing with OK always
// means an edit; Esc and Cancel leave the text as it was.

#include "shared/ui/FormBase.h"

class TAccTntBitBtn;
class TAccTntDBMemo;

class TfrmMemoEdit : public ZlvDialog
{
    Q_OBJECT
public:
    explicit TfrmMemoEdit(const ProgramContext& context, QWidget* parent = nullptr);

    TAccTntDBMemo* dbmText;
    TAccTntBitBtn* bnOK;
    TAccTntBitBtn* bnCancel;

    void bnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
