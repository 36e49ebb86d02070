#pragma once
// The record dialog: the bucket's books offered for recording on the left,
// the card on the right (the books already on it and the books the librarian
// chose to record). It checks that every chosen book fits in the card's free
// space, asks before a book already issued to the reader goes on the card
// again, deletes a book from the card and orders the card. The caller chooses
// the card (InitFlashDrive, InitSlotDrive or SetCard), fills the dialog
// (AddBucketBook, FillRemovableBooks), runs exec() and after OK records
// ChosenBooks() in their order.

#include "cards/CardChoice.h"
#include "cards/Mp3FilesInfo.h"
#include "shared/ui/FormBase.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>

class CardFormatError;
class CardLayout;
class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStandardItem;
class QStatusBar;
class QToolButton;
class TAccTntListView;

// What a bucket entry carries from the caller to the recording.
struct RecBucketEntry {
    int ID = 0;
    QString BasePath;    // the storage folder
    QStringList Files;   // full paths in playing order
    bool Issued = false; // already issued to this reader
    QString PreviewFile;
    QString Caption;
    qint64 SizeOnCard = 0; // bytes, the book's folder and playlist included
    qint64 Seconds = 0;
    // The files one path per line, as the recorder takes them.
    QString FilesText() const { return Files.join(QLatin1Char('\n')); }
};
Q_DECLARE_METATYPE(RecBucketEntry)

class TRecBucketForm : public ZlvDialog
{
    Q_OBJECT
public:
    explicit TRecBucketForm(ProgramContext& context, QWidget* parent = nullptr);
    ~TRecBucketForm() override;

    // ---- the card (CardChoice's values) ----
    CardChoice& Card() { return FCard; }
    const QString& CardDrive() const { return FCard.CardDrive; }
    qint64 FreeSpace() const { return FCard.FreeSpace; }
    qint64 ClusterSize() const { return FCard.ClusterSize; }
    int SlotNumber() const { return FCard.SlotNumber; }
    // The card of a test or a caller that chose it by other means.
    void SetCard(const QString& cardDrive, qint64 freeSpace, qint64 clusterSize, int slotNumber = 0);
    void InitFlashDrive();
    // Also names the slot in the window's caption.
    void InitSlotDrive(const UsbSlots& slots, const QString& readerName, const QList<int>& busySlots);
    void UpdateFreeSpace();

    // ---- filling ----
    // Measures the book (its files in playing order) and appends it to the
    // bucket list. A book without a catalogue ID (below 1) is the folder
    // Caption. FilesText (one path per line) is taken as it is when not
    // empty. TagText sizes the book's playlist. Raises
    // EExtraInfoException("AddBucketBook", ...) when the book cannot be
    // measured; the entry is not added then.
    void AddBucketBook(int id, const QString& basePath, const QString& caption, const QString& bookFolder,
                       const QString& tagText, const QString& filesText, const QString& previewFile, bool issued);
    // Lists the books on the card (CardDrive) before the chosen ones, which
    // stay as they are.
    void FillRemovableBooks();

    // ---- reading ----
    // The books chosen for recording, in card-list order.
    QList<RecBucketEntry> ChosenBooks() const;
    // The books still in the bucket list, in its order.
    QList<RecBucketEntry> BucketBooks() const;
    // The card list's captions, in order.
    QStringList CardCaptions() const;
    // FreeSpace minus the chosen books' sizes.
    qint64 GetFreeSpaceLeft() const;
    // The status bar's bucket and card texts.
    QString BucketStatusText() const;
    QString CardStatusText() const;

    // The last measurement (AddBucketBook's).
    const TMP3FilesInfo& MP3Info() const { return FMP3Info; }

    // ---- the controls ----
    TAccTntListView* ListBucketBooks;
    TAccTntListView* ListRemovableBooks;
    QLabel* pnlBucketBooks;
    QLabel* pnlRemovableBooks;
    QSplitter* Splitter;
    QWidget* Panel;
    QStatusBar* StatusBar;
    QMenu* PopupMenu;
    QAction* AddBook;
    QAction* AddAllBooks;
    QAction* RemoveBook;
    QAction* RemoveAllBooks;
    QAction* DeleteBook;
    QAction* Rec;
    QAction* BookUp;
    QAction* BookDown;
    QAction* OrderBooks;
    QAction* CheckFlashPlayLists;
    QAction* Cancel;
    QAction* FormatFlash;
    QAction* RecFirmware;

    // The card services behind CheckFlashPlayLists, FormatFlash and
    // RecFirmware; the dialog fills them with its own, a caller may put
    // others in their place. An action stays disabled while its hook is
    // empty.
    std::function<void()> OnCheckFlashPlayLists;
    std::function<void()> OnFormatFlash;
    std::function<void()> OnRecFirmware;

    // The actions' work (each also runs from its action, with its errors
    // shown there).
    void AddBookExecute();
    void AddAllBooksExecute();
    void RemoveBookExecute();
    void RemoveAllBooksExecute();
    void DeleteBookExecute();
    void RecExecute();
    void BookUpExecute();
    void BookDownExecute();
    void OrderBooksExecute();
    // The card services (RecBucketCardTools.cpp). The check shows its report
    // in TValidateCardResultForm, or "ErrorsNotFoundText". Formatting asks
    // first, naming the card by its label and mount path, formats through
    // the removable-media service and then takes the card at its new mount
    // path; a failure is shown as "CantClearFlashText" and its kind. The
    // firmware copies the plain files of the firmware folder's "Files" to
    // the card root, replacing files of the same name.
    void CheckFlashPlayListsExecute();
    void bnFormatFlashClick();
    void bnRecFirmwareClick();
    QString FormatErrorText(const CardFormatError& error) const;
    // Every action's enabled state from the lists, their selection and the
    // focus.
    void UpdateActions();
    void UpdateBucketStatus();

    // Spoken texts of the lists and of their selected rows.
    QString ListText(const TAccTntListView* list) const;
    QString ItemText(const TAccTntListView* list, int row) const;
    // The tip of a card-list row: the tags of the book's playlist.
    QString CardBookTip(int row) const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* makeAction(const char* name, const char* shortcut, const QString& caption, void (TRecBucketForm::*work)());
    void createActions();
    void createPanes();
    void connectLists();
    void runCaught(const std::function<void()>& work);
    CardLayout Layout() const;

    // Rows.
    QList<QStandardItem*> makeRow(const QString& caption, qint64 size, qint64 seconds) const;
    void appendBucketRow(const RecBucketEntry& entry);
    void appendChosenRow(const RecBucketEntry& entry);
    RecBucketEntry entryOf(const TAccTntListView* list, int row) const;
    bool isChosen(int cardRow) const;
    int chosenCount() const;
    // Copies bucket row Row onto the card (the caller takes it out of the
    // bucket). False when the librarian declined an issued book or the book
    // does not fit (the message said so); Declined tells which.
    bool moveToCard(int row, bool& declined);
    // Gives To (unless null) the focus on its last row, then takes Rows out
    // of From.
    void focusThenRemoveRows(TAccTntListView* to, TAccTntListView* from, QList<int> rows);
    void moveBucketRow(int step);
    void selectRow(TAccTntListView* list, int row);
    void applySplitterRatio();
    void FormStore(TExRegIniFile& store, const QString& section);
    void FormRestore(TExRegIniFile& store, const QString& section);

    ProgramContext& FContext;
    CardChoice FCard;
    TMP3FilesInfo FMP3Info;
    QList<QToolButton*> FMoveButtons;
    QLabel* FStatusBucket;
    QLabel* FStatusSpacer;
    QLabel* FStatusCard;
    double FSplitterRatio = 0;
    QMetaObject::Connection FFocusWatch;
};
