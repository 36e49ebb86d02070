#pragma once
// File-system helpers of the card routines, over the wide-path utilities of
// the shared core. A card written on Windows holds "0001.MP3" where a
// playlist says "0001.mp3", and FAT compares names without regard to case, so
// every look-up and listing here ignores case; names that begin with "." are
// hidden entries and are never listed.

#include "shared/base/FileSystem.h"

#include <QString>
#include <QStringList>

#include <sys/stat.h>

// FAT attribute bits, numbered as FAT and the Windows API number them.
namespace FatAttr {
constexpr quint32 ReadOnly = 0x01;
constexpr quint32 Hidden = 0x02;
constexpr quint32 System = 0x04;
constexpr quint32 Directory = 0x10;
constexpr quint32 Archive = 0x20;
constexpr quint32 Normal = 0x80; // no attribute at all
} // namespace FatAttr

// A failed file-system call of the card routines: the system's error text
// and what was tried.
using CardFileError = FileSystemError;

// The attributes of a file: the FAT attributes where the file system has
// them, else read-only from the write permission and hidden from a leading
// "."; Normal when none is set. 0 for a missing file.
quint32 ReadFileAttributes(const QString& path);
// The same for a file already open as Fd with its status St.
quint32 ReadFileAttributes(int fd, const struct stat& st, const QString& path);
// Sets the attributes (Normal clears them): the write permission follows
// ReadOnly, and on FAT the hidden, system and archive bits are written too.
bool WriteFileAttributes(const QString& path, quint32 attributes);

enum class EntryKind { Files, Folders, Both };

// The names of a folder's entries that match Mask, sorted without regard to
// case; "." and ".." and hidden (dot) entries are left out.
QStringList ListFolderNoCase(const QString& folder, const QString& mask, EntryKind kind);

// Every file under Folder (subfolders too, hidden ones left out) matching
// Mask, as full paths sorted without regard to case.
QStringList ListFilesTreeNoCase(const QString& folder, const QString& mask);

// The short (8.3) name of every component of Relative under Root, as the FAT
// driver reports it; the long names where the file system has no short ones.
// Components are joined with "\", as playlists on the card hold them.
QString ShortRelativePath(const QString& root, const QString& relative);
