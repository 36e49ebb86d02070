#pragma once
// Unpacking archives that come from outside (a RAR of a book a librarian was
// sent, a firmware package) with libarchive, so that nothing in them can
// reach past the folder they are unpacked into: every entry is checked
// before the first byte is written, and an archive with one entry that is
// not a plain file or folder below the target is refused whole.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ArchiveOptions {
    // Bounds against an archive that would fill the disk (a few bytes that
    // claim or unpack to gigabytes). An audio book is a few hundred megabytes.
    qint64 MaxEntryBytes = qint64(4) << 30;
    qint64 MaxTotalBytes = qint64(16) << 30;
    int MaxEntries = 10000;
    // The code page of names stored without the archive's Unicode flag, as
    // iconv names it ("CP866" for a DOS packer's ZIP). Empty: such names are
    // taken as the packer left them.
    QByteArray NameCharset;
};

// Names in archives are converted by libarchive through the locale of the
// calling thread: under the C or POSIX locale (a service, a cron job, a bare
// login) a name outside ASCII cannot be converted, and the library's
// fallback for it fails. While an object of this class lives, the thread
// that made it uses a UTF-8 character type whatever the process locale is;
// every use of libarchive runs inside one. The process locale is untouched.
class ArchiveNameLocale
{
public:
    ArchiveNameLocale();
    ~ArchiveNameLocale();
    ArchiveNameLocale(const ArchiveNameLocale&) = delete;
    ArchiveNameLocale& operator=(const ArchiveNameLocale&) = delete;

private:
    void* FOwn = nullptr;      // the UTF-8 locale made here (locale_t)
    void* FPrevious = nullptr; // the thread's locale before (locale_t)
};

// Extracts every entry of Archive into Folder (created when missing) and
// returns the entries' relative paths ("/" between parts) in archive order,
// folders included. Refused, with ZelvorError naming the entry and nothing
// written: an entry whose name is absolute, holds a ".." part or a drive
// (IsSafeRelativePath), a symbolic or hard link, a device, a pipe; more
// entries or more bytes than Options allow. An entry that unpacks to more
// bytes than its header said, a file that already exists in Folder, and a
// damaged archive also throw; the files written until then stay.
QStringList ExtractArchive(const QString& archive, const QString& folder, const ArchiveOptions& options = {});

// The entries' relative paths without extracting; throws as ExtractArchive
// does for an entry it would refuse.
QStringList ListArchive(const QString& archive, const ArchiveOptions& options = {});
