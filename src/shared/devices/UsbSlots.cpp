#include "shared/devices/UsbSlots.h"

#include "shared/base/Exceptions.h"
#include "shared/ini/IniFilesW.h"

#include <algorithm>

namespace
{
const QString SlotsSection = QStringLiteral("USBSlots");
} // namespace

void TUsbSlots::LoadUsbSlots(const TCustomIniFileW& ini)
{
    FPorts.clear();
    const int count = std::min(ini.ReadInteger(SlotsSection, QStringLiteral("Count"), SavedSlotCount), MaxSlotCount);
    for (int n = 1; n <= count; ++n)
        FPorts.append(ini.ReadString(SlotsSection, QStringLiteral("Slot") + QString::number(n), QString()));
}

void TUsbSlots::SaveUsbSlots(TCustomIniFileW& ini) const
{
    ini.WriteInteger(SlotsSection, QStringLiteral("Count"), SavedSlotCount);
    for (int n = 1; n <= GetSlotCount(); ++n)
        ini.WriteString(SlotsSection, QStringLiteral("Slot") + QString::number(n), FPorts.at(n - 1));
}

void TUsbSlots::CheckSlotNumber(int n) const
{
    if (n < 1 || n > GetSlotCount())
        throw EZelvorError(QStringLiteral("Slot number is out of bounds."));
}

bool TUsbSlots::IsSlotAssigned(int n) const
{
    return n >= 1 && n <= GetSlotCount() && !FPorts.at(n - 1).isEmpty();
}

QString TUsbSlots::SlotPort(int n) const
{
    return n >= 1 && n <= GetSlotCount() ? FPorts.at(n - 1) : QString();
}

void TUsbSlots::SetSlotPort(int n, const QString& identifier)
{
    CheckSlotNumber(n);
    FPorts[n - 1] = identifier;
}

int TUsbSlots::FindSlotOfPort(const QString& identifier) const
{
    if (identifier.isEmpty())
        return 0;
    return int(FPorts.indexOf(identifier)) + 1;
}

bool TUsbSlots::IsSlotAvailable(int n, IRemovableMedia& media) const
{
    return IsSlotAssigned(n) && SlotPortExists(FPorts.at(n - 1), media);
}

bool TUsbSlots::NoSlotAvailable(IRemovableMedia& media) const
{
    for (int n = 1; n <= GetSlotCount(); ++n) {
        if (IsSlotAvailable(n, media))
            return false;
    }
    return true;
}

bool TUsbSlots::SlotPortExists(const QString& identifier, IRemovableMedia& media)
{
    return !identifier.isEmpty() && media.PortExists(identifier);
}

std::optional<TRemovableCard> TUsbSlots::FindSlotCard(const QString& identifier, IRemovableMedia& media)
{
    if (identifier.isEmpty())
        return std::nullopt;
    std::optional<TRemovableCard> first;
    for (const TRemovableCard& card : media.ListRemovableDrives()) {
        if (card.PortId != identifier)
            continue;
        if (card.MediumPresent)
            return card;
        if (!first)
            first = card;
    }
    return first;
}

QString TUsbSlots::FindSlotDrive(const QString& identifier, IRemovableMedia& media)
{
    const auto card = FindSlotCard(identifier, media);
    if (!card || !card->MediumPresent)
        return {};
    return card->MountPath.isEmpty() ? media.EnsureMounted(*card) : card->MountPath;
}

QString TUsbSlots::GetSlotDrive(int n, IRemovableMedia& media) const
{
    CheckSlotNumber(n);
    return FindSlotDrive(FPorts.at(n - 1), media);
}

bool TUsbSlots::IsSlotDiskReady(int n, IRemovableMedia& media) const
{
    CheckSlotNumber(n);
    if (!IsSlotAssigned(n))
        return false;
    const auto card = FindSlotCard(FPorts.at(n - 1), media);
    return card && card->MediumPresent;
}
