#pragma once
// Removable cards as the card routines see them: which removable disks the
// system has, whether a card is in, on which USB port, where it is mounted,
// how much room it has and whether it may be written. Mounting is the
// desktop's automounter's job; when it did not mount a card, the service asks
// UDisks2 over D-Bus to do it.
//
// Everything that touches the machine goes through RemovableMediaService, so tests
// and the windows above can use a fake.

#include "shared/base/Exceptions.h"
#include "shared/base/LogUtils.h"

#include <QDBusConnection>
#include <QList>
#include <QString>

class LocalizedTexts;

// One removable disk: a reader slot or a stick, with or without a card in it.
struct RemovableCard {
    QString DiskName;   // kernel name of the disk, "sdb"
    QString Volume;     // the block device that holds the file system, "sdb1" or "sdb"
    QString DevicePath; // "/dev/sdb1"
    QString PortId;     // USB port identifier (UsbPorts.h); empty when not on USB
    bool MediumPresent = false;
    bool WriteProtected = false; // the card's lock switch, as the kernel reports it
    QString MountPath;           // empty when not mounted
};

struct VolumeSpace {
    qint64 FreeBytes = 0;   // free for an ordinary user
    qint64 ClusterSize = 0; // allocation unit of the file system
};

// Why a quick format failed, in the kinds the record dialog words: bad
// parameters (not a removable card, no such device), the system refused or
// failed (no UDisks2, not authorized), the librarian cancelled, the card
// cannot be formatted (busy, the tool failed), anything else.
enum class FormatFailure { Params, SysError, Aborted, CannotFormat, Other };

class CardFormatError : public ZelvorError
{
public:
    CardFormatError(FormatFailure kind, const QString& reason) : ZelvorError(reason), FKind(kind) {}
    FormatFailure Kind() const noexcept { return FKind; }

private:
    FormatFailure FKind;
};

// What a quick format keeps of a card's file system.
struct VolumeIdentity {
    QString FileSystem; // "vfat", "exfat", ...
    QString Label;
};

// statvfs of a path on the volume; raises EExtraInfoException with the
// system's error text when the query fails.
VolumeSpace QueryVolumeSpace(const QString& path);
// The volume is mounted read-only (statvfs); false when the query fails.
bool IsVolumeMountedReadOnly(const QString& path);

class RemovableMediaService
{
public:
    virtual ~RemovableMediaService() = default;

    // Every removable disk, with or without a card, in the kernel's order;
    // CD/DVD drives and floppies are left out.
    virtual QList<RemovableCard> ListRemovableDrives() = 0;

    // The mount path of a card, mounting it first when nobody has. Raises
    // EExtraInfoException when the card is gone or cannot be mounted.
    virtual QString EnsureMounted(const RemovableCard& card) = 0;

    // The card at this mount path may not be written: mounted read-only, or
    // its lock switch is on.
    virtual bool IsReadOnly(const QString& mountPath) = 0;

    // Free space and cluster size of the volume at a mount path; raises
    // EExtraInfoException when they cannot be read.
    virtual VolumeSpace GetVolumeSpace(const QString& mountPath) { return QueryVolumeSpace(mountPath); }

    // The USB port of a port identifier exists now (UsbPortExists).
    virtual bool PortExists(const QString& identifier) = 0;

    // Formatting a card. Both raise CardFormatError: this base refuses them
    // as unsupported; the machine's service refuses any card that is not
    // one of ListRemovableDrives' with a medium in it.
    // The file system type and label of the card's volume.
    virtual VolumeIdentity ReadVolumeIdentity(const RemovableCard& card);
    // Unmounts the card's volume, makes a new empty file system of Keep's
    // type and label on it, mounts it again and returns the new mount path.
    virtual QString QuickFormat(const RemovableCard& card, const VolumeIdentity& keep);
};

// The service of this machine: sysfs and the mount table under a system root
// ("/" in production), and UDisks2 on the given bus (the system bus in
// production; tests give a private bus with a fake UDisks2).
class SystemRemovableMedia : public RemovableMediaService
{
public:
    SystemRemovableMedia(const LocalizedTexts& texts, const ProgramLog& log,
                         const QDBusConnection& bus = QDBusConnection::systemBus(),
                         const QString& systemRoot = QStringLiteral("/"));

    QList<RemovableCard> ListRemovableDrives() override;
    QString EnsureMounted(const RemovableCard& card) override;
    bool IsReadOnly(const QString& mountPath) override;
    bool PortExists(const QString& identifier) override;
    VolumeIdentity ReadVolumeIdentity(const RemovableCard& card) override;
    QString QuickFormat(const RemovableCard& card, const VolumeIdentity& keep) override;

    // The D-Bus object path of a block device in UDisks2.
    static QString UDisksObjectPath(const QString& blockDeviceName);

private:
    QString MountedPathOf(const QString& volume) const;

    void RequireRemovableCard(const RemovableCard& card);
    [[noreturn]] void RaiseMountFailed(const QString& device, const QString& reason) const;

    const LocalizedTexts& FTexts;
    const ProgramLog& FLog;
    QDBusConnection FBus;
    QString FRoot;
};
