#include "cards/CardChoice.h"

#include "shared/Exceptions.h"
#include "shared/LocalizedTexts.h"
#include "shared/Prompts.h"
#include "shared/SilentAbort.h"
#include "shared/SimpleFormat.h"

namespace
{

QString Text(const QString& key, const QStringList& args = {})
{
    return FormatPlaceholders(LocalizedText(key), args);
}

[[noreturn]] void Refuse(const QString& key, const QStringList& args = {})
{
    throw EExtraInfoException(QStringLiteral("Init"), Text(key, args));
}

// Information box with OK and Cancel; anything but OK ends the choice.
void AskOrAbort(const QString& text)
{
    if (Prompts()->MessageDlg(text, TMsgDlgType::mtInformation, mbOK | mbCancel, mbOK) != TModalResult::mrOk)
        Abort();
}

} // namespace

void TCardChoice::Reset()
{
    // A refused choice must leave no card behind that a careless caller
    // could still write to.
    CardDrive.clear();
    FreeSpace = 0;
    ClusterSize = 0;
}

void TCardChoice::UpdateFreeSpace()
{
    FreeSpace = FMedia.GetVolumeSpace(CardDrive).FreeBytes;
}

void TCardChoice::TakeCard(const QString& mountPath)
{
    const TVolumeSpace space = FMedia.GetVolumeSpace(mountPath);
    if (FMedia.IsReadOnly(mountPath))
        Refuse(QStringLiteral("FlashReadOnlyText"));
    CardDrive = mountPath;
    FreeSpace = space.FreeBytes;
    ClusterSize = space.ClusterSize;
}

void TCardChoice::InitFlashDrive()
{
    Reset();
    std::optional<TRemovableCard> found;
    for (const TRemovableCard& card : FMedia.ListRemovableDrives()) {
        if (!card.MediumPresent)
            continue;
        if (found)
            Refuse(QStringLiteral("MoreThanOneFlashText"));
        found = card;
    }
    if (!found)
        Refuse(QStringLiteral("FlashNotFoundText"));
    TakeCard(found->MountPath.isEmpty() ? FMedia.EnsureMounted(*found) : found->MountPath);
}

void TCardChoice::InitSlotDrive(const TUsbSlots& slots, const QString& readerName, IBusySlotSource& busySlots)
{
    InitSlotDrive(slots, readerName, busySlots.GetBusySlotNumbers());
}

void TCardChoice::InitSlotDrive(const TUsbSlots& slots, const QString& readerName, const QList<int>& busySlots)
{
    SlotNumber = 0;
    Reset();
    QList<int> freeSlots;
    for (int n = 1; n <= slots.GetSlotCount(); ++n) {
        if (slots.IsSlotAvailable(n, FMedia) && !busySlots.contains(n))
            freeSlots.append(n);
    }
    if (freeSlots.isEmpty())
        Refuse(QStringLiteral("RecBucket.Messages.NoFreeSlots"));

    for (int n : freeSlots) {
        if (!slots.IsSlotDiskReady(n, FMedia)) {
            SlotNumber = n;
            break;
        }
    }
    if (SlotNumber == 0) {
        SlotNumber = freeSlots.first();
        const QString number = QString::number(SlotNumber);
        AskOrAbort(Text(QStringLiteral("RecBucket.Messages.TakeDIskFromSlot"), {number}));
        if (slots.IsSlotDiskReady(SlotNumber, FMedia))
            Refuse(QStringLiteral("RecBucket.Messages.SlotStillOccupied"), {number});
    }

    const QString number = QString::number(SlotNumber);
    if (readerName.isEmpty())
        AskOrAbort(Text(QStringLiteral("RecBucket.Messages.InsertDiskIntoSlot"), {number}));
    else
        AskOrAbort(Text(QStringLiteral("RecBucket.Messages.InsertDiskOfTheReader"), {readerName, number}));

    if (!slots.IsSlotDiskReady(SlotNumber, FMedia))
        Refuse(QStringLiteral("RecBucket.Messages.NotFoundDiskInSlot"), {number});
    Caption = FormatPlaceholders(QStringLiteral("%s %s"), {LocalizedText(QStringLiteral("FormCartRecCaption")),
                                                           Text(QStringLiteral("RecBucket.Messages.Slot"), {number})});
    const QString mountPath = slots.GetSlotDrive(SlotNumber, FMedia);
    if (mountPath.isEmpty()) // taken out again since the look above
        Refuse(QStringLiteral("RecBucket.Messages.NotFoundDiskInSlot"), {number});
    TakeCard(mountPath);
}
