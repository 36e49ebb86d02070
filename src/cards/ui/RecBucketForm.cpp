#include "cards/ui/RecBucketForm.h"

TRecBucketForm::TRecBucketForm(ProgramContext& context, QWidget* parent)
    : ZlvDialog(context, parent), FContext(context), FCard(context)
{
    setObjectName(QStringLiteral("RecBucketForm"));
}

TRecBucketForm::~TRecBucketForm() = default;

void TRecBucketForm::SetCard(const QString& cardDrive, qint64 freeSpace, qint64 clusterSize, int slotNumber)
{
    FCard.CardDrive = cardDrive;
    FCard.FreeSpace = freeSpace;
    FCard.ClusterSize = clusterSize;
    FCard.SlotNumber = slotNumber;
}

void TRecBucketForm::InitFlashDrive()
{
    FCard.InitFlashDrive();
}

void TRecBucketForm::InitSlotDrive(const UsbSlots& slots, const QString& readerName, const QList<int>& busySlots)
{
    FCard.InitSlotDrive(slots, readerName, busySlots);
}

void TRecBucketForm::UpdateFreeSpace()
{
    FCard.UpdateFreeSpace();
}

void TRecBucketForm::AddBucketBook(int, const QString&, const QString&, const QString&, const QString&, const QString&,
                                   const QString&, bool)
{
}

void TRecBucketForm::FillRemovableBooks() {}

QList<RecBucketEntry> TRecBucketForm::ChosenBooks() const
{
    return FChosen;
}

QList<RecBucketEntry> TRecBucketForm::BucketBooks() const
{
    return FBucket;
}

qint64 TRecBucketForm::GetFreeSpaceLeft() const
{
    qint64 left = FCard.FreeSpace;
    for (const RecBucketEntry& e : FChosen)
        left -= e.SizeOnCard;
    return left;
}
