#pragma once
// The main window's actions on one book of the catalogue or the bucket: edit
// its card, delete it from its storage, play or stop its preview, give it a
// preview file; and the settings action, which brings the window in line
// with the settings afterwards. Each acts on the book selected in the tree
// that has the focus. Their enabled states follow the focus, the selection
// and the settings.

#include <QObject>

#include <functional>

class ProgramContext;
class QTreeView;
class TZLVMainForm;
struct TBookNode;

class BookActions : public QObject
{
    Q_OBJECT
public:
    // Connects ActionEdit, ActionDelRecord, ActionPlay, ActionPrevievFile and
    // (when ShowOptions is given) ActionOptions of the window. ShowOptions
    // shows the settings window and tells whether it closed with OK;
    // RestartImport restarts the import program.
    BookActions(TZLVMainForm& form, ProgramContext& context, std::function<bool()> showOptions,
                std::function<void()> restartImport);

    void ActionEditExecute();
    void ActionDelRecordExecute();
    void ActionPlayExecute();
    void ActionOptionsExecute();
    void ActionPrevievFileExecute();
    // Sets the enabled states of the book actions.
    void UpdateActions();

private:
    // The tree that has the window's focus, null when neither has it.
    QTreeView* ActiveTree() const;
    QTreeView* OtherTree(const QTreeView* tree) const;
    const TBookNode* ActiveNode() const;
    void RefreshDetails();
    void ReconnectRecorder();

    TZLVMainForm& FForm;
    ProgramContext& FContext;
    std::function<bool()> FShowOptions;
    std::function<void()> FRestartImport;
};
