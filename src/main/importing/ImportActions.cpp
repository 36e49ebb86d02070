/*
 * Wires the main window's import, export and duplicate-search actions. An import action only
 * forwards its command through the CommandImport callback. An export copies a tree's nodes, then
 * builds their rows and writes the queue in a worker thread. Meanwhile the GUI thread polls a
 * shared ExportProgress and keeps the window busy, and afterwards the export sends its own
 * action's command. The progress window is made on the first export and reused afterwards.
 */
#include "main/importing/ImportActions.h"

#include "main/ImportControl.h"
#include "main/ZLVMainForm.h"
#include "main/bucket/MainBucket.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/importing/ExportDataSet.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/AsyncExecuter.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/ExportQueue.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/ProgressForm.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <exception>

namespace
{

// How often the progress window looks at the worker's count.
constexpr int ProgressRefreshMs = 100;

// The window refuses to close while the export's worker uses its trees'
// copies and the program's context.
class BusyWindow
{
public:
    // Remembers whether the window was already busy, so the destructor puts that state back
    // instead of simply clearing it.
    explicit BusyWindow(TZLVMainForm& form) : FForm(form), FWasBusy(form.Busy()) { FForm.SetBusy(true); }
    ~BusyWindow() { FForm.SetBusy(FWasBusy); }
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

private:
    TZLVMainForm& FForm;
    bool FWasBusy;
};

} // namespace

ImportCommand ImportCommandOfAction(const QString& actionName)
{
    // Matched by exact, case-sensitive text; the first equal entry wins.
    static const struct {
        QLatin1String action;
        ImportCommand command;
    } commands[] = {
        {QLatin1String("ActionImportXML"), ImportCommand::ImportXmlList},
        {QLatin1String("ActionImport"), ImportCommand::ImportFolder},
        {QLatin1String("ActionImportM3U"), ImportCommand::ImportPlaylist},
        {QLatin1String("ActionImportFile"), ImportCommand::ImportFileList},
        {QLatin1String("ActionImportFTP"), ImportCommand::ImportFtp},
        // The exports' rows are in the queue: the import program reads it again.
        {QLatin1String("ActionExportXML"), ImportCommand::ReloadQueue},
        {QLatin1String("ActionExportBasketXML"), ImportCommand::ReloadQueue},
    };
    for (const auto& c : commands)
        if (actionName == c.action)
            return c.command;
    return ImportCommand::None;
}

ImportActions::ImportActions(TZLVMainForm& form, ProgramContext& context, const MainFormServices& services)
    : QObject(&form), FForm(form), FContext(context), FCommandImport(services.CommandImport)
{
    // Without CommandImport the five import actions are never connected; the exports and duplicate
    // searches are connected either way.
    if (FCommandImport)
        for (QAction* action : {FForm.ActionImportXML, FForm.ActionImport, FForm.ActionImportM3U,
                                FForm.ActionImportFile, FForm.ActionImportFTP})
            FForm.ConnectAction(action, [this, action] { ImportNodeXMLClick(action); });
    ExportAction(FForm.ActionExportXML, *FForm.Views->CatalogueModel());
    ExportAction(FForm.ActionExportBasketXML, *FForm.Views->BucketModel());
    using Kind = CatalogueSearchRequest::Kind;
    FForm.ConnectAction(FForm.actDiplicateGUIDSearch, [this] { RunDuplicateSearch(Kind::DuplicatesByGUID); });
    FForm.ConnectAction(FForm.actDiplicateTitleSearch, [this] { RunDuplicateSearch(Kind::DuplicatesByAuthorTitle); });
    FForm.ConnectAction(FForm.actDiplicateSizeSearch, [this] { RunDuplicateSearch(Kind::DuplicatesBySize); });
    // Connecting enabled the exports: from now on the trees' contents do.
    FForm.Bucket()->UpdateBucketSummary();
}

ImportActions::~ImportActions() = default;

void ImportActions::ExportAction(QAction* action, const BookTreeModel& tree)
{
    // The tree is captured by reference, so the model must outlive the connection. The command
    // follows whenever ExportTreeToQueue returns, even after a cancelled file dialog; if it
    // throws, nothing is sent.
    FForm.ConnectAction(action, [this, action, &tree] {
        ExportTreeToQueue(tree);
        ImportNodeXMLClick(action);
    });
}

void ImportActions::ImportNodeXMLClick(const QObject* sender)
{
    // A null sender or an unknown name still calls CommandImport, with ImportCommand::None.
    if (FCommandImport)
        FCommandImport(sender ? ImportCommandOfAction(sender->objectName()) : ImportCommand::None);
}

void ImportActions::RunDuplicateSearch(CatalogueSearchRequest::Kind kind)
{
    FForm.Views->RunCatalogueSearch(CatalogueSearchRequest::Duplicates(kind));
}

TFormProgress& ImportActions::ProgressWindow()
{
    // Built on first use as the form's child, so Qt frees it with the form; later exports reuse
    // it.
    if (!FProgress) {
        FProgress = new TFormProgress(&FForm);
        // The librarian waits for the export or cancels it; the questions of
        // the queue writer open above this window.
        FProgress->setWindowModality(Qt::ApplicationModal);
        FForm.AddLocalizedWindow(FProgress);
    }
    return *FProgress;
}

void ImportActions::ExportTreeToQueue(const BookTreeModel& tree)
{
    const QString listFileName = AskExportFileName(FContext.Prompts());
    if (listFileName.isEmpty())
        return;

    // The worker gets copies: the trees may change meanwhile.
    std::vector<TBookNode> nodes;
    nodes.reserve(size_t(tree.Count()));
    for (int row = 0; row < tree.Count(); ++row)
        nodes.push_back(tree.NodeAt(row));
    const Options& settings = FContext.Settings();
    const QString defaultStorage = settings.Values().DefaultLibPath;
    ExportOptions options;
    options.PlayListFileExt = settings.Values().PlayListFileExt;
    options.Storages = settings.Storages();
    const QString queuePath = IncludeTrailingPathDelimiter(GetImportFolder()) + ImportDatabaseFileName;

    // Shared by the worker and the GUI-thread timer, so it lives until whichever of them lets go
    // last.
    const auto progress = std::make_shared<ExportProgress>();
    ProgramContext* context = &FContext;
    // Captures by value, so the worker holds its own copies of the nodes, names and options; the
    // context is the one object reached by pointer. The result is false when the build was
    // cancelled or QueueXmlExport returned false.
    TAsyncExecuter run([=]() -> QVariant {
        const std::optional<BookRecordset> books = BuildExportDataSet(nodes, defaultStorage, progress.get());
        return books && QueueXmlExport(*context, listFileName, queuePath, *books, options);
    });

    std::exception_ptr error;
    {
        const BusyWindow busy(FForm);
        TFormProgress& window = ProgressWindow();
        window.show();
        QTimer refresh;
        // Runs in the GUI thread every ProgressRefreshMs and once straight away: it forwards the
        // window's Cancel to the worker and names the book being read. With 3 of 8 books done the
        // label shows book index 3 and the bar 300 / 8 = 37; the 64-bit product cannot overflow.
        const auto show = [&] {
            if (window.Cancelled)
                progress->Cancelled = true;
            const int done = progress->Done;
            // An empty tree goes straight to the writer stage, and this test keeps the division
            // below from ever seeing zero.
            if (done < int(nodes.size())) {
                const TBookNode& node = nodes[size_t(done)];
                window.BooksLabel->setText(node.Author + QStringLiteral(" - ") + node.Title);
                window.BooksProgress->setValue(int(qint64(done) * 100 / qint64(nodes.size())));
                return;
            }
            // The writer checks the books' files and writes the queue: it
            // cannot be stopped half-way.
            window.BooksProgress->setValue(100);
            window.FilesLabel->setText(QFileInfo(listFileName).fileName());
            // A 0..0 range turns the bar into an indefinite busy indicator while the queue is
            // written.
            window.FilesProgress->setRange(0, 0);
            window.bnCancel->setEnabled(false);
        };
        QObject::connect(&refresh, &QTimer::timeout, &window, show);
        refresh.start(ProgressRefreshMs);
        show();
        // An error thrown in the worker is kept and rethrown only after the window is hidden and
        // the busy state restored.
        run.WaitWithMessageLoop([&error](const std::exception_ptr& e) { error = e; }, 0);
        refresh.stop();
        // The reused window needs its normal range back for the next export.
        window.FilesProgress->setRange(0, 100);
        window.HideProgress();
    }
    FForm.activateWindow();
    if (error)
        std::rethrow_exception(error);
}
