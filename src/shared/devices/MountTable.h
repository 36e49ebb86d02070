#pragma once
// The kernel's table of mounted file systems (/proc/self/mountinfo), read
// under a root folder that tests replace with a fixture, and the test that
// stands where a drive-type test stood: may a folder be used (or created) on
// the volume that would hold it?

#include <QString>
#include <QStringList>
#include <vector>

// One line of mountinfo. Paths are decoded ("\040" is a blank again).
struct MountEntry {
    int mountId = 0;
    int parentId = 0;
    QString device;       // "major:minor"
    QString root;         // the folder of the file system seen at the mount point
    QString mountPoint;   // absolute, without trailing "/" (except "/" itself)
    QString mountOptions; // "rw,nosuid,..."
    QString fsType;       // "ext4", "vfat", "iso9660", ...
    QString source;       // "/dev/sdb1", "server:/export", ...
    QString superOptions;

    bool IsReadOnly() const;
    // A CD or DVD: an ISO 9660 file system, or any file system on an optical
    // drive (/dev/sr*, /dev/scd*, /dev/cdrom*).
    bool IsOptical() const;
};

class MountTable
{
public:
    // Parses mountinfo text; malformed lines are skipped.
    static MountTable Parse(const QString& text);

    // Reads Root + "/proc/self/mountinfo"; an empty Root reads the machine's
    // own (tests give a folder holding a fixture "proc/self/mountinfo"). A
    // table that cannot be read is empty.
    static MountTable Load(const QString& root = QString());

    const std::vector<MountEntry>& Entries() const { return FEntries; }
    bool IsEmpty() const { return FEntries.empty(); }

    // The mount that holds Path (an absolute path, compared by whole path
    // components, not resolved): the entry with the longest mount point that
    // is Path or one of its parents; among entries on the same mount point the
    // last one, which is mounted over the others. Null when none matches.
    const MountEntry* FindMountFor(const QString& path) const;

private:
    std::vector<MountEntry> FEntries;
};

// Decodes the octal escapes the kernel writes into mountinfo paths.
QString DecodeMountInfoPath(const QString& text);

// True when Path is Parent or lies below it (whole components).
bool IsPathAtOrBelow(const QString& path, const QString& parent);

// Where removable volumes and shares are mounted: below these a folder counts
// only when a volume mounted at the root or below it holds it.
const QStringList& RemovableMountRoots();

enum class FolderVolume {
    fvUsable,     // the folder exists or can be created, and nothing says its volume is missing
    fvNoPath,     // not an absolute path, or no existing parent at all
    fvNotMounted, // below a removable-media root, held by a file system mounted above that root
    fvOptical,    // on a CD or DVD
};

// The decision on Folder, given its nearest existing folder (canonical, with
// symbolic links resolved) and the rest of the path below it; pure, for tests.
FolderVolume ClassifyFolderVolume(const MountTable& table, const QString& existingFolder, const QString& restBelow);

// The test that replaces the drive-type test: finds the nearest existing
// folder of Folder on the file system, resolves it, and classifies it in the
// mount table (the machine's own when none is given).
FolderVolume TestFolderVolume(const QString& folder);
FolderVolume TestFolderVolume(const QString& folder, const MountTable& table);

// The nearest folder of Path that exists (Path itself when it does), with
// symbolic links resolved; Rest receives the part of Path below it ("" when
// Path exists). Empty when Path is not absolute.
QString NearestExistingFolder(const QString& path, QString* rest = nullptr);
