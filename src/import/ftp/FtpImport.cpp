/*
 * Connects the FTP import to the main import window. The constructor fills in the missing parts of
 * the environment, moves FTP passwords into the secret store, creates FtpDownloads with hooks that
 * update the window, and points the window's OnHooks at the FTP actions. ImportFromFtp lets the
 * user pick a server, a target storage and books, queues each checked book and restarts the
 * downloads; ShowServers edits the servers and restarts them too. Stopping or deleting a task
 * first stops its download with a 30 s limit and raises a localized error when it does not end.
 * The ShowServers, ShowSelect, ShowImport and ChooseStorage callbacks replace the dialogs when
 * they are set.
 */
#include "import/ftp/FtpImport.h"

#include "import/ImportCatalogue.h"
#include "import/MainImportForm.h"
#include "import/QueueDatabase.h"
#include "import/ftp/SecretStore.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/AccessibleControls.h"

namespace
{

[[noreturn]] void RaiseDownloadNotStopped()
{
    // One error, shared by deleteTask and the window's StopFtpTask hook.
    throw LocalizedError(QStringLiteral("StopBook"), QStringLiteral("The download did not stop in time"),
                         QStringLiteral("FtpImport.Messages.DownloadNotStopped"),
                         QStringLiteral("Скачивание книги не остановилось вовремя"));
}

// How long deleting a task or ending the program waits for its download.
constexpr int DownloadStopTimeoutMs = 30000;

} // namespace

// The server's value for the column, matched without case, so "title" finds "Title"; the first
// match wins. Columns the server does not give get their default from data.
QVariant FillFtpField(const QString& column, const ServerBook& book, const QueueTaskData& data)
{
    for (const auto& [name, value] : book.Values)
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return value;
    return FillDefaultField(column, data);
}

FtpImport::FtpImport(ProgramContext& context, TMainImportForm& form, FtpImportEnvironment environment)
    : QObject(&form), FContext(context), FForm(form), FEnvironment(std::move(environment))
{
    // Each part left empty gets the program's default, so a caller sets only what it replaces.
    if (!FEnvironment.Secrets)
        FEnvironment.Secrets = MakeKeyringSecretStore();
    if (FEnvironment.QueuePath.isEmpty())
        FEnvironment.QueuePath = GetQueueDatabasePath();
    if (FEnvironment.TempImportFolder.isEmpty())
        FEnvironment.TempImportFolder = GetSettingsFolder() + QStringLiteral("TempImport/");
    try {
        // The count of passwords moved; zero logs nothing.
        if (const int moved = MoveFtpPasswordsToKeyring(FEnvironment.QueuePath, *FEnvironment.Secrets))
            FContext.WriteLog(QStringLiteral("FTP passwords moved to the keyring: %1").arg(moved));
    } catch (const std::exception& e) {
        // They stay where they were and are tried again at the next start.
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    }

    FtpDownloadsHooks hooks;
    hooks.Progress = [this](const QString& guid, qint64 total, qint64 done) {
        FForm.TaskTree().UpdateProgress(guid, total, done);
    };
    hooks.Reload = [this] {
        FForm.ReloadFtp();
        FForm.ReloadFinished();
    };
    hooks.PendingSizesChanged = [this] {
        if (FForm.OnHooks.PendingSizesChanged)
            FForm.OnHooks.PendingSizesChanged();
    };
    // FtpDownloads asks this before each start and at each progress report.
    hooks.Exiting = [this] { return FForm.Exiting(); };
    FDownloads = std::make_unique<FtpDownloads>(FContext, FEnvironment.QueuePath, *FEnvironment.Secrets,
                                                std::move(hooks), FEnvironment.Timeouts);

    FtpServersFormHooks formHooks;
    formHooks.DeleteTask = [this](const QString& guid, const QString& storage) { deleteTask(guid, storage); };
    // Captures the timeouts by value and makes a fresh downloader for the test. Connect throws
    // with the connection's error when the test fails.
    formHooks.TestConnection = [timeouts = FEnvironment.Timeouts](const TFtpServerData& server) {
        TFTPDownloader(server, timeouts).Connect();
    };
    // Both forms are children of the window and are reused for every call.
    FServersForm = new TFtpServersForm(FContext, *FEnvironment.Secrets, formHooks, &form);
    FSelectForm = new TFtpSelectForm(FContext, &form);

    form.OnHooks.ImportFtp = [this] { ImportFromFtp(); };
    form.OnHooks.FtpOptions = [this] { ShowServers(); };
    form.OnHooks.StartFtpDownloads = [this] { FDownloads->StartFtpDownloads(); };
    form.OnHooks.StopFtpDownloads = [this] { FDownloads->StopAll(DownloadStopTimeoutMs); };
    form.OnHooks.FtpDownloading = [this](const QString& guid) { return FDownloads->Running().IsBookRunning(guid); };
    // Turns a stop that did not end in time into an error for the window.
    form.OnHooks.StopFtpTask = [this](const QString& guid) {
        if (!FDownloads->StopBook(guid, DownloadStopTimeoutMs))
            RaiseDownloadNotStopped();
    };
}

FtpImport::~FtpImport()
{
    // Waits at most DownloadStopTimeoutMs; a thread still running after that is only logged.
    FDownloads->StopAll(DownloadStopTimeoutMs);
}

void FtpImport::deleteTask(const QString& guid, const QString& storageFolder)
{
    // The download is stopped before DeleteTask runs. On a timeout the error is raised and the
    // task is left untouched.
    if (!FDownloads->StopBook(guid, DownloadStopTimeoutMs))
        RaiseDownloadNotStopped();
    QueueDatabase(FEnvironment.QueuePath).DeleteTask(guid, storageFolder);
}

void FtpImport::ShowServers()
{
    FServersForm->Localize(FContext.Language());
    FServersForm->LoadFtpServers(FEnvironment.QueuePath);
    // The environment's callback replaces the modal dialog when it is set.
    if (FEnvironment.ShowServers)
        FEnvironment.ShowServers(*FServersForm);
    else
        FServersForm->exec();
    // After the dialog the FTP node is reloaded, and downloads restart so that an added or changed
    // server gets its next book started.
    FForm.ReloadFtp();
    FDownloads->StartFtpDownloads();
}

QStringList FtpImport::knownGUIDs() const
{
    QStringList guids = QueueDatabase(FEnvironment.QueuePath).GetQueueGUIDs();
    // A storage that cannot be reached fails the list: a book it holds must
    // not be offered again.
    const BookRecordset books = SelectBooksWhere(FContext.Settings().Storages(), CatalogueFilter());
    const int column = books.ColumnIndex(QStringLiteral("GUID"));
    // A result without a GUID column adds no catalogue GUIDs.
    for (int i = 0; column >= 0 && i < books.RecordCount(); ++i)
        guids.append(books.GetText(i, column));
    return guids;
}

void FtpImport::ImportFromFtp()
{
    FillServerListBox(*FSelectForm->lbxServers, FEnvironment.QueuePath);
    // Without servers, the error is shown and the servers dialog opens instead of the import.
    if (FSelectForm->lbxServers->Count() == 0) {
        ShowError(FContext.Prompts(), MessageText(FContext.Texts(), QStringLiteral("ZlvImport.Messages.Add1Server"),
                                                  QStringLiteral("Add at least one server")));
        ShowServers();
        return;
    }
    FSelectForm->ApplyTexts();
    // No server is preselected.
    FSelectForm->lbxServers->SetItemIndex(-1);
    const bool chosen =
        FEnvironment.ShowSelect ? FEnvironment.ShowSelect(*FSelectForm) : FSelectForm->exec() == QDialog::Accepted;
    if (!chosen)
        return;
    TFtpServerData server;
    if (!GetFtpServer(FEnvironment.QueuePath, *FEnvironment.Secrets, SelectedServerID(*FSelectForm->lbxServers),
                      server)) {
        ShowError(FContext.Prompts(),
                  MessageText(FContext.Texts(), QStringLiteral("ZlvImport.Messages.ServerInfoInaccessible"),
                              QStringLiteral("The information on the server is inaccessible")));
        return;
    }
    // An empty storage means the choice was cancelled.
    const QString storage = FEnvironment.ChooseStorage ? ChooseTargetStorage(FContext, FEnvironment.ChooseStorage)
                                                       : ChooseTargetStorage(FContext, &FForm);
    if (storage.isEmpty())
        return;

    FtpImportFormEnvironment environment;
    // The window calls this when it needs the list, so the queue and catalogue are read at that
    // point.
    environment.KnownGUIDs = [this] { return knownGUIDs(); };
    environment.TempImportFolder = FEnvironment.TempImportFolder;
    environment.Timeouts = FEnvironment.Timeouts;
    TfrmFtpImport window(FContext, server, environment, &FForm);
    const bool ok = FEnvironment.ShowImport ? FEnvironment.ShowImport(window) : window.exec() == QDialog::Accepted;
    if (ok) {
        // The queue logs through the program's log and reports changed pending sizes to the
        // window.
        QueueDatabase queue(
            FEnvironment.QueuePath,
            {[this](const QString& line) { FContext.WriteLog(line); }, FForm.OnHooks.PendingSizesChanged, {}});
        for (const qint32 id : window.CheckedBookIDs()) {
            const ServerBook* book = window.Catalogue().Find(id);
            // IDs that the window's catalogue no longer finds are skipped.
            if (!book)
                continue;
            QueueTaskData data;
            data.BasePath = IncludeTrailingPathDelimiter(storage);
            // Kilobytes to bytes: 1500 KB gives 1,536,000. A value that is not a number gives 0.
            data.BookSize = book->Value(QStringLiteral("Total_size_KB")).toLongLong() * 1024;
            data.FileList = QStringList();
            data.FtpServerID = server.ID;
            data.FtpBookID = id;
            queue.AddToQueue(data, {}, [book](const QString& column, ColumnKind, const QueueTaskData& d) {
                return FillFtpField(column, *book, d);
            });
        }
    }
    // Runs whether or not the window was accepted, so the queued books, old and new, start.
    FDownloads->StartFtpDownloads();
}
