#pragma once
// The FTP server windows of the import program: the server list with its
// add, edit, delete and test commands (TFtpServersForm), the dialog of one
// server (TFtpServerForm) and the chooser that an import from FTP starts
// with (TFtpSelectForm).

#include "import/ftp/FtpServers.h"
#include "shared/ui/FormBase.h"

#include <functional>

class ProgramContext;
class QLabel;
class SecretStore;
class TAccTntBitBtn;
class TAccTntCheckBox;
class TAccTntEdit;
class TAccTntListBox;

// Fills a list box with the servers' names; each line carries its server's
// ID (Qt::UserRole).
void FillServerListBox(TAccTntListBox& list, const QString& queuePath);
// The ID of the selected line; 0 when none is selected.
qint32 SelectedServerID(const TAccTntListBox& list);

class TFtpServerForm : public ZlvDialog
{
    Q_OBJECT
public:
    explicit TFtpServerForm(const ProgramContext& context, QWidget* parent = nullptr);

    void SetData(const TFtpServerData& data);
    // The fields as entered (ID stays that of SetData).
    TFtpServerData Data() const;
    // The language file's "FtpServerForm..." texts; a missing key gives a blank.
    void ApplyTexts();

    void done(int result) override;

    TAccTntEdit* edtName;
    TAccTntEdit* edtHost;
    TAccTntEdit* edtUserName;
    TAccTntEdit* edtPassword;
    TAccTntEdit* edtPort;
    TAccTntEdit* edtFolder;
    TAccTntCheckBox* chbPassiveMode;
    TAccTntBitBtn* btnOk;
    TAccTntBitBtn* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const ProgramContext& FContext;
    qint32 FID = 0;
    QLabel* lblName;
    QLabel* lblHost;
    QLabel* lblUserName;
    QLabel* lblPassword;
    QLabel* lblPort;
    QLabel* lblFolder;
};

// What the server list needs of the rest of the program.
struct FtpServersFormHooks {
    // Deletes the queued task of a GUID and its target storage (stopping its
    // download first).
    std::function<void(const QString& guid, const QString& storageFolder)> DeleteTask;
    // Connects to a server and changes to its folder; throws with the
    // error. Runs off the GUI thread.
    std::function<void(const TFtpServerData& server)> TestConnection;
    // Shows a server dialog modally; true for OK.
    std::function<bool(TFtpServerForm& form)> ShowServerForm;
};

class TFtpServersForm : public ZlvDialog
{
    Q_OBJECT
public:
    TFtpServersForm(ProgramContext& context, SecretStore& secrets, FtpServersFormHooks hooks,
                    QWidget* parent = nullptr);

    // Opens the list on the queue database of QueuePath and fills it.
    void LoadFtpServers(const QString& queuePath);

    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnTestClick();

    TAccTntListBox* lbxServers;
    TAccTntBitBtn* btnAdd;
    TAccTntBitBtn* btnEdit;
    TAccTntBitBtn* btnDelete;
    TAccTntBitBtn* btnTest;
    TAccTntBitBtn* btnClose;

private:
    // The selected server, or the box "Выделите сервер" and nothing.
    qint32 selectedOrTell();
    bool readServer(qint32 id, TFtpServerData& data);
    void refill(qint32 selectID);
    void guarded(const std::function<void()>& command);

    ProgramContext& FContext;
    SecretStore& FSecrets;
    FtpServersFormHooks FHooks;
    QString FQueuePath;
};

class TFtpSelectForm : public ZlvDialog
{
    Q_OBJECT
public:
    explicit TFtpSelectForm(ProgramContext& context, QWidget* parent = nullptr);

    void ApplyTexts();
    void done(int result) override;

    TAccTntListBox* lbxServers;
    TAccTntBitBtn* btnOK;
    TAccTntBitBtn* btnCancel;
    QAction* actOK;

private:
    ProgramContext& FContext;
};
