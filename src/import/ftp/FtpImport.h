#pragma once
// The FTP part of the import program, plugged into its main window: the
// server list behind bnFtpOptions, the import from a server behind
// bnImportFTP and the bus command, and the downloads that start with a run,
// after queuing, deleting or reordering and after each finished download,
// and stop when the program ends. A child of the window, made once the
// engine exists. It owns the keyring store of the servers' passwords.

#include "import/ftp/FtpDownloads.h"
#include "import/ftp/FtpImportForm.h"
#include "import/ftp/FtpServerForms.h"
#include "import/sources/TargetStorage.h"

#include <QObject>
#include <QPointer>

#include <memory>

class ProgramContext;
class SecretStore;
class TMainImportForm;
struct QueueTaskData;
struct ServerBook;

struct FtpImportEnvironment {
    std::shared_ptr<SecretStore> Secrets; // empty: the desktop keyring
    QString QueuePath;                    // empty: this computer's queue database
    QString TempImportFolder;             // empty: the settings folder's "TempImport/"
    SelectLibPathDialog ChooseStorage;    // empty: TfrmSelectLibPath
    // How the dialogs are shown; empty: modally. Tests answer in place of
    // the librarian.
    std::function<bool(TFtpSelectForm&)> ShowSelect;
    std::function<bool(TfrmFtpImport&)> ShowImport;
    std::function<void(TFtpServersForm&)> ShowServers;
    FtpTimeouts Timeouts;
};

// The value of a catalogue column of a queued FTP book: the server's row
// where it has the column, else the default.
QVariant FillFtpField(const QString& column, const ServerBook& book, const QueueTaskData& data);

class FtpImport : public QObject
{
    Q_OBJECT
public:
    FtpImport(ProgramContext& context, TMainImportForm& form, FtpImportEnvironment environment = {});
    ~FtpImport() override;

    // The FTP source: choose a server and a target storage, pick the new
    // books of the server's catalogue, queue them and start the downloads.
    void ImportFromFtp();
    // The server list window, modal.
    void ShowServers();

    FtpDownloads& Downloads() { return *FDownloads; }
    TFtpServersForm* ServersForm() const { return FServersForm; }
    TFtpSelectForm* SelectForm() const { return FSelectForm; }

private:
    QStringList knownGUIDs() const;
    void deleteTask(const QString& guid, const QString& storageFolder);

    ProgramContext& FContext;
    TMainImportForm& FForm;
    FtpImportEnvironment FEnvironment;
    std::unique_ptr<FtpDownloads> FDownloads;
    QPointer<TFtpServersForm> FServersForm;
    QPointer<TFtpSelectForm> FSelectForm;
};
