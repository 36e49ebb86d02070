/*
 * Implements Windows-style file routines on Linux through POSIX calls. FindFirstW, ListFilesW, the
 * removals, DelTreeW and the size lookups first pass their path through Normalized, which turns
 * playlist "\" separators into "/". FindFirstW reads a whole folder at once, keeps the matching
 * entries that Describe could describe in a FindState, and hands out the first; FindNextW walks
 * that state and FindCloseW drops it. ListFileNamesW and ListFilesW are loops over that pair.
 * DelTreeW checks IsProtectedFromDelTree before DelTreeStep empties folders depth first and
 * removes them.
 */
#include "shared/base/WideFileUtils.h"

#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/LogUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

// The result of one FindFirstW call, captured up front, so changes to the folder afterwards do not
// change what FindNextW returns; next is the index of the entry it hands out next.
struct FindState {
    std::vector<TSearchRecW> entries; // what is still to come, Name/Attr/Size/Time filled
    size_t next = 0;
};

namespace
{

// "Music\Rock\01.mp3" that does not exist and has no "/" becomes "Music/Rock/01.mp3".
QString Normalized(const QString& path)
{
    if (!path.contains(QLatin1Char('\\')))
        return path;
    // "\" is a Windows separator in playlist lines and masks, but Linux
    // allows it in a name: a path, or the folder of a mask, that exists as
    // written keeps it.
    if (QFileInfo::exists(path))
        return path;
    // A cut at index 0 ("/x\y") leaves the folder empty, so the whole path is converted.
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    QString folder = cut > 0 ? path.left(cut + 1) : QString();
    QString rest = path.mid(folder.size());
    // An existing folder keeps its "\" as part of a Linux name, and only the name after it is
    // converted: with "/mnt/card/" a folder, "/mnt/card/a\b.mp3" becomes "/mnt/card/a/b.mp3".
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder + rest;
}

QByteArray Encoded(const QString& path)
{
    // An empty folder, as ExtractFilePathW gives for a bare mask, means the current folder.
    return NativePath(path.isEmpty() ? QStringLiteral(".") : path);
}

bool LStat(const QString& path, struct stat& st)
{
    // lstat, so a symbolic link is looked at itself and not its target.
    return ::lstat(Encoded(path).constData(), &st) == 0;
}

bool IsRealDir(const QString& path)
{
    struct stat st;
    return LStat(path, st) && S_ISDIR(st.st_mode);
}

bool IsVfat(const QString& folder)
{
    struct statfs fs;
    // Only on vfat is it worth asking FatAttributes for the hidden and system bits.
    return ::statfs(Encoded(folder).constData(), &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC;
}

quint32 DosDateTime(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    // Seven bits of year from 1980 reach 2107; dates outside that range pack as 0.
    if (!d.isValid() || d.year() < 1980 || d.year() > 2107)
        return 0;
    // Seconds are stored halved. For 2024-03-15 13:45:30 the fields are 44, 3, 15, 13, 45 and 15.
    return quint32(d.year() - 1980) << 25 | quint32(d.month()) << 21 | quint32(d.day()) << 16 |
           quint32(t.hour()) << 11 | quint32(t.minute()) << 5 | quint32(t.second() / 2);
}

// Attributes, size and time of one entry; false when it vanished meanwhile.
bool Describe(const QString& folder, const QString& name, bool onVfat, TSearchRecW& rec)
{
    const QString full = folder + name;
    struct stat lst;
    if (!LStat(full, lst))
        return false;
    // Stays the link's own data unless stat can follow it.
    struct stat st = lst;
    int attr = 0;
    if (S_ISLNK(lst.st_mode)) {
        attr |= faSymLink;
        if (::stat(Encoded(full).constData(), &st) != 0)
            st = lst; // a dangling link: described as itself
    }
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    else
        attr |= faArchive;
    // Only the owner's write bit decides read-only.
    if (!(st.st_mode & S_IWUSR))
        attr |= faReadOnly;
    if (name.startsWith(QLatin1Char('.')))
        attr |= faHidden;
    if (onVfat) {
        // FatAttributes gives -1 on failure, so fat > 0 skips that; only the FAT hidden and system
        // bits are added.
        const int fat = FatAttributes(full);
        if (fat > 0)
            attr |= fat & (faHidden | faSysFile);
    }
    rec.Name = name;
    rec.Attr = attr;
    rec.Size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    // The modification time in local time, packed by DosDateTime.
    rec.Time = DosDateTime(QDateTime::fromSecsSinceEpoch(qint64(st.st_mtime)));
    return true;
}

void TakeNext(TSearchRecW& rec)
{
    // Callers make sure next is below entries.size(): FindFirstW only calls this on a non-empty
    // list, and FindNextW checks first.
    const TSearchRecW& e = rec.FindHandle->entries[rec.FindHandle->next++];
    rec.Name = e.Name;
    rec.Attr = e.Attr;
    rec.Size = e.Size;
    rec.Time = e.Time;
}

// Iterative wildcard match with one backtrack point: linear enough for any
// mask a playlist can hold, with no recursion to blow the stack.
bool WildcardMatch(const QString& mask, QStringView s, Qt::CaseSensitivity cs)
{
    // Tested before the empty check, so "*" alone also matches an empty text.
    if (mask == QLatin1String("*"))
        return true;
    if (s.isEmpty())
        return false;
    auto same = [cs](QChar a, QChar b) {
        return cs == Qt::CaseSensitive ? a == b : a.toCaseFolded() == b.toCaseFolded();
    };
    // starM is the last "*" seen and starI the text position it now starts at; a mismatch retries
    // with that star taking one more character. "a*c" against "abxc": the star swallows "b", then
    // "bx", then "c" matches.
    qsizetype m = 0, i = 0, starM = -1, starI = 0;
    while (i < s.size()) {
        if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starM = m++;
            starI = i;
        } else if (m < mask.size() && (mask[m] == QLatin1Char('?') || same(mask[m], s[i]))) {
            ++m;
            ++i;
        } else if (starM >= 0) {
            m = starM + 1;
            i = ++starI;
        } else {
            return false;
        }
    }
    // Stars left at the end of the mask match nothing, so "abc*" still matches "abc".
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

QStringView From(const QString& s, int startIndex)
{
    // startIndex is 1-based: 3 on "abcdef" gives "cdef"; 0 or less gives the whole text, anything
    // past the end an empty one.
    const qsizetype from = std::clamp<qsizetype>(qsizetype(startIndex) - 1, 0, s.size());
    return QStringView(s).mid(from);
}

QString JoinName(const QString& folder, const QString& name)
{
    // "" + "x" gives "x", "a/" + "x" gives "a/x", "a" + "x" gives "a/x".
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

int FindFirstW(const QString& path, int attr, TSearchRecW& rec)
{
    FindCloseW(rec);
    const QString p = Normalized(path);
    const QString folder = ExtractFilePathW(p);
    const QString mask = ExtractFileNameW(p);
    // Only the listed bits can exclude: attr 0 skips hidden, system, volume and directory entries
    // (30); faAnyFile (63) skips none.
    rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);

    // A missing folder is reported before an empty mask, so "nofolder/" is path-not-found.
    if (!QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).isDir())
        return FindErrorPathNotFound;
    if (mask.isEmpty())
        return FindErrorFileNotFound;
    QStringList names;
    int error = 0;
    // Only a missing folder or a non-folder counts as path-not-found; any other read error is
    // access denied.
    if (!ReadFolderNames(folder, names, &error))
        return error == ENOENT || error == ENOTDIR ? FindErrorPathNotFound : FindErrorAccessDenied;

    const bool onVfat = IsVfat(folder);
    auto state = std::make_shared<FindState>();
    bool anyMatch = false;
    for (const QString& name : names) {
        if (!FileNameMatchesMaskW(mask, name))
            continue;
        TSearchRecW entry;
        if (!Describe(folder, name, onVfat, entry))
            continue;
        // Counted before the attribute filter, so a folder whose matches are all excluded answers
        // no-more-files rather than file-not-found.
        anyMatch = true;
        if (entry.Attr & rec.ExcludeAttr)
            continue;
        state->entries.push_back(std::move(entry));
    }
    if (state->entries.empty())
        return anyMatch ? FindErrorNoMoreFiles : FindErrorFileNotFound;
    // The handle is set only on success; every failure above leaves it empty, as FindCloseW
    // emptied it on entry.
    rec.FindHandle = std::move(state);
    TakeNext(rec);
    return 0;
}

int FindNextW(TSearchRecW& rec)
{
    if (!rec.FindHandle)
        return FindErrorInvalidHandle;
    if (rec.FindHandle->next >= rec.FindHandle->entries.size())
        return FindErrorNoMoreFiles;
    TakeNext(rec);
    return 0;
}

void FindCloseW(TSearchRecW& rec)
{
    rec.FindHandle.reset();
}

bool RemoveFileW(const QString& path)
{
    const QString p = Normalized(path);
    // Uses lstat, so a link to a folder is not a real folder and is unlinked as a link.
    if (IsRealDir(p))
        return false;
    return ::unlink(Encoded(p).constData()) == 0;
}

bool RemoveDirW(const QString& path)
{
    return ::rmdir(Encoded(Normalized(path)).constData()) == 0;
}

QChar LastCharW(const QString& s)
{
    return s.isEmpty() ? QChar() : s.back();
}

QString ExcludeTrailingBackslashW(const QString& path)
{
    const QChar last = LastCharW(path);
    return last == QLatin1Char('/') || last == QLatin1Char('\\') ? path.chopped(1) : path;
}

int LastDelimiterW(const QString& delimiters, const QString& s)
{
    // Returns the 1-based position, so for "a/b\c.mp3" it gives 4, and ExtractFilePathW keeps
    // "a/b\" while ExtractFileNameW gives "c.mp3".
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (delimiters.contains(s[i]))
            return int(i + 1);
    return 0;
}

QString ExtractFilePathW(const QString& path)
{
    return path.left(LastDelimiterW(QStringLiteral("/\\"), path));
}

QString ExtractFileNameW(const QString& path)
{
    return path.mid(LastDelimiterW(QStringLiteral("/\\"), path));
}

bool StrMatchesW(const QString& mask, const QString& s, int startIndex)
{
    return WildcardMatch(mask, From(s, startIndex), Qt::CaseSensitive);
}

bool StrMatchesNoCaseW(const QString& mask, const QString& s, int startIndex)
{
    return WildcardMatch(mask, From(s, startIndex), Qt::CaseInsensitive);
}

bool FileNameMatchesMaskW(const QString& mask, const QString& name)
{
    if (StrMatchesNoCaseW(mask, name))
        return true;
    // "*.*" fails against "README", then its stem "*" matches; a name with a dot gets no second
    // try.
    return mask.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')) &&
           StrMatchesNoCaseW(mask.chopped(2), name);
}

bool ListFileNamesW(const QString& mask, int attr, QStringList& list)
{
    TSearchRecW rec;
    int result = FindFirstW(mask, attr, rec);
    // When FindFirstW fails it leaves no handle, so there is nothing to close here.
    if (result != 0)
        return result == FindErrorFileNotFound || result == FindErrorNoMoreFiles;
    while (result == 0) {
        list.append(rec.Name);
        result = FindNextW(rec);
    }
    FindCloseW(rec);
    return result == FindErrorNoMoreFiles;
}

bool ListFilesW(const QString& mask, int attr, QStringList& list, const ListFilesCallback& callback,
                const QString& subfolderMask, int options, int attrRule)
{
    const QString p = Normalized(mask);
    const QString nameMask = ExtractFileNameW(p);
    QStringList folders{ExtractFilePathW(p)};
    // For equal and subset rules the search itself drops entries carrying hidden, system, volume
    // or directory bits that attr lacks; the other rules search with faAnyFile and filter below.
    const int findAttr = attrRule == arEqual || attrRule == arSubset ? attr : faAnyFile;

    if (options & lfRecursive) {
        for (qsizetype i = 0; i < folders.size(); ++i) { // breadth first: the list grows as we walk it
            TSearchRecW rec;
            // Searching with faDirectory skips hidden and system folders; links to folders are
            // found but not added, so a link loop is never walked.
            for (int r = FindFirstW(folders[i] + QLatin1Char('*'), faDirectory, rec); r == 0; r = FindNextW(rec))
                if ((rec.Attr & faDirectory) && !(rec.Attr & faSymLink))
                    folders.append(folders[i] + rec.Name + QLatin1Char('/'));
        }
    }

    for (const QString& folder : std::as_const(folders)) {
        // Compared against the folder path with its trailing "/", which for the start folder may
        // be empty.
        if ((options & lfSubfolderMask) && !StrMatchesNoCaseW(subfolderMask, folder))
            continue;
        TSearchRecW rec;
        for (int r = FindFirstW(folder + nameMask, findAttr, rec); r == 0; r = FindNextW(rec)) {
            bool pass = false;
            switch (attrRule) {
            case arAny:
                pass = true;
                break;
            case arEqual:
                pass = rec.Attr == attr;
                break;
            case arContainsAll:
                pass = (rec.Attr & attr) == attr;
                break;
            case arSubset:
                pass = (attr & rec.Attr) == rec.Attr;
                break;
            case arCallback:
                // Without a callback nothing passes under this rule.
                pass = callback && callback(attr, rec);
                break;
            default:
                break;
            }
            if (pass)
                list.append((options & lfFullNames) ? folder + rec.Name : rec.Name);
        }
    }
    return true;
}

bool IsProtectedFromDelTree(const QString& path)
{
    const QFileInfo info(Normalized(path));
    // Both the cleaned absolute path and the link-resolved path are checked, so "/home/u/.." or a
    // link to "/" is caught.
    QStringList candidates{QDir::cleanPath(info.absoluteFilePath())};
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        candidates.append(canonical);

    QStringList homes{QDir::homePath()};
    // The account's own home too, in case HOME was changed; getpwuid_r, as
    // DelTreeW runs on worker threads.
    passwd pwd{};
    passwd* pw = nullptr;
    char buf[4096];
    // The reentrant call, as DelTreeW may run on several threads.
    if (::getpwuid_r(::getuid(), &pwd, buf, sizeof buf, &pw) == 0 && pw && pw->pw_dir)
        homes.append(PathFromNative(pw->pw_dir));
    // Iterates over a copy, because the loop appends to homes.
    for (const QString& home : QStringList(homes)) {
        const QString canonicalHome = QFileInfo(home).canonicalFilePath();
        if (!canonicalHome.isEmpty())
            homes.append(canonicalHome);
    }

    for (const QString& c : std::as_const(candidates)) {
        if (c == QLatin1String("/"))
            return true;
        for (const QString& h : std::as_const(homes)) {
            const QString home = QDir::cleanPath(h);
            // Protected when the candidate is the home folder or above it: "/home" guards
            // "/home/u", but "/home/u/Music" is not above "/home/u".
            if (!home.isEmpty() && (home == c || home.startsWith(c + QLatin1Char('/'))))
                return true;
        }
    }
    return false;
}

namespace
{

bool DelTreeStep(const QString& folder, bool stopOnFailure, const DelTreeCallback& fileCallback)
{
    struct stat st;
    if (!LStat(folder, st))
        return false;
    if (S_ISLNK(st.st_mode))
        return ::unlink(Encoded(folder).constData()) == 0; // the link goes, never what it points to
    if (!S_ISDIR(st.st_mode))
        return false;
    // A folder's own write and search rights decide over deleting what is in
    // it; a read-only folder is emptied like any other.
    const mode_t needed = S_IRWXU;
    // Without the owner's read, write and search rights the folder could not be listed or emptied.
    if ((st.st_mode & needed) != needed)
        ::chmod(Encoded(folder).constData(), st.st_mode | needed);

    QStringList names;
    ReadFolderNames(folder, names);
    bool result = true;
    // The attributes are only needed for the callback, so vfat is only checked when there is one.
    const bool onVfat = fileCallback && IsVfat(folder);
    for (const QString& name : std::as_const(names)) {
        const QString full = folder + QLatin1Char('/') + name;
        bool ok = false;
        struct stat entry;
        // lstat again, so a link to a folder takes the file branch and only the link is unlinked.
        if (LStat(full, entry) && S_ISDIR(entry.st_mode)) {
            ok = DelTreeStep(full, stopOnFailure, fileCallback);
        } else {
            ok = true;
            if (fileCallback) {
                TSearchRecW rec;
                // A file that vanished before Describe is offered with attributes 0.
                ok = fileCallback(full, Describe(folder + QLatin1Char('/'), name, onVfat, rec) ? rec.Attr : 0);
            }
            if (ok)
                ok = ::unlink(Encoded(full).constData()) == 0;
        }
        if (!ok) {
            result = false;
            if (stopOnFailure)
                break;
        }
    }
    // Short-circuits, so a folder with any entry left is not even tried.
    return result && RemoveDirW(folder);
}

} // namespace

bool DelTreeW(const QString& path, bool stopOnFailure, const DelTreeCallback& fileCallback)
{
    if (path.isEmpty())
        throw ZelvorError(QStringLiteral("DelTreeW: Path is empty"));
    if (IsProtectedFromDelTree(path)) {
        WriteLog(QStringLiteral("DelTreeW refused to delete ") + path);
        return false;
    }
    // The trailing separator is dropped so that lstat sees a link itself and not its target, and
    // joined names get a single "/".
    return DelTreeStep(ExcludeTrailingBackslashW(Normalized(path)), stopOnFailure, fileCallback);
}

namespace
{

// Size by the literal name: a name with "*" or "?" is looked up as it stands,
// never expanded to the first entry that happens to match.
bool LiteralSize(const QString& path, qint64& size, int& error)
{
    const QString p = Normalized(path);
    const QString folder = ExtractFilePathW(p);
    // An empty result means no entry of that name in any case.
    const QString real = ResolvePathCaseInsensitive(folder, ExtractFileNameW(p));
    error = ENOENT;
    if (real.isEmpty())
        return false;
    struct stat st;
    if (::stat(Encoded(JoinName(folder, real)).constData(), &st) != 0) {
        error = errno;
        return false;
    }
    size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    return true;
}

} // namespace

qint64 WideFileSize(const QString& path)
{
    qint64 size = 0;
    int error = 0;
    if (!LiteralSize(path, size, error))
        throw ZelvorError(
            QStringLiteral("System Error.  Code: %1.\n%2: %3").arg(error).arg(qt_error_string(error), path));
    return size;
}

qint64 GetFileSize64(const QString& fileName)
{
    qint64 size = 0;
    int error = 0;
    return LiteralSize(fileName, size, error) ? size : -1;
}

int FatAttributes(const QString& path)
{
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a FIFO from blocking it.
    const FileHandle fd = FileHandle::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    __u32 attr = 0;
    return fd.valid() && ::ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, &attr) == 0 ? int(attr) : -1;
}
