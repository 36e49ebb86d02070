#pragma once
// File operations of the card routines and the main program: a find-first /
// find-next over one folder, listings by mask (optionally through every
// subfolder), deleting a folder tree, file sizes, path splitting and wildcard
// matches.
//
// Cards are FAT volumes written by players and by Windows machines, so names
// are looked up and masks matched without regard to case ("0001.MP3" is found
// for "0001.mp3") and "*.*" also matches a name without a dot. Every function
// here takes "/" and "\" as path separators, because paths also come from
// playlists and lists written on Windows (FAT allows no "\" in a name).
//
// Attributes follow the FAT/Windows values: a name starting with "." is
// hidden; on a mounted vfat volume the FAT hidden and system bits count too;
// a folder is faDirectory, any other entry faArchive; an entry whose owner
// may not write it is faReadOnly; a symbolic link has faSymLink besides the
// attributes of what it points to.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

inline constexpr int faReadOnly = 1;
inline constexpr int faHidden = 2;
inline constexpr int faSysFile = 4;
inline constexpr int faVolumeID = 8;
inline constexpr int faDirectory = 16;
inline constexpr int faArchive = 32;
inline constexpr int faAnyFile = 63;
inline constexpr int faSymLink = 1024;

// Results of FindFirstW / FindNextW besides 0.
inline constexpr int FindErrorFileNotFound = 2; // nothing in the folder matches
inline constexpr int FindErrorPathNotFound = 3; // no such folder
inline constexpr int FindErrorAccessDenied = 5; // the folder cannot be read
inline constexpr int FindErrorInvalidHandle = 6;
inline constexpr int FindErrorNoMoreFiles = 18;

struct FindState;

struct TSearchRecW {
    quint32 Time = 0; // last write, local time, packed DOS date and time (0 before 1980)
    qint64 Size = 0;  // full size in bytes; 0 for a folder
    int Attr = 0;
    QString Name; // without folder
    int ExcludeAttr = 0;
    std::shared_ptr<FindState> FindHandle; // empty when closed
};

// Path = folder + name mask. Entries with any of the attributes hidden,
// system, volume and directory that Attr does not ask for are skipped. "."
// and ".." are never returned. Entries come sorted by name, ignoring case.
int FindFirstW(const QString& path, int attr, TSearchRecW& rec);
int FindNextW(TSearchRecW& rec);
void FindCloseW(TSearchRecW& rec);

bool RemoveFileW(const QString& path); // never removes a folder; a link itself, not its target
bool RemoveDirW(const QString& path);  // an empty folder

QChar LastCharW(const QString& s);                               // QChar() for an empty text
QString ExcludeTrailingBackslashW(const QString& path);          // drops one trailing "/" or "\"
int LastDelimiterW(const QString& delimiters, const QString& s); // 1-based, 0 for none
QString ExtractFilePathW(const QString& path);                   // up to and including the last "/" or "\"
QString ExtractFileNameW(const QString& path);                   // after the last "/" or "\"

// Wildcard match of S from StartIndex (1-based): "*" any run, "?" one
// character, anything else equal, case-sensitive. The mask "*" matches
// anything, also an empty text; any other mask matches no empty text.
bool StrMatchesW(const QString& mask, const QString& s, int startIndex = 1);
// The same without regard to case.
bool StrMatchesNoCaseW(const QString& mask, const QString& s, int startIndex = 1);
// A file-name mask as the listings use it: no case, and a trailing ".*"
// also matches no extension ("*.*" matches "README", "BOOK_*.*" "BOOK_001").
bool FileNameMatchesMaskW(const QString& mask, const QString& name);

// Appends the names of FindFirstW/FindNextW. False when the folder cannot be
// listed (missing, unreadable); a folder without a matching entry is listed
// fine (true, nothing appended).
bool ListFileNamesW(const QString& mask, int attr, QStringList& list);

enum ListFilesOption {
    lfFullNames = 1,     // folder + name instead of the name alone
    lfRecursive = 2,     // every subfolder too, level by level after the start folder
    lfSubfolderMask = 4, // only folders whose path (with its trailing "/") matches SubfolderMask
};
enum ListFilesAttrRule {
    arAny = 0,         // every entry the search returns
    arEqual = 1,       // attributes equal to Attr
    arContainsAll = 2, // attributes contain every bit of Attr
    arSubset = 3,      // attributes are a subset of Attr
    arCallback = 4,    // the callback decides (nothing passes without one)
};
using ListFilesCallback = std::function<bool(int attr, const TSearchRecW& rec)>;

// Always true. Linked folders are listed but never descended into.
bool ListFilesW(const QString& mask, int attr, QStringList& list, const ListFilesCallback& callback = {},
                const QString& subfolderMask = {}, int options = 0, int attrRule = arAny);

// May veto deleting one file (full name, attributes): false keeps the file.
using DelTreeCallback = std::function<bool(const QString& fileName, int attr)>;

// Deletes a folder with everything in it, read-only files and folders
// included; true when all is gone. A symbolic link is removed as a link: its
// target and what is in it stay. "/", the home folder and the folders above
// it are refused (false, nothing deleted). Without StopOnFailure it deletes
// what it can; a failed or vetoed entry keeps its folders. Throws
// ZelvorError "DelTreeW: Path is empty" for an empty path.
bool DelTreeW(const QString& path, bool stopOnFailure = false, const DelTreeCallback& fileCallback = {});
// Whether DelTreeW refuses the path: "/" or the home folder or a folder above
// it, also when reached through links or "..".
bool IsProtectedFromDelTree(const QString& path);

// Size of the entry of that name (no wildcards: "*" and "?" are part of the
// name), found without regard to case; 0 for a folder. WideFileSize throws
// ZelvorError when there is none, GetFileSize64 returns -1.
qint64 WideFileSize(const QString& path);
qint64 GetFileSize64(const QString& fileName);

// The FAT attribute byte of an entry on a mounted vfat volume; -1 elsewhere
// or when the volume does not tell.
int FatAttributes(const QString& path);
