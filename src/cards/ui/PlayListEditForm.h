#pragma once
// The playlist editor: the entries of a playlist, one per line, put in
// another order or thinned out. Selected lines move up or down, are dragged
// to another place or deleted; OK confirms. A caller fills FilesBox, shows
// the window modally and reads Lines() back after OK.

#include "shared/ui/FormBase.h"

#include <QList>
#include <QStyle>
#include <QStringList>

class QAction;
class QToolButton;
class TAccTntBitBtn;
class TAccTntListBox;

// The one move rule of the editor's three move paths: the lines at Selected
// are taken out, last to first, and put in their former order at Target,
// which counts in the list before the move (Target itself drops by one for
// every line taken out above it). Nothing moves when nothing is selected or
// Target lies outside 0..Lines.size(). Returns the moved lines' new indexes,
// or Selected (sorted) when nothing moved.
QList<int> MoveLines(QStringList& lines, QList<int> selected, int target);
// Where FileUp puts the selection: just above the line before the first
// selected one; -1 when nothing is selected or line 0 is.
int FileUpTarget(const QList<int>& selected);
// Where FileDown puts it: one place below the end of the first run of
// selected lines, the end of the list at most; -1 when nothing is selected
// or the last line is.
int FileDownTarget(const QList<int>& selected, int lineCount);

class TPlayListEditForm : public ZlvDialog
{
    Q_OBJECT
public:
    explicit TPlayListEditForm(const ProgramContext& context, QWidget* parent = nullptr);

    TAccTntListBox* FilesBox;
    QToolButton* bnFileUp;
    QToolButton* bnDeleteFile;
    QToolButton* bnFileDown;
    TAccTntBitBtn* bnOK;
    TAccTntBitBtn* bnCancel;
    QAction* FileUp;
    QAction* DeleteFile;
    QAction* FileDown;

    void SetLines(const QStringList& lines);
    QStringList Lines() const;
    // The selected line indexes, ascending.
    QList<int> SelectedLines() const;
    void SelectLines(const QList<int>& rows);

    void FileUpExecute();
    void FileDownExecute();
    void DeleteFileExecute();
    void UpdateActions();
    // Drags are taken only from FilesBox itself.
    bool FilesBoxDragOver(const QObject* source) const;
    // Moves the selection to the line Row (a negative row: below the last line).
    void FilesBoxDragDrop(int row);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveSelectionTo(int target);
    QAction* makeAction(const char* name, const QString& caption, QStyle::StandardPixmap icon,
                        void (TPlayListEditForm::*work)());
    QToolButton* makeButton(const char* name, QAction* action);

    const ProgramContext& FContext;
};
