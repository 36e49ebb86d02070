/*
 * Lists numbered slots with their reader-port state and lets the user assign or clear the selected
 * one. FillSlotList rebuilds FLines from FSlots after every change, and the action methods turn
 * the zero-based FItemIndex into a one-based slot number. Assigning asks the user to insert a
 * card. It then needs exactly one reader with a medium in it, whose port no slot holds yet.
 */
#include "shared/UsbSlotPage.h"

#include "shared/LocalizedTexts.h"
#include "shared/Prompts.h"
#include "shared/SimpleFormat.h"

namespace
{

// Looks up key in the language texts and fills its placeholders from args, in order; placeholders
// without an argument stay as they are.
QString Text(const QString& key, const QStringList& args = {})
{
    return FormatPlaceholders(LocalizedText(key), args);
}

} // namespace

TUsbSlotPage::TUsbSlotPage(const TUsbSlots& slots, bool useMultiUsb, IRemovableMedia& media)
    : FSlots(slots), FUseMultiUsb(useMultiUsb), FMedia(media)
{
    FillSlotList();
}

QString TUsbSlotPage::SlotListAccessibleName()
{
    return LocalizedText(QStringLiteral("RecordSlotsAccText"));
}

void TUsbSlotPage::FillSlotList()
{
    FLines.clear();
    // Slots count from 1, so row i shows slot i+1; a slot count of 0 leaves the list empty.
    for (int n = 1; n <= FSlots.GetSlotCount(); ++n) {
        TSlotLine line;
        line.Assigned = FSlots.IsSlotAssigned(n);
        // Availability is asked only for assigned slots, so IsSlotAvailable is never called for an
        // unassigned one.
        line.Available = line.Assigned && FSlots.IsSlotAvailable(n, FMedia);
        const QString number = QString::number(n);
        if (!line.Assigned)
            line.Text = Text(QStringLiteral("SlotNotAppointed"), {number});
        else if (line.Available)
            line.Text = Text(QStringLiteral("SlotAppointed"), {number});
        else // kept for when the reader is plugged in again; said so, for speech too
            line.Text = Text(QStringLiteral("SlotAppointedAbsent"), {number});
        FLines.append(line);
    }
    // After every rebuild the first row is selected again, or nothing (-1) when there are no
    // slots.
    FItemIndex = FLines.isEmpty() ? -1 : 0;
}

void TUsbSlotPage::SetItemIndex(int index)
{
    // An index outside the rows (for example 5 with 3 lines) means no selection, which disables
    // both actions.
    FItemIndex = index >= 0 && index < FLines.size() ? index : -1;
}

bool TUsbSlotPage::actAssignSlotEnabled() const
{
    return FUseMultiUsb && FItemIndex >= 0;
}

bool TUsbSlotPage::actClearSlotEnabled() const
{
    // Only an assigned slot can be cleared: row 0 checks slot 1.
    return FUseMultiUsb && FItemIndex >= 0 && FSlots.IsSlotAssigned(FItemIndex + 1);
}

void TUsbSlotPage::actAssignSlotExecute()
{
    if (actAssignSlotEnabled())
        AssignSlot(FItemIndex + 1);
}

void TUsbSlotPage::actClearSlotExecute()
{
    if (!actClearSlotEnabled())
        return;
    // An empty port makes the slot unassigned; the rebuild shows the new state and moves the
    // selection back to the first row.
    FSlots.SetSlotPort(FItemIndex + 1, QString());
    FillSlotList();
}

void TUsbSlotPage::AssignSlot(int n)
{
    // The slot number fills the text's first placeholder and a line break the second.
    const QString ask =
        Text(QStringLiteral("OptionsForm.Messages.InsertDiskIntoSlot"), {QString::number(n), QStringLiteral("\n")});
    // Any answer but OK, including Cancel, leaves the slots unchanged.
    if (Prompts()->MessageDlg(ask, TMsgDlgType::mtInformation, mbOK | mbCancel, mbOK) != TModalResult::mrOk)
        return;

    // Exactly one card may be in a reader, so that there is no doubt which
    // slot the librarian used.
    std::optional<TRemovableCard> found;
    for (const TRemovableCard& card : FMedia.ListRemovableDrives()) {
        // Readers without a medium are skipped, so empty readers do not count against the limit of
        // one.
        if (!card.MediumPresent)
            continue;
        if (found) {
            ShowError(Text(QStringLiteral("OptionsForm.Messages.FoundMore1Device")));
            return;
        }
        found = card;
    }
    // A card without a port id cannot be tied to a slot, so it is treated as if none were found.
    if (!found || found->PortId.isEmpty()) {
        ShowError(Text(QStringLiteral("OptionsForm.Messages.NotFoundUSBDevices")));
        return;
    }
    // A non-zero result is the slot that already holds this port, and the error names it, even
    // when it is slot n itself; zero lets the assignment go on.
    if (const int taken = FSlots.FindSlotOfPort(found->PortId)) {
        ShowError(Text(QStringLiteral("OptionsForm.Messages.SlotAlreadyAppointed"), {QString::number(taken)}));
        return;
    }
    FSlots.SetSlotPort(n, found->PortId);
    FillSlotList();
}
