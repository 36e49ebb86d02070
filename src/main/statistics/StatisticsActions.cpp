/*
 * Connects the main window's statistics, reader and catalogue-export commands to handlers that
 * build their database file names from the current settings and pass them on. The two statistics
 * windows are made once, as children of the main window, and reused by every command. The reader
 * commands each build a fresh ReaderFlows over the stored dialogs, so dialogs set through
 * SetReaderDialogs apply from the next command on. The catalogue export asks for a file first, and
 * only then shows the hourglass and reads the storage.
 */
#include "main/statistics/StatisticsActions.h"

#include "main/ResultMessages.h"
#include "main/ZLVMainForm.h"
#include "main/statistics/CatalogueExcelExport.h"
#include "main/statistics/StatisticsForm.h"
#include "main/statistics/UserStatisticsForm.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/ExcelExport.h"
#include "shared/catalogue/Storage.h"

#include <QAction>
#include <QCursor>

namespace
{

// The main window's cursor is the hourglass while the object lives; the
// cursor it had comes back also after an error.
class WaitCursor
{
public:
    // Records whether the widget had a cursor of its own (WA_SetCursor) before replacing it, so
    // that the destructor can tell a set cursor from an inherited one.
    explicit WaitCursor(QWidget& widget)
        : FWidget(widget), FHadCursor(widget.testAttribute(Qt::WA_SetCursor)), FCursor(widget.cursor())
    {
        FWidget.setCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        // A widget without a cursor of its own goes back to inheriting one; setting the saved
        // cursor instead would fix the inherited shape on it.
        if (FHadCursor)
            FWidget.setCursor(FCursor);
        else
            FWidget.unsetCursor();
    }
    // Not copyable: each object restores the cursor exactly once, in its own destructor.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    QWidget& FWidget;
    bool FHadCursor;
    QCursor FCursor;
};

} // namespace

StatisticsActions::StatisticsActions(TZLVMainForm& form, ProgramContext& context)
    : QObject(&form), FForm(form), FContext(context), FDialogs(std::make_unique<ReaderWindows>(context)),
      FStatisticsForm(new TStatisticsForm(context, &form)), FUserStatisticsForm(new TUserStatisticsForm(context, &form))
{
    // Registered so that both windows take the main window's language.
    form.AddLocalizedWindow(FStatisticsForm);
    form.AddLocalizedWindow(FUserStatisticsForm);
    form.ConnectAction(form.ActionShowStatistic, [this] { ActionShowStatisticExecute(); });
    form.ConnectAction(form.ActionUserStatistics, [this] { ActionUserStatisticsExecute(); });
    form.ConnectAction(form.ActionNewUser, [this] { ActionNewUserExecute(); });
    form.ConnectAction(form.ActionEditUser, [this] { ActionEditUserExecute(); });
    form.ConnectAction(form.ActionDeleteUser, [this] { ActionDeleteUserExecute(); });
    form.ConnectAction(form.ActionExportToExcel, [this] { ActionExportToExcelExecute(); });
}

StatisticsActions::~StatisticsActions() = default;

QString StatisticsActions::UsersFile() const
{
    // The settings are read on each call, so a changed folder applies to the next command; the
    // folder gets a trailing delimiter before the file name.
    return IncludeTrailingPathDelimiter(FContext.Settings().Values().UserDatabasePath) + UsersDatabaseFileName;
}

QString StatisticsActions::StatisticsFile() const
{
    return IncludeTrailingPathDelimiter(FContext.Settings().Values().StatisticDatabasePath) +
           StatisticsDatabaseFileName;
}

void StatisticsActions::ActionShowStatisticExecute()
{
    FStatisticsForm->Execute(StatisticsFile());
}

void StatisticsActions::ActionUserStatisticsExecute()
{
    TUserData reader;
    // The reader's statistics open only when a reader was picked; a cancelled choice shows
    // nothing.
    if (Readers().SelectReaderFromList(UsersFile(), reader))
        FUserStatisticsForm->Execute(StatisticsFile(), reader);
}

void StatisticsActions::ActionNewUserExecute()
{
    TUserData reader;
    Readers().AddReader(UsersFile(), QString(), reader);
}

void StatisticsActions::ActionEditUserExecute()
{
    Readers().EditReaderFromList(UsersFile());
}

void StatisticsActions::ActionDeleteUserExecute()
{
    Readers().DeleteReader(UsersFile());
}

void StatisticsActions::ActionExportToExcelExecute()
{
    QString fileName;
    // A cancelled save dialog ends here, before any database is read.
    if (!ExecuteWorkbookSaveDialog(FContext.Prompts(), fileName))
        return;
    // Restores the cursor when the method leaves, including when the read or the write throws.
    const WaitCursor hourglass(FForm);
    const CatalogueExportRows rows = ReadCatalogueForExport(
        StorageDatabasePath(FContext.Settings().Values().DefaultLibPath),
        FContext.Settings().GetFieldsSetupList(ColumnChoiceKind::ExcelExportColumns), FContext.Texts());
    // With no captions there is nothing to write: no file is made and no message is shown.
    if (rows.Captions.isEmpty())
        return;
    // Written to the one sheet name that every export uses, and announced only after the write
    // returns.
    ExportListToExcel(rows.Rows, rows.Captions, fileName, WorkbookSheetName, true);
    ShowSavedToFile(FContext, fileName);
}
