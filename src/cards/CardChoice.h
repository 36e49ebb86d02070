#pragma once
// Chooses the card a bucket is recorded on: the one removable card when a
// single card is used, or a free card-reader slot into which the librarian
// puts the reader's card. Leaves the card's mount path, free space and
// cluster size (and the slot) for the card routines. Every refusal raises
// EExtraInfoException("Init", text for the librarian); the librarian's
// Cancel raises EAbort (SilentAbort.h). Questions go through the prompt
// service.

#include "cards/BusySlotSource.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Prompts.h"
#include "shared/devices/RemovableMedia.h"
#include "shared/devices/UsbSlots.h"

#include <QList>
#include <QString>

class CardChoice
{
public:
    CardChoice(RemovableMediaService& media, PromptService& prompts, const LocalizedTexts& texts)
        : FMedia(media), FPrompts(prompts), FTexts(texts)
    {
    }
    explicit CardChoice(ProgramContext& context)
        : CardChoice(context.RemovableMedia(), context.Prompts(), context.Texts())
    {
    }

    QString CardDrive;    // mount path of the card; empty until a card is chosen
    qint64 FreeSpace = 0; // bytes free for an ordinary user
    qint64 ClusterSize = 0;
    int SlotNumber = 0; // chosen slot (1-based) after InitSlotDrive
    QString Caption;    // the record window's caption naming the slot, after InitSlotDrive
    // The record window's own caption text (language key "FormCartRecCaption",
    // which the window's localization keeps); the key's text in the block of
    // localized texts when left empty.
    QString CaptionText;

    // The one removable card that holds a medium, mounted if need be.
    // SlotNumber stays as it is.
    void InitFlashDrive();

    // No slot is assigned (as the slot table of the settings window shows
    // it: a slot whose reader is unplugged is assigned). The main window then
    // asks for the slot assignment.
    bool SlotsNotAssigned(const UsbSlots& slots) const { return slots.NoSlotAssigned(); }

    // The first free slot (assigned, reader present, not busy in the
    // recorder), preferring one without a card; asks the librarian to take a
    // card out when every free slot holds one, then to insert the reader's
    // card (ReaderName empty for the default reader).
    void InitSlotDrive(const UsbSlots& slots, const QString& readerName, const QList<int>& busySlots);
    void InitSlotDrive(const UsbSlots& slots, const QString& readerName, BusySlotSource& busySlots);

    // FreeSpace of the current card; raises EExtraInfoException when the
    // volume cannot be queried.
    void UpdateFreeSpace();
    bool IsVolumeReadOnly(const QString& drive) { return FMedia.IsReadOnly(drive); }

private:
    void TakeCard(const QString& mountPath);
    void Reset();

    [[noreturn]] void RefuseWith(const QString& key) const;
    void AskOrAbort(const QString& text) const;

    RemovableMediaService& FMedia;
    PromptService& FPrompts;
    const LocalizedTexts& FTexts;
};
