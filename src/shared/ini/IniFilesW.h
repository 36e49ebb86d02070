#pragma once
// Unicode ini files: the settings file and the language file (TIniFileW, every
// write goes to the file at once) and ini text held in memory (TMemIniFile).
//
// Files are written as UTF-16LE with a byte-order mark and CR LF line ends, the
// form the Windows release of these programs left behind; UTF-16 (either
// order, with a BOM), UTF-8 (with a BOM or valid without one) and CP1251 are
// read. Sections and keys compare without regard to case.
//
// Several programs write the same files at the same time, so a TIniFileW write
// takes an exclusive lock (flock on the file name + ".lock"), re-reads the
// file, changes it and replaces it by renaming a synced temporary file over it:
// another program's keys are never lost and a reader sees either the old or the
// new file, never half of one. Comments and lines this layer does not
// understand survive every write, and so do the order and spelling of sections
// and keys.

#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"

#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Raised when a file cannot be written, and when a section or key name would
// not read back as written or a value holds a line break (it would turn into
// lines of its own in the file).
class EIniFileException : public ZelvorError
{
public:
    using ZelvorError::ZelvorError;
};

// Raised instead of writing back a file whose bytes fitted no encoding (see
// DecodeText): its text as read is a best effort, and writing it would
// replace what the file really holds for good.
class IniEncodingError : public EIniFileException
{
public:
    using EIniFileException::EIniFileException;
};

// The parse of one ini text (defined with the classes).
struct IniDocument;

// One value for the batch writes of TIniFileW.
struct IniValue {
    QString Section;
    QString Ident;
    QString Value;
};

class TCustomIniFileW
{
public:
    explicit TCustomIniFileW(const QString& fileName);
    virtual ~TCustomIniFileW();
    TCustomIniFileW(const TCustomIniFileW&) = delete;
    TCustomIniFileW& operator=(const TCustomIniFileW&) = delete;

    const QString& FileName() const noexcept { return FFileName; }

    virtual QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const = 0;
    virtual void WriteString(const QString& section, const QString& ident, const QString& value) = 0;

    // Decimal, or hexadecimal after "0x"/"0X" (a text of more than two
    // characters); anything else gives the default.
    virtual int ReadInteger(const QString& section, const QString& ident, int defaultValue) const;
    virtual void WriteInteger(const QString& section, const QString& ident, int value);
    // True for every integer but 0; written as "1" and "0".
    virtual bool ReadBool(const QString& section, const QString& ident, bool defaultValue) const;
    virtual void WriteBool(const QString& section, const QString& ident, bool value);

    // The value is the bytes as hexadecimal text, two digits per byte. Read
    // writes the bytes at the stream's position, leaves the position where it
    // was and returns their number (0 for an empty value, stream untouched);
    // decoding stops at the first pair that is not two hexadecimal digits.
    // Write stores the bytes from the stream's position to its end.
    virtual qint64 ReadBinaryStream(const QString& section, const QString& ident, QIODevice& stream) const;
    virtual void WriteBinaryStream(const QString& section, const QString& ident, QIODevice& stream);

    // Floats are written with "." whatever the locale; dates and times as ISO
    // 8601 text ("2016-04-25", "2016-04-25T14:05:09", "14:05:09"). Reads also
    // take "," as the decimal separator and the Russian "dd.MM.yyyy[ hh:mm[:ss]]"
    // of older files. An empty or unreadable text gives the default.
    virtual TDateTime ReadDate(const QString& section, const QString& ident, TDateTime defaultValue) const;
    virtual TDateTime ReadDateTime(const QString& section, const QString& ident, TDateTime defaultValue) const;
    virtual double ReadFloat(const QString& section, const QString& ident, double defaultValue) const;
    virtual TDateTime ReadTime(const QString& section, const QString& ident, TDateTime defaultValue) const;
    virtual void WriteDate(const QString& section, const QString& ident, TDateTime value);
    virtual void WriteDateTime(const QString& section, const QString& ident, TDateTime value);
    virtual void WriteFloat(const QString& section, const QString& ident, double value);
    virtual void WriteTime(const QString& section, const QString& ident, TDateTime value);

    // The key names of a section / the section names / the "name=value"
    // lines of a section; the target list is replaced.
    virtual void ReadSection(const QString& section, QStringList& strings) const = 0;
    virtual void ReadSections(QStringList& strings) const = 0;
    virtual void ReadSectionValues(const QString& section, QStringList& strings) const = 0;
    virtual void EraseSection(const QString& section) = 0;
    virtual void DeleteKey(const QString& section, const QString& ident) = 0;
    virtual void UpdateFile() = 0;

    QStringList ReadSection(const QString& section) const;
    QStringList ReadSections() const;
    QStringList ReadSectionValues(const QString& section) const;

    // A section without keys counts as absent.
    bool SectionExists(const QString& section) const;
    // A key with an empty value exists.
    bool ValueExists(const QString& section, const QString& ident) const;

protected:
    // Raises EIniFileException when a section or key would not read back as
    // written (IsIniSectionName, IsIniKeyName) or the value holds CR or LF.
    void CheckWritable(const QString& section, const QString& ident, const QString& value) const;

private:
    QString FFileName;
};

// Works on the file itself: every read sees the file as it is now (a parsed
// copy is kept per process and re-used while the file is unchanged, so reading
// many keys in a row stays cheap), every write goes to the file at once. A
// missing file reads as empty; reads never fail. Safe to use from several
// threads and processes at once.
//
// As in the profile functions of the original platform, the first occurrence
// of a section or key wins when a file holds it twice.
//
// A file whose bytes fit no encoding cleanly (see DecodeText) is read as well
// as it can be, but a write that would change it raises IniEncodingError.
class TIniFileW : public TCustomIniFileW
{
public:
    explicit TIniFileW(const QString& fileName);
    ~TIniFileW() override;

    using TCustomIniFileW::ReadSection;
    using TCustomIniFileW::ReadSections;
    using TCustomIniFileW::ReadSectionValues;

    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const override;
    void WriteString(const QString& section, const QString& ident, const QString& value) override;
    void ReadSection(const QString& section, QStringList& strings) const override;
    void ReadSections(QStringList& strings) const override;
    void ReadSectionValues(const QString& section, QStringList& strings) const override;
    void EraseSection(const QString& section) override;
    void DeleteKey(const QString& section, const QString& ident) override;
    // Nothing is pending: every write has already reached the file.
    void UpdateFile() override;

    // Several values in one write of the file (one lock, one rename).
    void WriteStrings(const QList<IniValue>& values);
    // Erases every section whose name Erase accepts, then writes the values,
    // in one write of the file: a reader sees the old sections or the new
    // ones, never the file without them. Nothing is written when the result
    // is the file as it was.
    void ReplaceSections(const std::function<bool(const QString& section)>& erase, const QList<IniValue>& values);
    // Writes those of the values whose key the file does not yet hold (a key
    // with an empty value is held), deciding under the file's lock; returns
    // how many were written.
    int AddMissingStrings(const QList<IniValue>& values);
};

// A whole ini text in memory, parsed and changed by the same rules as
// TIniFileW: the first occurrence of a section or key is read and written,
// values keep their ends and quotes, and comments and lines this layer does
// not understand stay where they are. The constructor loads the file (when the
// name is not empty and the file exists); changes reach the file only through
// UpdateFile. One object is used by one thread at a time.
class TMemIniFile : public TCustomIniFileW
{
public:
    explicit TMemIniFile(const QString& fileName = QString());
    ~TMemIniFile() override;

    using TCustomIniFileW::ReadSection;
    using TCustomIniFileW::ReadSections;
    using TCustomIniFileW::ReadSectionValues;

    void Clear();
    // Replaces the whole content by the lines.
    void SetStrings(const QStringList& lines);
    // The whole content as lines, as UpdateFile writes them.
    void GetStrings(QStringList& lines) const;
    QStringList GetStrings() const;
    bool CaseSensitive() const noexcept { return false; }

    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const override;
    void WriteString(const QString& section, const QString& ident, const QString& value) override;
    void ReadSection(const QString& section, QStringList& strings) const override;
    void ReadSections(QStringList& strings) const override;
    void ReadSectionValues(const QString& section, QStringList& strings) const override;
    void EraseSection(const QString& section) override;
    void DeleteKey(const QString& section, const QString& ident) override;
    // Saves the content to the file (UTF-16LE with BOM, CR LF), replacing it
    // whole; EIniFileException when that fails, when the object has no file
    // name, or when the content was loaded from a file whose encoding could
    // not be told (IniEncodingError).
    void UpdateFile() override;

private:
    std::unique_ptr<IniDocument> FDocument;
};

// Whether a name is read back as the same section after a write: no "]" (it
// would end the header early), no line break and no blank or control
// character at either end (the parse trims them).
bool IsIniSectionName(const QString& name);
// The same for a key: not empty, no "=", not beginning with ";" or "[" (a
// comment or a header), no line break, no blank at either end.
bool IsIniKeyName(const QString& name);

// Splits a text into lines at CR LF, LF or CR (a final line end adds no line).
QStringList SplitIniLines(const QString& text);
