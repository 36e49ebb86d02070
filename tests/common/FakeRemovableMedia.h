#pragma once
// Removable media for tests of code above the media service (card choice,
// slot table, recorder): cards are set directly, nothing touches the machine.

#include "shared/base/Exceptions.h"
#include "shared/devices/RemovableMedia.h"

#include <QHash>
#include <QSet>

class FakeRemovableMedia : public IRemovableMedia
{
public:
    QList<TRemovableCard> cards;
    QSet<QString> readOnlyPaths;
    QSet<QString> existingPorts;
    QHash<QString, TVolumeSpace> spaces; // by mount path; missing: statvfs of the path
    QStringList mountRequests;

    QList<TRemovableCard> ListRemovableDrives() override { return cards; }

    QString EnsureMounted(const TRemovableCard& card) override
    {
        mountRequests << card.Volume;
        for (const TRemovableCard& c : cards) {
            if (c.DiskName == card.DiskName && c.MediumPresent && !c.MountPath.isEmpty())
                return c.MountPath;
        }
        throw EExtraInfoException(QStringLiteral("Mount"), QStringLiteral("cannot mount ") + card.Volume);
    }

    bool IsReadOnly(const QString& mountPath) override { return readOnlyPaths.contains(mountPath); }

    TVolumeSpace GetVolumeSpace(const QString& mountPath) override
    {
        if (spaces.contains(mountPath))
            return spaces.value(mountPath);
        return QueryVolumeSpace(mountPath);
    }

    bool PortExists(const QString& identifier) override { return existingPorts.contains(identifier); }

    // A card (or an empty slot when mountPath is empty and present is false).
    TRemovableCard& Add(const QString& disk, const QString& portId, const QString& mountPath, bool present = true)
    {
        TRemovableCard c;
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
