#pragma once
// The card-reader slot table: one USB port identifier per numbered slot
// (UsbPorts.h), kept in the settings file's section [USBSlots], and the slot
// operations the card routines and the recorder use. The settings object owns
// one table; the slot page of the settings window edits a copy of it.
//
// Slots are numbered from 1. A slot is assigned when it holds an identifier.
// An identifier whose hub is not present today is kept (the reader may be
// unplugged for a while); such a slot is assigned but not available, and the
// card routines pass it by.

#include "shared/devices/RemovableMedia.h"

#include <QString>
#include <QStringList>
#include <optional>

class TCustomIniFileW;

class UsbSlots
{
public:
    static constexpr int SavedSlotCount = 4;
    // A "Count" above this is a damaged file, not a bigger reader.
    static constexpr int MaxSlotCount = 64;

    UsbSlots() = default;
    explicit UsbSlots(const QStringList& ports) : FPorts(ports) {}

    // Section [USBSlots]: "Count" (default 4) and "Slot1".."Slot" + Count.
    // Every identifier is kept as read, also one whose hub is not present
    // now; nothing is written back.
    void LoadUsbSlots(const TCustomIniFileW& ini);
    // "Count" = 4, then "Slot" + n for every entry of the table.
    void SaveUsbSlots(TCustomIniFileW& ini) const;

    int GetSlotCount() const { return int(FPorts.size()); }
    bool IsSlotAssigned(int n) const;
    // The identifier of slot n; empty when unassigned or outside the table.
    QString SlotPort(int n) const;
    // Raises "Slot number is out of bounds." for n outside 1 .. GetSlotCount.
    void SetSlotPort(int n, const QString& identifier);
    // The slot (1-based) that holds the identifier, 0 when none.
    int FindSlotOfPort(const QString& identifier) const;
    const QStringList& Ports() const { return FPorts; }

    bool operator==(const UsbSlots& other) const { return FPorts == other.FPorts; }

    // Assigned, and its hub and port are present now.
    bool IsSlotAvailable(int n, RemovableMediaService& media) const;
    // No slot holds an identifier (or there are no slots). A slot whose
    // reader is unplugged today is assigned: the settings window and the
    // wizard show it so, and its reader comes back with its binding.
    bool NoSlotAssigned() const;

    // True when the identifier names a present hub with that port.
    static bool SlotPortExists(const QString& identifier, RemovableMediaService& media);

    // The removable disk on the identifier's port: the first that holds a
    // card, else the first without one; none when nothing is on the port.
    static std::optional<RemovableCard> FindSlotCard(const QString& identifier, RemovableMediaService& media);
    // The mount path of the card on the identifier's port, mounting it when
    // nobody has; empty for an empty identifier, no disk on the port, or a
    // slot without a card. Raises EExtraInfoException when a present card
    // cannot be mounted.
    static QString FindSlotDrive(const QString& identifier, RemovableMediaService& media);
    // FindSlotDrive of slot n; raises "Slot number is out of bounds." for n
    // outside 1 .. GetSlotCount.
    QString GetSlotDrive(int n, RemovableMediaService& media) const;
    // A card is in slot n (no mounting needed to tell).
    bool IsSlotDiskReady(int n, RemovableMediaService& media) const;

private:
    void CheckSlotNumber(int n) const;

    QStringList FPorts;
};
