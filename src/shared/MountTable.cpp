/*
 * Parses mountinfo text into MountEntry records and answers two questions: which mount holds a
 * path, and where a device's whole volume is mounted. Load reads the file and hands the text to
 * Parse, which keeps only lines that parse. Both lookups scan the entries in table order.
 */
#include "shared/MountTable.h"

#include <QDir>
#include <QFile>

namespace {

// mountinfo writes blank, tab, newline and backslash in paths as \ooo.
QString DecodeMountField(const QString& field)
{
    if (!field.contains(QLatin1Char('\\')))
        return field;
    const QByteArray bytes = field.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A backslash followed by three octal digits becomes one byte, so "a\040b" becomes "a b".
        // Decoding works on bytes, so multi-byte UTF-8 names come back intact. Any other backslash
        // is copied unchanged.
        if (c == '\\' && i + 3 < bytes.size()) {
            const QByteArray oct = bytes.mid(i + 1, 3);
            bool ok = oct.size() == 3;
            for (char d : oct)
                ok = ok && d >= '0' && d <= '7';
            if (ok) {
                out.append(char(oct.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

bool HasOption(const QString& options, QLatin1StringView name)
{
    const QStringList parts = options.split(QLatin1Char(','));
    return parts.contains(QString(name));
}

std::optional<MountEntry> ParseLine(const QString& line)
{
    // Fields: six fixed ones, any optional fields, a lone "-", then file system type, source and
    // super options. The search for "-" starts at index 6 so the fixed fields are skipped, and
    // sep+2 must exist.
    const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype sep = f.indexOf(QStringLiteral("-"), 6);
    if (f.size() < 6 || sep < 0 || sep + 2 >= f.size())
        return std::nullopt;
    MountEntry e;
    bool okId = false, okParent = false;
    e.MountId = f[0].toInt(&okId);
    e.ParentId = f[1].toInt(&okParent);
    const QStringList dev = f[2].split(QLatin1Char(':'));
    if (!okId || !okParent || dev.size() != 2)
        return std::nullopt;
    bool okMajor = false, okMinor = false;
    e.Major = dev[0].toUInt(&okMajor);
    e.Minor = dev[1].toUInt(&okMinor);
    if (!okMajor || !okMinor)
        return std::nullopt;
    e.Root = DecodeMountField(f[3]);
    e.MountPoint = DecodeMountField(f[4]);
    e.MountOptions = f[5];
    e.FsType = DecodeMountField(f[sep + 1]);
    e.Source = DecodeMountField(f[sep + 2]);
    e.SuperOptions = sep + 3 < f.size() ? f[sep + 3] : QString();
    // Entries whose mount point is not absolute are dropped.
    if (!e.MountPoint.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return e;
}

bool IsUnder(const QString& path, const QString& mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return true;
    // The character after the prefix must be "/", so "/mnt/card" holds "/mnt/card/x" but not
    // "/mnt/cards".
    return path == mountPoint || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == QLatin1Char('/'));
}

} // namespace

bool MountEntry::IsReadOnly() const
{
    // Options must match exactly after splitting on commas, so only "ro" itself counts.
    return HasOption(MountOptions, QLatin1StringView("ro")) || HasOption(SuperOptions, QLatin1StringView("ro"));
}

MountTable MountTable::Parse(const QString& text)
{
    MountTable table;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (auto e = ParseLine(line.trimmed()))
            table.FEntries.append(*e);
    }
    return table;
}

MountTable MountTable::Load(const QString& root)
{
    QFile f(QDir::cleanPath(root + QStringLiteral("/proc/self/mountinfo")));
    // proc files report size 0: read until the end rather than by size.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return Parse(QString::fromUtf8(f.readAll()));
}

std::optional<MountEntry> MountTable::FindMountFor(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    const MountEntry* best = nullptr;
    for (const MountEntry& e : FEntries) {
        if (!IsUnder(clean, e.MountPoint))
            continue;
        // The comparison uses >=, so among equally long mount points the later entry wins, which
        // is the mount stacked on top.
        if (!best || e.MountPoint.size() >= best->MountPoint.size())
            best = &e;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

QList<MountEntry> MountTable::MountsOfDevice(quint32 major, quint32 minor) const
{
    QList<MountEntry> result;
    for (const MountEntry& e : FEntries) {
        if (e.Major == major && e.Minor == minor && e.Root == QLatin1String("/"))
            result.append(e);
    }
    return result;
}
