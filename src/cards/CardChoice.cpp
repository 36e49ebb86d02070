/*
 * Picks the card that recordings go to: either the single removable drive holding a medium, or a
 * free reader slot that the librarian fills on request. The chosen card's mount path, free bytes
 * and cluster size are stored through TakeCard. Both Init methods first clear the previous choice
 * with Reset, so a refusal partway through leaves CardDrive empty. Refusals throw through Refuse
 * with a localized text, and a Cancel answer to any question ends the choice through Abort. Slot
 * messages fall back to the built-in texts when the language file lacks their keys.
 */
#include "cards/CardChoice.h"

#include "shared/base/DelphiFormat.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Prompts.h"
#include "shared/base/SilentAbort.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/lang/MessageText.h"

namespace
{

// Built-in texts of the slot messages, for a language file without them.
const QString NoFreeSlotsText = QStringLiteral("В данный момент нет свободных слотов");
const QString TakeDiskFromSlotText = QStringLiteral("Извлеките диск из слота %d и нажмите \"ОК\"");
const QString SlotStillOccupiedText = QStringLiteral("Слот %d по прежнему занят");
const QString InsertDiskIntoSlotText = QStringLiteral("Вставьте диск в слот %d и нажмите \"ОК\".");
const QString InsertDiskOfTheReaderText = QStringLiteral("Вставьте диск читателя %s в слот %d и нажмите \"ОК\"");
const QString NotFoundDiskInSlotText = QStringLiteral("Диск в слоте %d не обнаружен.");
const QString SlotText = QStringLiteral("слот %d");

// Every refusal of the choice is thrown with the context "Init" and the given text; the function
// never returns.
[[noreturn]] void Refuse(const QString& text)
{
    throw EExtraInfoException(QStringLiteral("Init"), text);
}

} // namespace

// The three card texts have no built-in default: the language file's text
// as it stands.
void CardChoice::RefuseWith(const QString& key) const
{
    Refuse(FTexts.Text(key));
}

// Information box with OK and Cancel; anything but OK ends the choice.
void CardChoice::AskOrAbort(const QString& text) const
{
    // OK is the default button; Cancel or closing the box yields something other than mrOk and
    // leads to Abort rather than a refusal.
    if (FPrompts.MessageDlg(text, TMsgDlgType::mtInformation, mbOK | mbCancel, mbOK) != TModalResult::mrOk)
        Abort();
}

void CardChoice::Reset()
{
    // A refused choice must leave no card behind that a careless caller
    // could still write to.
    CardDrive.clear();
    FreeSpace = 0;
    ClusterSize = 0;
}

void CardChoice::UpdateFreeSpace()
{
    // Queries the volume again each time, so the value reflects files written since TakeCard;
    // CardDrive must already be set.
    FreeSpace = FMedia.GetVolumeSpace(CardDrive).FreeBytes;
}

void CardChoice::TakeCard(const QString& mountPath)
{
    // The members are assigned only after both the space query and the read-only check pass, so a
    // read-only card leaves the cleared state from Reset.
    const VolumeSpace space = FMedia.GetVolumeSpace(mountPath);
    if (FMedia.IsReadOnly(mountPath))
        RefuseWith(QStringLiteral("FlashReadOnlyText"));
    CardDrive = mountPath;
    FreeSpace = space.FreeBytes;
    ClusterSize = space.ClusterSize;
}

void CardChoice::InitFlashDrive()
{
    // Cleared first, so a refusal below leaves no card selected.
    Reset();
    std::optional<RemovableCard> found;
    // Drives without a medium, such as an empty reader, are ignored; a second drive with a medium
    // refuses at once instead of picking one, e.g. two sticks plugged in give
    // MoreThanOneFlashText.
    for (const RemovableCard& card : FMedia.ListRemovableDrives()) {
        if (!card.MediumPresent)
            continue;
        if (found)
            RefuseWith(QStringLiteral("MoreThanOneFlashText"));
        found = card;
    }
    if (!found)
        RefuseWith(QStringLiteral("FlashNotFoundText"));
    // An unmounted card is mounted through the media service, and the path it returns goes through
    // the same checks in TakeCard.
    TakeCard(found->MountPath.isEmpty() ? FMedia.EnsureMounted(*found) : found->MountPath);
}

void CardChoice::InitSlotDrive(const UsbSlots& slots, const QString& readerName, BusySlotSource& busySlots)
{
    // Takes the busy slot numbers once from the source and delegates to the list overload.
    InitSlotDrive(slots, readerName, busySlots.GetBusySlotNumbers());
}

void CardChoice::InitSlotDrive(const UsbSlots& slots, const QString& readerName, const QList<int>& busySlots)
{
    // SlotNumber 0 means "none picked yet" for the search below; real slots are numbered from 1.
    SlotNumber = 0;
    Reset();
    QList<int> freeSlots;
    // A slot is free when the media service reports it available and it is not in the busy list,
    // e.g. slots 1..4 with 2 busy and 4 unavailable give freeSlots {1, 3}.
    for (int n = 1; n <= slots.GetSlotCount(); ++n) {
        if (slots.IsSlotAvailable(n, FMedia) && !busySlots.contains(n))
            freeSlots.append(n);
    }
    if (freeSlots.isEmpty())
        Refuse(MessageText(FTexts, QStringLiteral("RecBucket.Messages.NoFreeSlots"), NoFreeSlotsText));

    // An empty free slot is preferred, so the librarian only has to insert a card.
    for (int n : freeSlots) {
        if (!slots.IsSlotDiskReady(n, FMedia)) {
            SlotNumber = n;
            break;
        }
    }
    // Every free slot holds a card: the first one is taken and the librarian is asked to empty it;
    // if it still holds a card after OK, the choice is refused.
    if (SlotNumber == 0) {
        SlotNumber = freeSlots.first();
        AskOrAbort(MessageText(FTexts, QStringLiteral("RecBucket.Messages.TakeDIskFromSlot"), TakeDiskFromSlotText,
                               {SlotNumber}));
        if (slots.IsSlotDiskReady(SlotNumber, FMedia))
            Refuse(MessageText(FTexts, QStringLiteral("RecBucket.Messages.SlotStillOccupied"), SlotStillOccupiedText,
                               {SlotNumber}));
    }

    // When a reader name is given, it goes into the prompt so the right reader's card is inserted.
    if (readerName.isEmpty())
        AskOrAbort(MessageText(FTexts, QStringLiteral("RecBucket.Messages.InsertDiskIntoSlot"), InsertDiskIntoSlotText,
                               {SlotNumber}));
    else
        AskOrAbort(MessageText(FTexts, QStringLiteral("RecBucket.Messages.InsertDiskOfTheReader"),
                               InsertDiskOfTheReaderText, {readerName, SlotNumber}));

    // Built once because both the readiness check and the mount-path check below refuse with it.
    const QString notFound = MessageText(FTexts, QStringLiteral("RecBucket.Messages.NotFoundDiskInSlot"),
                                         NotFoundDiskInSlotText, {SlotNumber});
    if (!slots.IsSlotDiskReady(SlotNumber, FMedia))
        Refuse(notFound);
    // The final caption is the window caption and the slot text joined by one space.
    const QString windowCaption =
        CaptionText.isEmpty() ? FTexts.Text(QStringLiteral("FormCartRecCaption")) : CaptionText;
    Caption = DelphiFormat(
        QStringLiteral("%s %s"),
        {windowCaption, MessageText(FTexts, QStringLiteral("RecBucket.Messages.Slot"), SlotText, {SlotNumber})});
    const QString mountPath = slots.GetSlotDrive(SlotNumber, FMedia);
    if (mountPath.isEmpty()) // taken out again since the look above
        Refuse(notFound);
    TakeCard(mountPath);
}
