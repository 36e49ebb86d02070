#pragma once
// The window-state store: placement, splitter positions and column widths of
// the windows in "state.ini" (one section per window, named after it).
//
// A TExRegIniFile is made for one operation: it reads the whole file when it
// is created and answers reads from that copy; its writes reach the file only
// through UpdateFile, which takes the file's lock, re-reads it, puts this
// store's changed keys into it and replaces it at once. So a store never wipes
// what another window or another program wrote meanwhile, and a store used
// only for reading writes nothing (nothing is written when a store is freed).
//
// The file is read and written by the Unicode ini layer under one set of rules
// (the same parse and locked merge as the settings and language files): a
// value comes back exactly as it was stored, and of a section or key that
// the file holds twice, the occurrence that is read is the one a write
// changes.

#include "shared/ini/IniFilesW.h"

#include <QList>
#include <QString>

#include <memory>

// The state file (IniFileName) of a program that names none: the
// executable's path in lower case (ASCII letters only) with the extension
// ".ini". A program's context holds the name its windows use.
QString DefaultRegIniFileName();

// The store kind; 0 is the ini file, the only kind there is.
inline constexpr int RegIniKindIniFile = 0;

class TExRegIniFile
{
public:
    explicit TExRegIniFile(const QString& fileName);
    ~TExRegIniFile();
    TExRegIniFile(const TExRegIniFile&) = delete;
    TExRegIniFile& operator=(const TExRegIniFile&) = delete;

    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const;
    // Decimal, or hexadecimal after "0x"; anything else gives the default.
    int ReadInteger(const QString& section, const QString& ident, int defaultValue) const;
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    // Written with "." as the decimal separator; handlers read floats as
    // strings and convert them themselves.
    void WriteFloat(const QString& section, const QString& ident, double value);
    // Whether the section holds the key (compared without regard to case).
    bool ValueExists(const QString& section, const QString& ident) const;

    // Writes this store's changes into the file (see above). Raises
    // EIniFileException when the file cannot be written. Nothing to write,
    // nothing done.
    void UpdateFile();

    // Whether writes are waiting for UpdateFile.
    bool Modified() const { return !FPending.isEmpty(); }

    const QString& FileName() const { return FFileName; }
    int Kind() const { return RegIniKindIniFile; }

    // The whole file as read when the store was made, with this store's
    // writes applied.
    TMemIniFile* IniFile() const { return FIniFile.get(); }

private:
    QString FFileName;
    std::unique_ptr<TMemIniFile> FIniFile;
    QList<IniValue> FPending;
};
