#include "shared/ini/IniFilesW.h"

#include "shared/base/FileSystem.h"
#include "shared/base/LogUtils.h"
#include "shared/base/TextCodecs.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// ---------------------------------------------------------------------------
// Text helpers

// Blanks and control characters at both ends go, as in the original parse;
// a no-break space is text and stays.
QStringView TrimView(QStringView s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && s[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && s[end - 1].unicode() <= 0x20)
        --end;
    return s.mid(begin, end - begin);
}

QString IniTrim(const QString& s)
{
    const QStringView t = TrimView(s);
    return t.size() == s.size() ? s : t.toString();
}

QString Fold(const QString& s)
{
    return s.toCaseFolded();
}

bool IsQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool EnclosedInQuotes(const QString& v)
{
    return v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front();
}

// Values are trimmed when read, and a value enclosed in matching quotes loses
// them (as the profile functions did). So a value that starts or ends with a
// blank, or is itself enclosed in quotes, is written inside double quotes:
// it reads back exactly as written. The language file relies on this for its
// " " placeholders.
QString EncodeStoredValue(const QString& value)
{
    if (IniTrim(value) != value || EnclosedInQuotes(value))
        return u'"' + value + u'"';
    return value;
}

QString DecodeStoredValue(const QString& trimmed)
{
    return EnclosedInQuotes(trimmed) ? trimmed.mid(1, trimmed.size() - 2) : trimmed;
}

QString UnableToWrite(const QString& fileName)
{
    return QStringLiteral("Unable to write to %1").arg(fileName);
}

} // namespace

// ---------------------------------------------------------------------------
// The one parse of ini text, for the files and for text in memory: the lines
// as they stand plus an index of sections and keys, where the first
// occurrence of a section or key counts. Changes edit the lines, so whatever
// the index does not understand is written back untouched.

struct IniDocument {
    struct Key {
        int Line = 0; // the name and value are read from the line when asked for
    };
    struct Section {
        QString Name;
        int Header = 0;
        int End = 0;         // one past the section's last line
        int LastContent = 0; // its last line that is neither blank nor a comment (or the header)
        QList<Key> Keys;
        QHash<QString, int> KeyIndex; // folded name -> first key
    };

    QStringList Lines;
    QList<Section> Sections;
    QHash<QString, int> SectionIndex; // folded name -> first section
    // False when the bytes fitted no encoding: the text is a best effort and
    // must not be written back over them.
    bool Faithful = true;

    void Parse(const QString& text)
    {
        Lines = SplitIniLines(text);
        Reindex();
    }

    void ParseBytes(const QByteArray& bytes)
    {
        TextDecision decision;
        Parse(DecodeText(bytes, TextEncoding::Ansi, &decision));
        Faithful = decision.Faithful;
    }

    static bool IsContent(QStringView t) { return !t.isEmpty() && !t.startsWith(u';'); }

    // The key name of a key line, or an empty view for any other line.
    static QStringView KeyNameOf(QStringView trimmed)
    {
        const qsizetype eq = trimmed.indexOf(u'=');
        return eq <= 0 ? QStringView() : TrimView(trimmed.left(eq));
    }

    QString KeyName(const Key& k) const { return KeyNameOf(TrimView(Lines[k.Line])).toString(); }

    QString KeyValue(const Key& k) const
    {
        const QStringView t = TrimView(Lines[k.Line]);
        return DecodeStoredValue(TrimView(t.mid(t.indexOf(u'=') + 1)).toString());
    }

    void Reindex()
    {
        Sections.clear();
        SectionIndex.clear();
        int current = -1;
        for (int i = 0; i < Lines.size(); ++i) {
            const QStringView t = TrimView(Lines[i]);
            if (!IsContent(t))
                continue;
            if (t.startsWith(u'[')) {
                const qsizetype close = t.indexOf(u']');
                if (close > 0) {
                    if (current >= 0)
                        Sections[current].End = i;
                    Section s;
                    s.Name = TrimView(t.mid(1, close - 1)).toString();
                    s.Header = s.LastContent = i;
                    Sections.append(s);
                    current = int(Sections.size()) - 1;
                    const QString folded = Fold(s.Name);
                    if (!SectionIndex.contains(folded))
                        SectionIndex.insert(folded, current);
                    continue;
                }
            }
            if (current < 0)
                continue;
            Section& s = Sections[current];
            s.LastContent = i;
            const QStringView name = KeyNameOf(t);
            if (name.isEmpty())
                continue;
            s.Keys.append(Key{i});
            const QString folded = name.toString().toCaseFolded();
            if (!s.KeyIndex.contains(folded))
                s.KeyIndex.insert(folded, int(s.Keys.size()) - 1);
        }
        if (current >= 0)
            Sections[current].End = int(Lines.size());
    }

    int FindSection(const QString& name) const { return SectionIndex.value(Fold(name), -1); }

    const Key* FindKey(int section, const QString& name) const
    {
        if (section < 0)
            return nullptr;
        const Section& s = Sections[section];
        auto it = s.KeyIndex.constFind(Fold(name));
        return it == s.KeyIndex.cend() ? nullptr : &s.Keys[*it];
    }

    // The distinct key names of a section, first spelling, in file order.
    QStringList KeyNames(int section) const
    {
        QStringList names;
        if (section < 0)
            return names;
        const Section& s = Sections[section];
        for (int i = 0; i < s.Keys.size(); ++i) {
            const QString name = KeyName(s.Keys[i]);
            if (s.KeyIndex.value(Fold(name)) == i)
                names.append(name);
        }
        return names;
    }

    QString Value(const QString& section, const QString& ident, const QString& defaultValue) const
    {
        const Key* k = FindKey(FindSection(section), ident);
        return k ? KeyValue(*k) : defaultValue;
    }

    // The distinct section names, first spelling, in file order.
    QStringList SectionNames() const
    {
        QStringList names;
        for (int i = 0; i < Sections.size(); ++i)
            if (SectionIndex.value(Fold(Sections[i].Name)) == i)
                names.append(Sections[i].Name);
        return names;
    }

    // "name=value" of every distinct key of a section, with the value as read.
    QStringList SectionValues(const QString& section) const
    {
        QStringList values;
        const int si = FindSection(section);
        for (const QString& name : KeyNames(si))
            values.append(name + u'=' + KeyValue(*FindKey(si, name)));
        return values;
    }

    // Returns whether the document changed. Updates the index in place (a
    // batch of new keys must not re-parse the whole file per key).
    bool SetValue(const QString& section, const QString& ident, const QString& value)
    {
        const int si = FindSection(section);
        if (si < 0) {
            if (!Lines.isEmpty() && !TrimView(Lines.last()).isEmpty())
                Lines.append(QString());
            Section s;
            s.Name = section;
            s.Header = int(Lines.size());
            s.LastContent = s.Header + 1;
            s.End = s.Header + 2;
            s.Keys.append(Key{s.LastContent});
            s.KeyIndex.insert(Fold(ident), 0);
            Lines.append(u'[' + section + u']');
            Lines.append(ident + u'=' + EncodeStoredValue(value));
            if (!Sections.isEmpty())
                Sections.last().End = s.Header;
            Sections.append(s);
            SectionIndex.insert(Fold(section), int(Sections.size()) - 1);
            return true;
        }
        if (const Key* k = FindKey(si, ident)) {
            // The key keeps the spelling it has in the file.
            const QString line = KeyName(*k) + u'=' + EncodeStoredValue(value);
            if (Lines[k->Line] == line)
                return false;
            Lines[k->Line] = line;
            return true;
        }
        // After the section's last line that is neither blank nor a comment,
        // so that blank lines and the next section's comments stay below.
        const int at = Sections[si].LastContent + 1;
        Lines.insert(at, ident + u'=' + EncodeStoredValue(value));
        for (qsizetype j = si + 1; j < Sections.size(); ++j) {
            Section& later = Sections[j];
            ++later.Header, ++later.End, ++later.LastContent;
            for (Key& k : later.Keys)
                ++k.Line;
        }
        Section& s = Sections[si];
        ++s.End;
        s.LastContent = at;
        s.Keys.append(Key{at});
        s.KeyIndex.insert(Fold(ident), int(s.Keys.size()) - 1);
        return true;
    }

    bool EraseSection(const QString& section)
    {
        const QString folded = Fold(section);
        bool changed = false;
        for (qsizetype i = Sections.size() - 1; i >= 0; --i) {
            if (Fold(Sections[i].Name) != folded)
                continue;
            Lines.remove(Sections[i].Header, Sections[i].End - Sections[i].Header);
            changed = true;
        }
        if (changed)
            Reindex();
        return changed;
    }

    bool DeleteKey(const QString& section, const QString& ident)
    {
        const int si = FindSection(section);
        if (si < 0)
            return false;
        const QString folded = Fold(ident);
        bool changed = false;
        const QList<Key> keys = Sections[si].Keys;
        for (qsizetype i = keys.size() - 1; i >= 0; --i) {
            if (Fold(KeyName(keys[i])) == folded) {
                Lines.removeAt(keys[i].Line);
                changed = true;
            }
        }
        if (changed)
            Reindex();
        return changed;
    }
};

namespace
{

const std::shared_ptr<const IniDocument>& EmptyDocument()
{
    static const std::shared_ptr<const IniDocument> empty = std::make_shared<IniDocument>();
    return empty;
}

QByteArray EncodeIniLines(const QStringList& lines)
{
    QString text = lines.join(QStringLiteral("\r\n"));
    if (!lines.isEmpty())
        text += QStringLiteral("\r\n");
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
#else
    return EncodeUtf16LE(text, true);
#endif
}

// ---------------------------------------------------------------------------
// Files

struct FileStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& st)
{
    FileStamp s;
    s.Device = st.st_dev;
    s.Inode = st.st_ino;
    s.Size = st.st_size;
    s.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ChangedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

// File times advance in coarse steps, so two versions of a file written within
// one step can share size, times and even a recycled inode. A stamp is trusted
// alone only when the file was older than this when its bytes were last
// compared; otherwise the bytes are read and compared again.
constexpr qint64 RacyWindowNs = 2'000'000'000;

bool OldEnough(const FileStamp& s)
{
    return s.ModifiedNs < QDateTime::currentMSecsSinceEpoch() * 1000000 - RacyWindowNs;
}

// The last parse of every file this process read, shared by all threads.
struct CachedFile {
    FileStamp Stamp;
    bool StampTrusted = false;
    QByteArray Bytes;
    std::shared_ptr<const IniDocument> Document;
};

std::mutex cacheMutex;
QHash<QString, CachedFile>& Cache()
{
    static QHash<QString, CachedFile> cache;
    return cache;
}

QString CacheKey(const QString& fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

std::shared_ptr<const IniDocument> ParseBytes(const QByteArray& bytes)
{
    auto doc = std::make_shared<IniDocument>();
    doc->ParseBytes(bytes);
    return doc;
}

void RequireFaithful(const IniDocument& doc, const QString& fileName)
{
    if (!doc.Faithful)
        throw IniEncodingError(
            UnableToWrite(fileName) +
            QStringLiteral(": its text is not cleanly in one encoding, so the file is left as it is"));
}

// The file as it is now; empty when it is missing or unreadable.
std::shared_ptr<const IniDocument> LoadDocument(const QString& fileName)
{
    const QString key = CacheKey(fileName);
    const FileHandle fd = FileHandle::Open(fileName, O_RDONLY);
    struct stat st {
    };
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::lock_guard lock(cacheMutex);
        Cache().remove(key);
        return EmptyDocument();
    }
    const FileStamp stamp = StampOf(st);
    {
        std::lock_guard lock(cacheMutex);
        auto it = Cache().constFind(key);
        if (it != Cache().cend() && it->StampTrusted && it->Stamp == stamp)
            return it->Document;
    }
    QByteArray bytes;
    if (!ReadAll(fd.get(), bytes))
        return EmptyDocument();
    const bool trusted = OldEnough(stamp);
    {
        std::lock_guard lock(cacheMutex);
        auto it = Cache().find(key);
        if (it != Cache().end() && it->Bytes == bytes) {
            it->Stamp = stamp;
            it->StampTrusted = trusted;
            return it->Document;
        }
    }
    auto doc = ParseBytes(bytes);
    std::lock_guard lock(cacheMutex);
    Cache().insert(key, CachedFile{stamp, trusted, bytes, doc});
    return doc;
}

// The exclusive write lock of a file, held while it is re-read and replaced.
// A lock file beside it is locked, not the file itself, because the file is
// replaced by rename and a lock on it would go with the old inode.
class WriteLock
{
public:
    WriteLock(const QString& target, const QString& fileName)
        : FFd(FileHandle::Open(target + QStringLiteral(".lock"), O_RDWR | O_CREAT))
    {
        if (!FFd.valid())
            throw EIniFileException(UnableToWrite(fileName));
        int rc;
        do
            rc = ::flock(FFd.get(), LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0)
            throw EIniFileException(UnableToWrite(fileName));
    }

private:
    FileHandle FFd; // closing it releases the lock
};

// Where the bytes of a name really go: a link is followed, so that writing
// replaces the file it points to, not the link.
QString WriteTarget(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
}

// Replaces Target by Bytes; the file keeps its permissions (Mode, -1 for a
// new file). Returns the new file's stamp.
FileStamp ReplaceFile(const QString& target, const QString& fileName, const QByteArray& bytes, int mode)
{
    try {
        std::optional<mode_t> permissions;
        if (mode >= 0)
            permissions = mode_t(mode) & 07777;
        return StampOf(PendingFile(target, bytes, permissions).Replace());
    } catch (const FileSystemError& e) {
        WriteLog(e.Message());
        throw EIniFileException(UnableToWrite(fileName));
    }
}

// Reads the current bytes of Target for a write; refuses a file this user may
// not write, as the original profile functions did.
QByteArray ReadForWrite(const QString& target, const QString& fileName, int& mode)
{
    mode = -1;
    const FileHandle fd = FileHandle::Open(target, O_RDONLY);
    if (!fd.valid()) {
        if (errno == ENOENT)
            return {};
        throw EIniFileException(UnableToWrite(fileName));
    }
    struct stat st {
    };
    QByteArray bytes;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(NativePath(target).constData(), W_OK) != 0 ||
        !ReadAll(fd.get(), bytes))
        throw EIniFileException(UnableToWrite(fileName));
    mode = int(st.st_mode);
    return bytes;
}

// One locked read-change-replace of a file. Change returns whether it changed
// the document; nothing is written otherwise.
void ModifyFile(const QString& fileName, const std::function<bool(IniDocument&)>& change)
{
    const QString target = WriteTarget(fileName);
    WriteLock lock(target, fileName);
    int mode = -1;
    const QByteArray before = ReadForWrite(target, fileName, mode);
    std::shared_ptr<IniDocument> doc;
    {
        // A program that writes many keys in a row finds its own last write
        // here and need not parse the file again.
        std::lock_guard cacheLock(cacheMutex);
        auto it = Cache().constFind(CacheKey(fileName));
        if (it != Cache().cend() && it->Bytes == before)
            doc = std::make_shared<IniDocument>(*it->Document);
    }
    if (!doc) {
        doc = std::make_shared<IniDocument>();
        doc->ParseBytes(before);
    }
    if (!change(*doc))
        return;
    RequireFaithful(*doc, fileName);
    const QByteArray after = EncodeIniLines(doc->Lines);
    const FileStamp stamp = ReplaceFile(target, fileName, after, mode);
    std::lock_guard cacheLock(cacheMutex);
    Cache().insert(CacheKey(fileName), CachedFile{stamp, false, after, doc});
}

// ---------------------------------------------------------------------------
// Typed values

// Integer text as the original conversion took it: leading blanks, a sign,
// decimal digits or "$" and hexadecimal digits, nothing after them.
bool ParseInteger(const QString& text, int& value)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const bool hex = i < text.size() && text[i] == u'$';
    if (hex)
        ++i;
    if (i >= text.size())
        return false;
    quint64 v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return false;
        v = v * (hex ? 16 : 10) + quint64(digit);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        // Hexadecimal covers the 32 bits: $FFFFFFFF is -1.
        const quint32 bits = negative ? 0u - quint32(v) : quint32(v);
        value = qint32(bits);
        return true;
    }
    const qint64 signedValue = negative ? -qint64(v) : qint64(v);
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return false;
    value = int(signedValue);
    return true;
}

bool AllDigits(const QString& s, int minLength, int maxLength)
{
    if (s.size() < minLength || s.size() > maxLength)
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// "yyyy-MM-dd" or the Russian "dd.MM.yyyy".
bool ParseDateText(const QString& s, QDate& date)
{
    QStringList parts = s.split(u'-');
    int y, m, d;
    if (parts.size() == 3 && AllDigits(parts[0], 4, 4) && AllDigits(parts[1], 1, 2) && AllDigits(parts[2], 1, 2)) {
        y = parts[0].toInt(), m = parts[1].toInt(), d = parts[2].toInt();
    } else {
        parts = s.split(u'.');
        if (parts.size() != 3 || !AllDigits(parts[0], 1, 2) || !AllDigits(parts[1], 1, 2) || !AllDigits(parts[2], 4, 4))
            return false;
        d = parts[0].toInt(), m = parts[1].toInt(), y = parts[2].toInt();
    }
    date = QDate(y, m, d);
    return date.isValid();
}

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.zzz".
bool ParseTimeText(const QString& s, QTime& time)
{
    const QStringList parts = s.split(u':');
    if (parts.size() < 2 || parts.size() > 3 || !AllDigits(parts[0], 1, 2) || !AllDigits(parts[1], 2, 2))
        return false;
    int sec = 0, msec = 0;
    if (parts.size() == 3) {
        const QStringList secParts = parts[2].split(u'.');
        if (secParts.size() > 2 || !AllDigits(secParts[0], 2, 2))
            return false;
        sec = secParts[0].toInt();
        if (secParts.size() == 2) {
            if (!AllDigits(secParts[1], 1, 3))
                return false;
            msec = secParts[1].leftJustified(3, u'0').toInt();
        }
    }
    time = QTime(parts[0].toInt(), parts[1].toInt(), sec, msec);
    return time.isValid();
}

enum class DateTimeKind { Date, Time, DateTime };

bool ParseDateTimeText(const QString& raw, DateTimeKind kind, TDateTime& value)
{
    const QString s = raw.trimmed();
    QDate date;
    QTime time;
    if (kind != DateTimeKind::Date && ParseTimeText(s, time)) {
        value = TimeOf(time);
        return true;
    }
    if (kind == DateTimeKind::Time)
        return false;
    if (ParseDateText(s, date)) {
        value = DateOf(date);
        return true;
    }
    if (kind == DateTimeKind::Date)
        return false;
    qsizetype split = s.indexOf(u'T');
    if (split < 0)
        split = s.indexOf(u' ');
    if (split < 0 || !ParseDateText(s.left(split), date) || !ParseTimeText(s.mid(split + 1).trimmed(), time))
        return false;
    // A wall-clock time as stored: no time zone may shift it.
    value = QDateTimeToDateTime(QDateTime(date, time, Qt::UTC));
    return true;
}

QString TimeText(const QTime& t)
{
    return t.toString(t.msec() ? Qt::ISODateWithMs : Qt::ISODate);
}

} // namespace

QStringList SplitIniLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// ---------------------------------------------------------------------------
// TCustomIniFileW

TCustomIniFileW::TCustomIniFileW(const QString& fileName) : FFileName(fileName) {}

TCustomIniFileW::~TCustomIniFileW() = default;

namespace
{

bool HasLineBreak(const QString& s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

} // namespace

bool IsIniSectionName(const QString& name)
{
    return !name.contains(u']') && !HasLineBreak(name) && TrimView(name).size() == name.size();
}

bool IsIniKeyName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'=') && !name.startsWith(u';') && !name.startsWith(u'[') &&
           !HasLineBreak(name) && TrimView(name).size() == name.size();
}

void TCustomIniFileW::CheckWritable(const QString& section, const QString& ident, const QString& value) const
{
    if (HasLineBreak(value))
        throw EIniFileException(UnableToWrite(FFileName) + QStringLiteral(": a line break in a value"));
    // A name that reads back otherwise would be written again at every start.
    if (!IsIniSectionName(section))
        throw EIniFileException(UnableToWrite(FFileName) +
                                QStringLiteral(": no section can be named \"%1\"").arg(section));
    if (!IsIniKeyName(ident))
        throw EIniFileException(UnableToWrite(FFileName) + QStringLiteral(": no key can be named \"%1\"").arg(ident));
}

int TCustomIniFileW::ReadInteger(const QString& section, const QString& ident, int defaultValue) const
{
    QString text = ReadString(section, ident, QString());
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))))
        text = u'$' + text.mid(2);
    int value = 0;
    return ParseInteger(text, value) ? value : defaultValue;
}

void TCustomIniFileW::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

bool TCustomIniFileW::ReadBool(const QString& section, const QString& ident, bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFileW::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

qint64 TCustomIniFileW::ReadBinaryStream(const QString& section, const QString& ident, QIODevice& stream) const
{
    const QString text = ReadString(section, ident, QString());
    if (text.isEmpty())
        return 0;
    const qint64 count = text.size() / 2;
    QByteArray bytes(count, '\0');
    auto nibble = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    };
    for (qint64 i = 0; i < count; ++i) {
        const int high = nibble(text[2 * i]), low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes[i] = char(high << 4 | low);
    }
    const qint64 position = stream.pos();
    stream.write(bytes);
    stream.seek(position);
    return count;
}

void TCustomIniFileW::WriteBinaryStream(const QString& section, const QString& ident, QIODevice& stream)
{
    WriteString(section, ident, QString::fromLatin1(stream.readAll().toHex().toUpper()));
}

TDateTime TCustomIniFileW::ReadDate(const QString& section, const QString& ident, TDateTime defaultValue) const
{
    TDateTime value = 0;
    return ParseDateTimeText(ReadString(section, ident, QString()), DateTimeKind::Date, value) ? value : defaultValue;
}

TDateTime TCustomIniFileW::ReadDateTime(const QString& section, const QString& ident, TDateTime defaultValue) const
{
    TDateTime value = 0;
    return ParseDateTimeText(ReadString(section, ident, QString()), DateTimeKind::DateTime, value) ? value
                                                                                                   : defaultValue;
}

TDateTime TCustomIniFileW::ReadTime(const QString& section, const QString& ident, TDateTime defaultValue) const
{
    TDateTime value = 0;
    return ParseDateTimeText(ReadString(section, ident, QString()), DateTimeKind::Time, value) ? value : defaultValue;
}

double TCustomIniFileW::ReadFloat(const QString& section, const QString& ident, double defaultValue) const
{
    QString text = ReadString(section, ident, QString()).trimmed();
    if (text.isEmpty())
        return defaultValue;
    // Files written under a Russian locale hold a decimal comma.
    if (!text.contains(u'.'))
        text.replace(u',', u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? value : defaultValue;
}

void TCustomIniFileW::WriteDate(const QString& section, const QString& ident, TDateTime value)
{
    WriteString(section, ident, DateTimeToQDate(value).toString(Qt::ISODate));
}

void TCustomIniFileW::WriteDateTime(const QString& section, const QString& ident, TDateTime value)
{
    const QDateTime dt = DateTimeToQDateTime(value);
    WriteString(section, ident, dt.date().toString(Qt::ISODate) + u'T' + TimeText(dt.time()));
}

void TCustomIniFileW::WriteFloat(const QString& section, const QString& ident, double value)
{
    WriteString(section, ident, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void TCustomIniFileW::WriteTime(const QString& section, const QString& ident, TDateTime value)
{
    WriteString(section, ident, TimeText(DateTimeToQTime(value)));
}

QStringList TCustomIniFileW::ReadSection(const QString& section) const
{
    QStringList result;
    ReadSection(section, result);
    return result;
}

QStringList TCustomIniFileW::ReadSections() const
{
    QStringList result;
    ReadSections(result);
    return result;
}

QStringList TCustomIniFileW::ReadSectionValues(const QString& section) const
{
    QStringList result;
    ReadSectionValues(section, result);
    return result;
}

bool TCustomIniFileW::SectionExists(const QString& section) const
{
    return !ReadSection(section).isEmpty();
}

bool TCustomIniFileW::ValueExists(const QString& section, const QString& ident) const
{
    const QString folded = Fold(ident);
    for (const QString& key : ReadSection(section))
        if (Fold(key) == folded)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// TIniFileW

TIniFileW::TIniFileW(const QString& fileName) : TCustomIniFileW(fileName) {}

TIniFileW::~TIniFileW()
{
    UpdateFile();
}

QString TIniFileW::ReadString(const QString& section, const QString& ident, const QString& defaultValue) const
{
    return LoadDocument(FileName())->Value(section, ident, defaultValue);
}

void TIniFileW::WriteString(const QString& section, const QString& ident, const QString& value)
{
    WriteStrings({{section, ident, value}});
}

void TIniFileW::WriteStrings(const QList<IniValue>& values)
{
    for (const IniValue& v : values)
        CheckWritable(v.Section, v.Ident, v.Value);
    ModifyFile(FileName(), [&](IniDocument& doc) {
        bool changed = false;
        for (const IniValue& v : values)
            changed = doc.SetValue(v.Section, v.Ident, v.Value) || changed;
        return changed;
    });
}

void TIniFileW::ReplaceSections(const std::function<bool(const QString&)>& erase, const QList<IniValue>& values)
{
    for (const IniValue& v : values)
        CheckWritable(v.Section, v.Ident, v.Value);
    ModifyFile(FileName(), [&](IniDocument& doc) {
        const QStringList before = doc.Lines;
        QStringList erased;
        for (const IniDocument::Section& section : doc.Sections)
            if (erase(section.Name))
                erased.append(section.Name);
        for (const QString& section : erased)
            doc.EraseSection(section);
        for (const IniValue& v : values)
            doc.SetValue(v.Section, v.Ident, v.Value);
        return doc.Lines != before;
    });
}

int TIniFileW::AddMissingStrings(const QList<IniValue>& values)
{
    for (const IniValue& v : values)
        CheckWritable(v.Section, v.Ident, v.Value);
    int added = 0;
    // Decide on a read first, so that the usual case (nothing missing) takes
    // no lock and writes nothing.
    const auto current = LoadDocument(FileName());
    auto missingIn = [](const IniDocument& doc, const IniValue& v) {
        return !doc.FindKey(doc.FindSection(v.Section), v.Ident);
    };
    bool anyMissing = false;
    for (const IniValue& v : values)
        anyMissing = anyMissing || missingIn(*current, v);
    if (!anyMissing)
        return 0;
    ModifyFile(FileName(), [&](IniDocument& doc) {
        added = 0;
        for (const IniValue& v : values)
            if (missingIn(doc, v) && doc.SetValue(v.Section, v.Ident, v.Value))
                ++added;
        return added > 0;
    });
    return added;
}

void TIniFileW::ReadSection(const QString& section, QStringList& strings) const
{
    const auto doc = LoadDocument(FileName());
    strings = doc->KeyNames(doc->FindSection(section));
}

void TIniFileW::ReadSections(QStringList& strings) const
{
    strings = LoadDocument(FileName())->SectionNames();
}

void TIniFileW::ReadSectionValues(const QString& section, QStringList& strings) const
{
    strings = LoadDocument(FileName())->SectionValues(section);
}

void TIniFileW::EraseSection(const QString& section)
{
    ModifyFile(FileName(), [&](IniDocument& doc) { return doc.EraseSection(section); });
}

void TIniFileW::DeleteKey(const QString& section, const QString& ident)
{
    // A key that cannot be deleted is no reason to stop the caller.
    try {
        ModifyFile(FileName(), [&](IniDocument& doc) { return doc.DeleteKey(section, ident); });
    } catch (const EIniFileException& e) {
        WriteLog(e.Message());
    }
}

void TIniFileW::UpdateFile() {}

// ---------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(const QString& fileName)
    : TCustomIniFileW(fileName),
      FDocument(std::make_unique<IniDocument>(fileName.isEmpty() ? IniDocument() : *LoadDocument(fileName)))
{
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::Clear()
{
    *FDocument = IniDocument();
}

void TMemIniFile::SetStrings(const QStringList& lines)
{
    Clear();
    FDocument->Lines = lines;
    FDocument->Reindex();
}

void TMemIniFile::GetStrings(QStringList& lines) const
{
    lines = FDocument->Lines;
}

QStringList TMemIniFile::GetStrings() const
{
    return FDocument->Lines;
}

QString TMemIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue) const
{
    return FDocument->Value(section, ident, defaultValue);
}

void TMemIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    CheckWritable(section, ident, value);
    FDocument->SetValue(section, ident, value);
}

void TMemIniFile::ReadSection(const QString& section, QStringList& strings) const
{
    strings = FDocument->KeyNames(FDocument->FindSection(section));
}

void TMemIniFile::ReadSections(QStringList& strings) const
{
    strings = FDocument->SectionNames();
}

void TMemIniFile::ReadSectionValues(const QString& section, QStringList& strings) const
{
    strings = FDocument->SectionValues(section);
}

void TMemIniFile::EraseSection(const QString& section)
{
    FDocument->EraseSection(section);
}

void TMemIniFile::DeleteKey(const QString& section, const QString& ident)
{
    FDocument->DeleteKey(section, ident);
}

void TMemIniFile::UpdateFile()
{
    if (FileName().isEmpty())
        throw EIniFileException(UnableToWrite(FileName()));
    RequireFaithful(*FDocument, FileName());
    const QString target = WriteTarget(FileName());
    WriteLock lock(target, FileName());
    struct stat st {
    };
    const int mode = ::stat(NativePath(target).constData(), &st) == 0 ? int(st.st_mode) : -1;
    if (mode >= 0 && ::access(NativePath(target).constData(), W_OK) != 0)
        throw EIniFileException(UnableToWrite(FileName()));
    ReplaceFile(target, FileName(), EncodeIniLines(GetStrings()), mode);
}
