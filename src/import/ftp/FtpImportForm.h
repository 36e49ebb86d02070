#pragma once
// TfrmFtpImport: the window of one import from an FTP server. It fetches the
// server's catalogue ("books.mdb" in the server's folder) into "TempImport/",
// reads it as untrusted input, and offers the books the library has in no
// storage and no queued task as a check list; OK queues the checked ones.

#include "import/ftp/FtpDownloader.h"
#include "import/ftp/ServerCatalogue.h"
#include "shared/ui/FormBase.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class AccProgressBar;
class ProgramContext;
class QLabel;
class QThread;
class QTimer;
class QWidget;
class TAccTntBitBtn;
class TAccTntListView;

struct FtpImportFormEnvironment {
    // The GUIDs the library has: every enabled storage's books and every
    // queued task.
    std::function<QStringList()> KnownGUIDs;
    // Where the catalogue is fetched to (created when missing).
    QString TempImportFolder;
    FtpTimeouts Timeouts;
};

class TfrmFtpImport : public ZlvDialog
{
    Q_OBJECT
public:
    enum Column { ColIcon, ColTitle, ColAuthor, ColSubject, ColSize, ColumnCount };

    TfrmFtpImport(ProgramContext& context, const TFtpServerData& server, FtpImportFormEnvironment environment,
                  QWidget* parent = nullptr);
    ~TfrmFtpImport() override;

    // The catalogue read from the server (empty before the list is shown).
    const ServerCatalogue& Catalogue() const { return FCatalogue; }
    // The server IDs of the checked books, in list order.
    QList<qint32> CheckedBookIDs() const;

    void SetAllChecked(bool checked);

    QLabel* lblWait;
    AccProgressBar* Progress;
    TAccTntListView* chbNewGUIDs;
    QWidget* BottomPanel;
    TAccTntBitBtn* btnSelectAll;
    TAccTntBitBtn* btnDeselectAll;
    TAccTntBitBtn* btnOk;
    TAccTntBitBtn* btnCancel;
    QTimer* Timer;

Q_SIGNALS:
    void CatalogueProgress(qint64 done, qint64 total);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void TimerTimer();
    // Error: what stopped the fetch, or none.
    void catalogueFetched(const QString& fileName, const std::exception_ptr& error);
    void listNewBooks(const QString& fileName);
    void stopFetch();

    ProgramContext& FContext;
    TFtpServerData FServer;
    FtpImportFormEnvironment FEnvironment;
    ServerCatalogue FCatalogue;
    struct FetchState;
    std::unique_ptr<QThread> FFetch;
    std::shared_ptr<FetchState> FState;
};
