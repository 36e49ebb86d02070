#pragma once
// The book card: one catalogue row (or a queue row the import program has
// just made) as a two-column form, captions on the left and editors on the
// right, built from the row's columns each time it is shown, so that columns
// added to the catalogue later appear without a change here.
//
// Who writes: the form edits only the BookEditRecord it is given; nothing
// reaches a database while it is shown (no transaction stays open while the
// librarian types). After exec() returns QDialog::Accepted the caller posts
// the record (PostBookEdit for a catalogue row, which writes only the changed
// columns); after Rejected the record is back to the values as read.

#include "shared/app/ProgramContext.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/ui/FormBase.h"

class TLibraryEditForm : public ZlvDialog
{
    Q_OBJECT
public:
    TLibraryEditForm(ProgramContext& context, BookEditRecord& record, QWidget* parent = nullptr);

private:
    ProgramContext& FContext;
    BookEditRecord& FRecord;
};
