#pragma once
// A fake system root for the card routines: the parts of sysfs that tell
// block devices, USB hubs and ports apart, and /proc/self/mountinfo. Built in
// a temporary folder with the kernel's own layout (real folders, symbolic
// links and attribute files), so the code under test walks it as it walks /.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class FakeSystemTree
{
public:
    FakeSystemTree();

    // The folder standing for "/".
    QString Root() const { return FDir.path(); }

    // A hub (root hub "usb1" or external hub "1-1.4") with its port count.
    // Paths are written as under the real root: "/sys/devices/...".
    void AddHub(const QString& sysPath, int ports);

    struct Disk {
        QString Name;        // "sdb"
        quint64 Sectors = 0; // 0: a reader slot without a card
        bool Removable = true;
        int Lun = 0;
        int Host = -1;    // SCSI host number; -1: a new one
        int ScsiType = 0; // 0 disk, 5 CD/DVD
    };
    // A USB mass-storage disk on the USB device usbDevice ("/sys/devices/.../1-1.4"),
    // whose parent folder is its hub; the device folder is made when missing.
    void AddUsbDisk(const QString& usbDevice, const Disk& disk);
    // A disk on the ATA bus ("/sys/devices/pci0000:00/0000:00:17.0/ata1/...").
    void AddAtaDisk(const Disk& disk);
    // Partition n of a disk ("sdb" + n), with its own size.
    void AddPartition(const QString& disk, int n, quint64 sectors = 2048);

    // Medium in or out of a reader slot.
    void SetSectors(const QString& device, quint64 sectors);
    void SetAttribute(const QString& device, const QString& name, const QString& value);

    // Mount entries of /proc/self/mountinfo.
    void Mount(const QString& device, const QString& mountPoint, const QString& options = QStringLiteral("rw"));
    void MountOther(const QString& source, const QString& mountPoint, const QString& fsType);
    void Unmount(const QString& mountPoint);

    QString DeviceNumber(const QString& device) const { return FNumbers.value(device); }

private:
    void AddBlockDevice(const QString& sysPath, const QString& name, const QString& number);
    void WriteFile(const QString& sysPath, const QByteArray& content);
    void WriteMountInfo();
    QString Real(const QString& sysPath) const { return FDir.path() + sysPath; }

    QTemporaryDir FDir;
    QHash<QString, QString> FPaths;   // device name -> sysfs path
    QHash<QString, QString> FNumbers; // device name -> "major:minor"
    QStringList FMountLines;
    int FNextMinor = 0;
    int FNextHost = 6;
    int FNextMountId = 100;
};
