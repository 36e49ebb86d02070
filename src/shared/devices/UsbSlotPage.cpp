/*
 * Drives the slot page. FillSlotList turns the slot table into one text line per slot, and the
 * assign and clear actions change the page's own UsbSlots copy, then rebuild the lines. Assigning
 * asks the librarian to insert exactly one card, finds it through RemovableMediaService and stores
 * its port identifier in the selected slot.
 */
#include "shared/devices/UsbSlotPage.h"

#include "shared/base/Prompts.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/lang/MessageText.h"

UsbSlotPage::UsbSlotPage(const UsbSlots& slots, bool useMultiUsb, RemovableMediaService& media, PromptService& prompts,
                         const LocalizedTexts& texts)
    : FSlots(slots), FUseMultiUsb(useMultiUsb), FMedia(media), FPrompts(prompts), FTexts(texts)
{
    FillSlotList();
}

QString UsbSlotPage::SlotListAccessibleName() const
{
    return FTexts.Text(QStringLiteral("RecordSlotsAccText"));
}

void UsbSlotPage::FillSlotList()
{
    FLines.clear();
    for (int n = 1; n <= FSlots.GetSlotCount(); ++n) {
        SlotLine line;
        line.Assigned = FSlots.IsSlotAssigned(n);
        // Availability is queried only for assigned slots, so an unassigned slot causes no port
        // lookup.
        line.Available = line.Assigned && FSlots.IsSlotAvailable(n, FMedia);
        const QString number = QString::number(n);
        if (!line.Assigned)
            line.Text = MessageText(FTexts, QStringLiteral("SlotNotAppointed"), QStringLiteral("Слот %s не назначен"),
                                    {number});
        else if (line.Available)
            line.Text =
                MessageText(FTexts, QStringLiteral("SlotAppointed"), QStringLiteral("Слот %s назначен"), {number});
        else // kept for when the reader is plugged in again; said in words, for speech too
            line.Text = MessageText(FTexts, QStringLiteral("SlotAppointedAbsent"),
                                    QStringLiteral("Слот %s назначен, устройство чтения карт не подключено"), {number});
        FLines.append(line);
    }
    // Rebuilding always moves the selection to the first line, or to -1 when there are no slots.
    FItemIndex = FLines.isEmpty() ? -1 : 0;
}

void UsbSlotPage::SetItemIndex(int index)
{
    // Any index outside the list clears the selection rather than keeping a stale one.
    FItemIndex = index >= 0 && index < FLines.size() ? index : -1;
}

bool UsbSlotPage::actAssignSlotEnabled() const
{
    return FUseMultiUsb && FItemIndex >= 0;
}

bool UsbSlotPage::actClearSlotEnabled() const
{
    // List index 0 is slot 1, hence the +1. Clearing is disabled for a slot that is not assigned.
    return FUseMultiUsb && FItemIndex >= 0 && FSlots.IsSlotAssigned(FItemIndex + 1);
}

void UsbSlotPage::actAssignSlotExecute()
{
    // The enabled check is repeated, so executing while the switch is off or nothing is selected
    // does nothing.
    if (actAssignSlotEnabled())
        AssignSlot(FItemIndex + 1);
}

void UsbSlotPage::actClearSlotExecute()
{
    if (!actClearSlotEnabled())
        return;
    FSlots.SetSlotPort(FItemIndex + 1, QString());
    FillSlotList();
}

void UsbSlotPage::AssignSlot(int n)
{
    const QString ask = MessageText(FTexts, QStringLiteral("OptionsForm.Messages.InsertDiskIntoSlot"),
                                    QStringLiteral("Вставьте съемный носитель в слот %d и нажмите кнопку ОК. "
                                                   "%sВсе остальные слоты должны быть свободны."),
                                    {n, QStringLiteral("\n")});
    // Cancel, or any answer other than OK, leaves the table unchanged.
    if (FPrompts.MessageDlg(ask, TMsgDlgType::mtInformation, mbOK | mbCancel, mbOK) != TModalResult::mrOk)
        return;

    // Exactly one card may be in a reader, so that there is no doubt which
    // slot the librarian used.
    std::optional<RemovableCard> found;
    for (const RemovableCard& card : FMedia.ListRemovableDrives()) {
        if (!card.MediumPresent)
            continue;
        // The search stops at the second card that has a medium; reader slots without a card do
        // not count.
        if (found) {
            ShowError(FPrompts, MessageText(FTexts, QStringLiteral("OptionsForm.Messages.FoundMore1Device"),
                                            QStringLiteral("Обнаружено более одного съемного устройства")));
            return;
        }
        found = card;
    }
    // A card that is not on USB has an empty PortId and cannot name a slot.
    if (!found || found->PortId.isEmpty()) {
        ShowError(FPrompts, MessageText(FTexts, QStringLiteral("OptionsForm.Messages.NotFoundUSBDevices"),
                                        QStringLiteral("Не обнаружено съемных устройств USB")));
        return;
    }
    // FindSlotOfPort gives 0 when the port is in no slot. Any other number, including n itself, is
    // reported and nothing is changed.
    if (const int taken = FSlots.FindSlotOfPort(found->PortId)) {
        ShowError(FPrompts, MessageText(FTexts, QStringLiteral("OptionsForm.Messages.SlotAlreadyAppointed"),
                                        QStringLiteral("Этот слот уже назначен как cлот %d"), {taken}));
        return;
    }
    FSlots.SetSlotPort(n, found->PortId);
    FillSlotList();
}
