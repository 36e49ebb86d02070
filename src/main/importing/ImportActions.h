#pragma once
// The main window's commands that involve the import program: the five
// import commands it carries out in its own window, the two exports of a
// tree's books into its queue (the import program copies them later), and
// the three duplicate searches of the catalogue.

#include "main/catalogue/CatalogueViews.h"

#include <QObject>
#include <QString>

#include <functional>

class BookTreeModel;
class QAction;
class ProgramContext;
class TFormProgress;
class TZLVMainForm;
enum class ImportCommand;
struct MainFormServices;

// The command the import program gets for an action, by the action's whole
// name, letter case counting; None for any other name.
ImportCommand ImportCommandOfAction(const QString& actionName);

class ImportActions : public QObject
{
    Q_OBJECT
public:
    // Connects the window's import, export and duplicate-search actions. The
    // import actions need services.CommandImport; without it they stay
    // disabled and the exports queue without telling the import program.
    ImportActions(TZLVMainForm& form, ProgramContext& context, const MainFormServices& services);
    ~ImportActions() override;

    // The import actions' handler, also run by the exports with their own
    // action: makes sure the import program runs, then sends it the
    // sender's command (ImportCommandOfAction); a sender of another name
    // sends nothing.
    void ImportNodeXMLClick(const QObject* sender);

    // Queues an export of Tree's books (in the order shown) into the import
    // queue, with the XML list under a name the librarian chooses. A
    // cancelled dialog or progress window queues nothing. The books are read
    // and queued in a worker thread while the progress window shows how far
    // it has come; the writer's questions still come in the window.
    void ExportTreeToQueue(const BookTreeModel& tree);

    // Lists the duplicates of a kind in the catalogue tree; the bucket stays.
    void RunDuplicateSearch(CatalogueSearchRequest::Kind kind);

private:
    void ExportAction(QAction* action, const BookTreeModel& tree);
    TFormProgress& ProgressWindow();

    TZLVMainForm& FForm;
    ProgramContext& FContext;
    std::function<void(ImportCommand)> FCommandImport;
    TFormProgress* FProgress = nullptr; // the window's child
};
