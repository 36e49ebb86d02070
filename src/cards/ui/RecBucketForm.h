#pragma once
// The record dialog: the bucket's books offered for recording on the left,
// the card on the right (the books already on it and the books the librarian
// chose to record). It checks that every chosen book fits in the card's free
// space, deletes a book from the card and orders the card. The caller fills
// it (AddBucketBook, FillRemovableBooks after the card choice), runs exec()
// and reads ChosenBooks() after OK.

#include "cards/CardChoice.h"
#include "cards/Mp3FilesInfo.h"
#include "shared/ui/FormBase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QLabel;
class QSplitter;
class QStatusBar;
class QToolButton;
class TAccTntListView;
class QTreeWidgetItem;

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
    void InitSlotDrive(const UsbSlots& slots, const QString& readerName, const QList<int>& busySlots);
    void UpdateFreeSpace();

    // ---- filling ----
    // Measures the book (its files in playing order) and appends it to the
    // bucket list. FilesText (one path per line) is taken as it is when not
    // empty. TagText sizes the book's playlist. Raises
    // EExtraInfoException("AddBucketBook", ...) when the book cannot be
    // measured; the entry is not added then.
    void AddBucketBook(int id, const QString& basePath, const QString& caption, const QString& bookFolder,
                       const QString& tagText, const QString& filesText, const QString& previewFile, bool issued);
    // Lists the books on the card (CardDrive), keeping the chosen ones.
    void FillRemovableBooks();

    // ---- reading ----
    // The books chosen for recording, in card-list order.
    QList<RecBucketEntry> ChosenBooks() const;
    // The books still in the bucket list, in its order.
    QList<RecBucketEntry> BucketBooks() const;
    // FreeSpace minus the chosen books' sizes.
    qint64 GetFreeSpaceLeft() const;

    // The last measurement (AddBucketBook's).
    const TMP3FilesInfo& MP3Info() const { return FMP3Info; }

    // Card routines that later work connects; their actions stay disabled
    // while empty.
    std::function<void()> OnCheckFlashPlayLists;
    std::function<void()> OnFormatFlash;
    std::function<void()> OnRecFirmware;

private:
    ProgramContext& FContext;
    CardChoice FCard;
    TMP3FilesInfo FMP3Info;
    QList<RecBucketEntry> FBucket;
    QList<RecBucketEntry> FChosen;
};
