/*
 * Keeps the slot table: slot n (1-based) holds the port identifier of a reader slot, empty when
 * unassigned, and is stored in the USBSlots section of an ini file. Lookups go through
 * RemovableMediaService to tell whether a slot's hub is present, which card sits on its port and
 * where that card is mounted.
 */
#include "shared/devices/UsbSlots.h"

#include "shared/base/Exceptions.h"
#include "shared/ini/IniFilesW.h"

#include <algorithm>

namespace
{
const QString SlotsSection = QStringLiteral("USBSlots");
} // namespace

void UsbSlots::LoadUsbSlots(const TCustomIniFileW& ini)
{
    FPorts.clear();
    // The count defaults to SavedSlotCount and is capped at MaxSlotCount, so a Count of 99 reads
    // only MaxSlotCount slots. Missing slot keys read as empty, unassigned slots.
    const int count = std::min(ini.ReadInteger(SlotsSection, QStringLiteral("Count"), SavedSlotCount), MaxSlotCount);
    for (int n = 1; n <= count; ++n)
        FPorts.append(ini.ReadString(SlotsSection, QStringLiteral("Slot") + QString::number(n), QString()));
}

void UsbSlots::SaveUsbSlots(TCustomIniFileW& ini) const
{
    ini.WriteInteger(SlotsSection, QStringLiteral("Count"), SavedSlotCount);
    for (int n = 1; n <= GetSlotCount(); ++n)
        ini.WriteString(SlotsSection, QStringLiteral("Slot") + QString::number(n), FPorts.at(n - 1));
}

void UsbSlots::CheckSlotNumber(int n) const
{
    // SetSlotPort and the drive lookups throw on a bad number, while IsSlotAssigned and SlotPort
    // answer false or empty.
    if (n < 1 || n > GetSlotCount())
        throw ZelvorError(QStringLiteral("Slot number is out of bounds."));
}

bool UsbSlots::IsSlotAssigned(int n) const
{
    return n >= 1 && n <= GetSlotCount() && !FPorts.at(n - 1).isEmpty();
}

QString UsbSlots::SlotPort(int n) const
{
    return n >= 1 && n <= GetSlotCount() ? FPorts.at(n - 1) : QString();
}

void UsbSlots::SetSlotPort(int n, const QString& identifier)
{
    CheckSlotNumber(n);
    FPorts[n - 1] = identifier;
}

int UsbSlots::FindSlotOfPort(const QString& identifier) const
{
    if (identifier.isEmpty())
        return 0;
    // indexOf gives -1 when the port is absent, so the result is 0 for no slot, or else the first
    // matching slot number.
    return int(FPorts.indexOf(identifier)) + 1;
}

bool UsbSlots::IsSlotAvailable(int n, RemovableMediaService& media) const
{
    return IsSlotAssigned(n) && SlotPortExists(FPorts.at(n - 1), media);
}

bool UsbSlots::NoSlotAssigned() const
{
    for (int n = 1; n <= GetSlotCount(); ++n) {
        if (IsSlotAssigned(n))
            return false;
    }
    return true;
}

bool UsbSlots::SlotPortExists(const QString& identifier, RemovableMediaService& media)
{
    return !identifier.isEmpty() && media.PortExists(identifier);
}

std::optional<RemovableCard> UsbSlots::FindSlotCard(const QString& identifier, RemovableMediaService& media)
{
    if (identifier.isEmpty())
        return std::nullopt;
    // A card with a medium on the port wins. Otherwise the first empty reader slot on that port is
    // returned, so callers can tell a present reader from none.
    std::optional<RemovableCard> first;
    for (const RemovableCard& card : media.ListRemovableDrives()) {
        if (card.PortId != identifier)
            continue;
        if (card.MediumPresent)
            return card;
        if (!first)
            first = card;
    }
    return first;
}

QString UsbSlots::FindSlotDrive(const QString& identifier, RemovableMediaService& media)
{
    const auto card = FindSlotCard(identifier, media);
    if (!card || !card->MediumPresent)
        return {};
    // The card is mounted through the service only when nobody has mounted it; EnsureMounted
    // raises when it cannot be mounted.
    return card->MountPath.isEmpty() ? media.EnsureMounted(*card) : card->MountPath;
}

QString UsbSlots::GetSlotDrive(int n, RemovableMediaService& media) const
{
    CheckSlotNumber(n);
    return FindSlotDrive(FPorts.at(n - 1), media);
}

bool UsbSlots::IsSlotDiskReady(int n, RemovableMediaService& media) const
{
    CheckSlotNumber(n);
    if (!IsSlotAssigned(n))
        return false;
    // This checks for a card without mounting it, unlike GetSlotDrive.
    const auto card = FindSlotCard(FPorts.at(n - 1), media);
    return card && card->MediumPresent;
}
