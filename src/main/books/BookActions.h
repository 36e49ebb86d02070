#pragma once
// The main window's actions on one book of the catalogue or the bucket: edit
// its card, delete it from its storage, play or stop its preview, give it a
// preview file; and the settings action, which brings the window in line
// with the settings afterwards. Each acts on the book selected in the tree
// that has the focus. Their enabled states follow the focus, the selection
// and the settings.

#include <QObject>

#include <functional>
#include <optional>

class BookEditRecord;
enum class OptionsPage;
struct OptionsChanges;
class ProgramContext;
class QTreeView;
class TZLVMainForm;
struct MainFormServices;
struct TBookNode;

class BookActions : public QObject
{
    Q_OBJECT
public:
    // Connects ActionEdit, ActionDelRecord, ActionPlay, ActionPrevievFile and
    // (when the services can show the settings window) ActionOptions of the
    // window; keeps the services' settings window, import restart and book
    // card editor.
    BookActions(TZLVMainForm& form, ProgramContext& context, const MainFormServices& services);

    void ActionEditExecute();
    void ActionDelRecordExecute();
    void ActionPlayExecute();
    // The settings window on Page (the slot assignment opens it on its
    // slots); nothing without the services' settings window.
    void ActionOptionsExecute(OptionsPage page);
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
    int RunEditor(BookEditRecord& record);

    TZLVMainForm& FForm;
    ProgramContext& FContext;
    std::function<std::optional<OptionsChanges>(TZLVMainForm&, ProgramContext&, OptionsPage)> FShowOptions;
    std::function<void()> FRestartImport;
    std::function<int(BookEditRecord&)> FEditBook;
};
