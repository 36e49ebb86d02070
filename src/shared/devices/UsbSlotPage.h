#pragma once
// The slot page of the settings window without its widgets: the list of
// slots with their texts, the "use slots" switch, and the assign and clear
// actions. The page works on a copy of the settings object's slot table; the
// window's OK takes Slots() into the settings object, Cancel drops the copy.

#include "shared/devices/RemovableMedia.h"
#include "shared/devices/UsbSlots.h"

class PromptService;
class LocalizedTexts;

#include <QList>
#include <QString>

class UsbSlotPage
{
public:
    UsbSlotPage(const UsbSlots& slots, bool useMultiUsb, RemovableMediaService& media, PromptService& prompts,
                const LocalizedTexts& texts);

    struct SlotLine {
        QString Text;
        bool Assigned = false;
        bool Available = false; // assigned and its hub present now
    };

    // cbUseMultiUsb: the slot list and its actions work only when it is on.
    bool UseMultiUsb() const { return FUseMultiUsb; }
    void cbUseMultiUsbClick(bool checked) { FUseMultiUsb = checked; }
    bool SlotListEnabled() const { return FUseMultiUsb; }

    // lbxSlotBox: one line per slot; rebuilding selects the first line.
    void FillSlotList();
    const QList<SlotLine>& Lines() const { return FLines; }
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int index);
    // Screen-reader name of the list.
    QString SlotListAccessibleName() const;

    bool actAssignSlotEnabled() const;
    bool actClearSlotEnabled() const;
    // Binds the selected slot to the port of the one card that is in a
    // reader now, after asking the librarian to insert it.
    void actAssignSlotExecute();
    void actClearSlotExecute();

    // The edited table.
    const UsbSlots& Slots() const { return FSlots; }

private:
    void AssignSlot(int n);

    UsbSlots FSlots;
    bool FUseMultiUsb;
    RemovableMediaService& FMedia;
    PromptService& FPrompts;
    const LocalizedTexts& FTexts;
    QList<SlotLine> FLines;
    int FItemIndex = -1;
};
