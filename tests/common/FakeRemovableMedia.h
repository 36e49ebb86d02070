#pragma once
// Removable media for tests of code above the media service (card choice,
// slot table, recorder): cards are set directly, nothing touches the machine.

#include "shared/base/Exceptions.h"
#include "shared/devices/RemovableMedia.h"

#include <QHash>
#include <QSet>

class FakeRemovableMedia : public RemovableMediaService
{
public:
    QList<RemovableCard> cards;
    QSet<QString> readOnlyPaths;
    QSet<QString> existingPorts;
    QHash<QString, VolumeSpace> spaces; // by mount path; missing: statvfs of the path
    QStringList mountRequests;

    QList<RemovableCard> ListRemovableDrives() override { return cards; }

    QString EnsureMounted(const RemovableCard& card) override
    {
        mountRequests << card.Volume;
        for (const RemovableCard& c : cards) {
            if (c.DiskName == card.DiskName && c.MediumPresent && !c.MountPath.isEmpty())
                return c.MountPath;
        }
        throw EExtraInfoException(QStringLiteral("Mount"), QStringLiteral("cannot mount ") + card.Volume);
    }

    bool IsReadOnly(const QString& mountPath) override { return readOnlyPaths.contains(mountPath); }

    VolumeSpace GetVolumeSpace(const QString& mountPath) override
    {
        if (spaces.contains(mountPath))
            return spaces.value(mountPath);
        return QueryVolumeSpace(mountPath);
    }

    bool PortExists(const QString& identifier) override { return existingPorts.contains(identifier); }

    // A card (or an empty slot when mountPath is empty and present is false).
    RemovableCard& Add(const QString& disk, const QString& portId, const QString& mountPath, bool present = true)
    {
        RemovableCard c;
        c.DiskName = disk;
        c.Volume = disk + "1";
        c.DevicePath = "/dev/" + c.Volume;
        c.PortId = portId;
        c.MediumPresent = present;
        c.MountPath = mountPath;
        cards.append(c);
        if (!portId.isEmpty())
            existingPorts.insert(portId);
        return cards.last();
    }
};
