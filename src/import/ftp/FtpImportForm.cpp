/*
 * Runs one import window for an FTP server. When the window first shows, a single-shot timer
 * starts a worker thread that downloads the server's catalogue into a timestamped file of the
 * temporary import folder and reports progress through the CatalogueProgress signal. The worker
 * hands its result back to the window's thread with a queued call to catalogueFetched. That call
 * either reports the error and rejects, or lists the books not yet known as a sortable check list.
 * FetchState is shared by the window and the worker: its mutex guards the cancel flag and the
 * pointer to the live downloader, so stopFetch, called from done and the destructor, can break off
 * a transfer and then join the thread.
 */
#include "import/ftp/FtpImportForm.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Prompts.h"
#include "shared/lang/AccessibilityTexts.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/ControlSizes.h"
#include "shared/ui/FormLanguage.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

namespace
{

const QString CatalogueName = QStringLiteral("books.mdb");
// Sizes sort as numbers, not as their shown text.
constexpr int SortRole = Qt::UserRole + 2;
// Set on each row's check-column item; CheckedBookIDs reads it back as the book's ID on the
// server.
constexpr int BookIDRole = Qt::UserRole + 3;

QString SizeText(qint64 kb)
{
    // "#,;;0": thousands separated by the no-break space, no decimals.
    return GroupedDigits(kb);
}

TAccTntBitBtn* makeButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = new TAccTntBitBtn(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    return button;
}

} // namespace

// Held through a shared pointer by both the window and the worker, so it outlives whichever ends
// first. Cancelled is set and never cleared. Downloader points at the worker's stack object only
// while its transfer runs.
struct TfrmFtpImport::FetchState {
    std::mutex Lock;
    TFTPDownloader* Downloader = nullptr;
    bool Cancelled = false;

    // Because the flag is set under the lock, the worker either sees it before publishing its
    // downloader and returns, or has already published it and is stopped here.
    void Cancel()
    {
        std::lock_guard lock(Lock);
        Cancelled = true;
        if (Downloader)
            Downloader->Stop();
    }
};

TfrmFtpImport::TfrmFtpImport(ProgramContext& context, const TFtpServerData& server,
                             FtpImportFormEnvironment environment, QWidget* parent)
    : ZlvDialog(context, parent), FContext(context), FServer(server), FEnvironment(std::move(environment)),
      FState(std::make_shared<FetchState>())
{
    setObjectName(QStringLiteral("frmFtpImport"));
    setWindowTitle(QStringLiteral("Импорт с FTP"));
    setModal(true);
    setMinimumSize(700, 100);

    lblWait = new QLabel(QStringLiteral("Подождите, идет получение информации с сервера"), this);
    lblWait->setObjectName(QStringLiteral("lblWait"));
    lblWait->setAlignment(Qt::AlignCenter);
    Progress = new AccProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, 100);
    lblWait->setBuddy(Progress);

    chbNewGUIDs = new TAccTntListView(this);
    chbNewGUIDs->setObjectName(QStringLiteral("chbNewGUIDs"));
    chbNewGUIDs->SetColumns({QString(), QStringLiteral("Название"), QStringLiteral("Автор"), QStringLiteral("Тематика"),
                             QStringLiteral("Размер")});
    const int widths[] = {25, 230, 230, 200, 100};
    for (int c = 0; c < ColumnCount; ++c)
        chbNewGUIDs->setColumnWidth(c, widths[c]);
    chbNewGUIDs->Items()->setSortRole(SortRole);
    chbNewGUIDs->setSortingEnabled(true);
    // Column -1 clears any sort indicator, so rows keep insertion order until the user clicks a
    // header.
    chbNewGUIDs->sortByColumn(-1, Qt::AscendingOrder);
    chbNewGUIDs->setAllColumnsShowFocus(true);
    chbNewGUIDs->SetAccessibleName(windowTitle());
    // A row speaks its book: title, author, subject and size, each after
    // its column's caption.
    chbNewGUIDs->SetOnGetListItemTextToSpeak([this](QObject*, const QModelIndex& item, QString& text) {
        const QStandardItemModel* m = chbNewGUIDs->Items();
        const int row = item.row();
        QList<SpokenColumn> columns;
        // Starts after the check column, which has no text of its own.
        for (int c = ColTitle; c < ColumnCount; ++c)
            columns.append({chbNewGUIDs->ColumnCaption(c), m->item(row, c)->text()});
        // Whether it is checked, the row's state tells.
        text = SpokenRowText({}, columns);
    });
    chbNewGUIDs->hide();

    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    // The buttons' group is a child of the window a screen reader meets: it
    // is named like every other.
    BottomPanel->setAccessibleName(QStringLiteral("Выбор книг"));
    btnSelectAll = makeButton("btnSelectAll", QStringLiteral("Выделить все"), BottomPanel);
    btnDeselectAll = makeButton("btnDeselectAll", QStringLiteral("Снять выделение"), BottomPanel);
    btnOk = makeButton("btnOk", QStringLiteral("Ok"), BottomPanel);
    btnOk->setDefault(true);
    btnCancel = makeButton("btnCancel", QStringLiteral("Отмена"), BottomPanel);
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->addWidget(btnSelectAll);
    bottom->addWidget(btnDeselectAll);
    bottom->addStretch(1);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    BottomPanel->hide();
    connect(btnSelectAll, &QPushButton::clicked, this, [this] { SetAllChecked(true); });
    connect(btnDeselectAll, &QPushButton::clicked, this, [this] { SetAllChecked(false); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblWait);
    layout->addWidget(Progress);
    layout->addWidget(chbNewGUIDs, 1);
    layout->addWidget(BottomPanel);
    setTabOrder(chbNewGUIDs, btnSelectAll);
    setTabOrder(btnSelectAll, btnDeselectAll);
    setTabOrder(btnDeselectAll, btnOk);
    setTabOrder(btnOk, btnCancel);

    // Delays the fetch by 100 ms after the show, so the wait text and the progress bar are painted
    // before the thread starts; showEvent starts it only while no fetch thread exists.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(100);
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, &TfrmFtpImport::TimerTimer);
    connect(this, &TfrmFtpImport::CatalogueProgress, this, [this](qint64 done, qint64 total) {
        // Whole percent steps, and a total of zero or less leaves the bar unchanged. Example: 512
        // of 2048 bytes gives 25. The signal is emitted on the worker, and the connection runs
        // this on the window's thread.
        if (total > 0)
            Progress->setValue(int(done * 100 / total));
    });
    FormStorage1->OnStore = [this](TExRegIniFile& store, const QString& section) {
        SaveTreeColumnWidths(store, section, chbNewGUIDs);
    };
    FormStorage1->OnRestore = [this](TExRegIniFile& store, const QString& section) {
        RestoreTreeColumnWidths(store, section, chbNewGUIDs);
    };
    // Placement and column widths stay off until listNewBooks shows the list, so the small wait
    // window is neither sized from nor saved as the list's placement.
    FormStorage1->SetActive(false);
}

TfrmFtpImport::~TfrmFtpImport()
{
    stopFetch();
}

void TfrmFtpImport::showEvent(QShowEvent* event)
{
    // Shrinks to the wait layout's height and centres vertically on the primary screen, keeping
    // the current x.
    resize(width(), 100);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(x(), screen->availableGeometry().center().y() - height() / 2);
    Localize(FContext.Language());
    ZlvDialog::showEvent(event);
    // A later show while a fetch thread exists, running or finished, does not fetch again.
    if (!FFetch)
        Timer->start();
}

void TfrmFtpImport::TimerTimer()
{
    const QString folder = FEnvironment.TempImportFolder;
    // A folder that cannot be created becomes RaiseFileError's FileSystemError and takes the same
    // path as a failed download, so the window logs it, shows it and rejects.
    if (!QDir().mkpath(folder)) {
        try {
            RaiseFileError(0, FileAction::CreateFolder, folder);
        } catch (const FileSystemError&) {
            catalogueFetched(QString(), std::current_exception());
        }
        return;
    }
    // The folder is joined without a separator, so it must end with one. The millisecond stamp
    // keeps separate fetches apart, for example <folder>1234567890123.mdb.
    const QString target = folder + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".mdb");
    // The thread gets copies and a QPointer, never a bare this, because the window can be
    // destroyed while the thread runs; self is then null.
    const std::shared_ptr<FetchState> state = FState;
    const TFtpServerData server = FServer;
    const FtpTimeouts timeouts = FEnvironment.Timeouts;
    QPointer<TfrmFtpImport> self(this);
    FFetch.reset(QThread::create([state, server, timeouts, target, self] {
        std::exception_ptr error;
        try {
            TFTPDownloader downloader(server, timeouts, [self](const TFTPDownloader& d) {
                if (self)
                    Q_EMIT self->CatalogueProgress(d.CurrentDone(), d.CurrentTotal());
            });
            {
                std::lock_guard lock(state->Lock);
                // A cancel that came before the downloader was published ends the thread without
                // connecting.
                if (state->Cancelled)
                    return;
                state->Downloader = &downloader;
            }
            // Declared after the downloader, so it is destroyed first: the shared pointer is
            // cleared before the downloader dies, and Cancel cannot reach a destroyed object.
            struct Release {
                FetchState& s;
                ~Release()
                {
                    std::lock_guard lock(s.Lock);
                    s.Downloader = nullptr;
                }
            } release{*state};
            downloader.Connect();
            downloader.Download(CatalogueName, target, false);
        } catch (const std::exception&) {
            // Worded in the window's thread, in the program's language.
            error = std::current_exception();
        }
        // Checked under the lock, so a cancel racing the end of the fetch either suppresses the
        // result or comes after it was queued. The queued lambda checks self again because the
        // window may close before it runs.
        std::lock_guard lock(state->Lock);
        if (!state->Cancelled && self)
            QMetaObject::invokeMethod(self, [self, target, error] {
                if (self)
                    self->catalogueFetched(target, error);
            });
    }));
    FFetch->start();
}

void TfrmFtpImport::catalogueFetched(const QString& fileName, const std::exception_ptr& error)
{
    // By the time this queued call runs the worker is finishing; wait joins it. On the
    // folder-error path no thread exists.
    if (FFetch)
        FFetch->wait();
    try {
        if (error)
            std::rethrow_exception(error);
        // Errors from reading the catalogue land in the same handler as download errors.
        listNewBooks(fileName);
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        ShowError(FContext.Prompts(),
                  MessageText(FContext.Texts(), QStringLiteral("FtpImportForm.Messages.ServerInfoError"),
                              QStringLiteral("Не удалось получить информацию с сервера. Ошибка: %s"),
                              {FContext.UserText(e)}));
        reject();
    }
}

void TfrmFtpImport::listNewBooks(const QString& fileName)
{
    FCatalogue = ServerCatalogue::Read(fileName);
    // Without a KnownGUIDs hook every catalogue book counts as new.
    const QList<const ServerBook*> books =
        FCatalogue.NewBooks(FEnvironment.KnownGUIDs ? FEnvironment.KnownGUIDs() : QStringList());
    if (books.isEmpty()) {
        ShowMessage(FContext.Prompts(),
                    MessageText(FContext.Texts(), QStringLiteral("FtpImportForm.Messages.NoNewBooks"),
                                QStringLiteral("Нет новых книг.")));
        reject();
        return;
    }
    QStandardItemModel* m = chbNewGUIDs->Items();
    // Sorting is off while rows are appended so each row is not re-sorted on arrival, then it is
    // turned back on with no sort column, which keeps catalogue order.
    chbNewGUIDs->setSortingEnabled(false);
    for (const ServerBook* book : books) {
        auto* check = new QStandardItem;
        check->setCheckable(true);
        check->setCheckState(Qt::Unchecked);
        check->setData(book->ID, BookIDRole);
        check->setEditable(false);
        QList<QStandardItem*> row{check};
        for (const char* column : {"Title", "Author", "Subject"}) {
            auto* item = new QStandardItem(book->String(QLatin1String(column)));
            item->setData(item->text(), SortRole);
            item->setEditable(false);
            row.append(item);
        }
        // A missing or non-numeric size becomes 0. The number goes in SortRole so, for example,
        // 900 sorts before 1 200, while the text shows grouped digits.
        const qint64 kb = book->Value(QStringLiteral("Total_size_KB")).toLongLong();
        auto* size = new QStandardItem(SizeText(kb));
        size->setData(kb, SortRole);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        size->setEditable(false);
        row.append(size);
        m->appendRow(row);
    }
    chbNewGUIDs->setSortingEnabled(true);
    chbNewGUIDs->sortByColumn(-1, Qt::AscendingOrder);
    setMinimumHeight(500);
    // Wide enough for every column of the list, still centred.
    const QMargins margins = layout()->contentsMargins();
    // At least the width the columns need plus the layout margins. Example: width 700, columns
    // 820, margins 10 and 10: wide is 840 and x moves left by 70 to stay centred.
    const int wide = qMax(width(), WidthToShowAllColumns(chbNewGUIDs) + margins.left() + margins.right());
    move(x() - (wide - width()) / 2, y());
    resize(wide, 600);
    lblWait->hide();
    Progress->hide();
    chbNewGUIDs->show();
    BottomPanel->show();
    // Only now does placement storage run, so it saves and restores the list window's size rather
    // than the wait window's.
    FormStorage1->SetActive(true);
    FormStorage1->RestorePlacement();
    chbNewGUIDs->setFocus();
    chbNewGUIDs->setCurrentIndex(m->index(0, 0));
}

QList<qint32> TfrmFtpImport::CheckedBookIDs() const
{
    QList<qint32> ids;
    // In the order the list shows them.
    for (int row = 0; row < chbNewGUIDs->model()->rowCount(); ++row) {
        // Both the check state and the book ID live on the check column's item.
        const QModelIndex index = chbNewGUIDs->model()->index(row, ColIcon);
        if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked)
            ids.append(index.data(BookIDRole).toInt());
    }
    return ids;
}

void TfrmFtpImport::SetAllChecked(bool checked)
{
    QStandardItemModel* m = chbNewGUIDs->Items();
    for (int row = 0; row < m->rowCount(); ++row)
        m->item(row, ColIcon)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Cancels before joining; otherwise wait could block until the transfer ended on its own.
void TfrmFtpImport::stopFetch()
{
    FState->Cancel();
    if (FFetch)
        FFetch->wait();
}

// Every close path passes here, including OK, Cancel and the error and no-new-books rejects, so a
// pending timer never starts a fetch after closing and a running fetch is stopped.
void TfrmFtpImport::done(int result)
{
    Timer->stop();
    stopFetch();
    ZlvDialog::done(result);
}
