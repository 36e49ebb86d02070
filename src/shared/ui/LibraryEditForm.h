#pragma once
// The book card: one catalogue row (or a queue row the import program has
// just made) as a two-column form, captions on the left and editors on the
// right, built from the row's columns each time it is shown, so that columns
// added to the catalogue later appear without a change here.
//
// Who writes: the form edits only the BookEditRecord it is given; nothing
// reaches a database while it is shown (no transaction stays open while the
// librarian types; the list columns' values are read before it shows, each
// catalogue closed at once). After exec() returns QDialog::Accepted the caller
// posts the record (PostBookEdit for a catalogue row, which writes only the
// changed columns); after any other end the record is back to the values as
// read.

#include "shared/app/ProgramContext.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/catalogue/Storage.h"
#include "shared/ui/FormBase.h"

#include <QList>
#include <QPointer>

class QFrame;
class QLabel;
class QSplitter;
class QTimeEdit;
class TAccDateTimePicker;
class TAccTntBitBtn;
class TAccTntComboBox;
class TAccTntDBComboBox;
class TAccTntDBEdit;

class TLibraryEditForm : public ZlvDialog
{
    Q_OBJECT
public:
    // The storages whose catalogues fill the list columns are the settings'
    // (enabled ones only); Storages may be replaced before the form is shown.
    TLibraryEditForm(ProgramContext& context, BookEditRecord& record, QWidget* parent = nullptr);

    // Shows a card for Record and answers how it closed. The card then
    // stays, hidden and without the record, until the next window closes:
    // the screen reader asks after the control it heard last only once the
    // focus has left it.
    static int Run(ProgramContext& context, BookEditRecord& record, QWidget* parent);

    StorageList Storages;

    // The designed components.
    QFrame* pnEditFieldsBackGround;
    QFrame* pnFieldsBackGround;
    QSplitter* TntSplitter1;
    QFrame* pnValuesBackGround;
    TAccTntBitBtn* bnOK;
    TAccTntBitBtn* bnCancel;
    TAccTntDBEdit* DBEdit16;
    TAccTntBitBtn* bnCreateGUID;
    QLabel* lblGUID;
    TAccTntComboBox* AccTntComboBox1;

    // The caption of a column's row: "" for a hidden column and for one
    // without a caption (no row), the required-field text before the caption
    // of a required column.
    QString GetEditFieldCaption(const QString& fieldName) const;

    // The editors of the required columns, in row order.
    const QList<QPointer<QWidget>>& RequiredEditors() const { return FRequiredEditors; }

    // Repairs an invalid GUID and builds the rows, then runs the dialog. A
    // catalogue that cannot be read while a list column fills throws out of
    // here before the form shows, the record back as read.
    int exec() override;
    // Whatever ends the dialog but OK takes the edits back.
    void done(int result) override;

    // The rows of the record's columns, in column order; run on every show.
    void BuildFieldEditors();
    void bnOKClick();
    void bnCancelClick();
    // A new GUID into the record's column "GUID".
    void bnCreateGUIDClick();
    // Every editor's change; the editor's "FieldIndex" property names its
    // column. The "..." button opens the memo editor instead; OK is enabled
    // unless that is cancelled.
    void TntDateTimePicker1Change(QObject* Sender);
    // The screen reader's name of the edits, list combos and "..." buttons.
    void DBEdit14GetListTextToSpeak(QObject* Sender, QString& TextToSpeak) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void PrepareRows();
    void ClearRows();
    bool GuidIsValid() const;
    void AddRow(int index, const QString& caption);
    void PlaceEditor(QWidget* panel, QWidget* editor, int index, const QString& caption);
    QWidget* AddListEditor(QWidget* panel, int index, const QString& caption);
    QWidget* AddDateTimeEditors(QWidget* panel, int index, const QString& caption, bool date, bool time);
    QWidget* AddTextEditor(QWidget* panel, int index, const QString& caption);
    // Returns whether the memo editor closed with OK.
    bool OpenMemoEditor(TAccTntBitBtn* button, int index);

    ProgramContext& FContext;
    BookEditRecord* FRecord;
    QList<QPointer<QWidget>> FRequiredEditors;
    QList<QWidget*> FRowPanels; // the label and value panels of the rows built
    QList<QWidget*> FTabChain;  // the editors and buttons in row order
    bool FRowsBuilt = false;
};
