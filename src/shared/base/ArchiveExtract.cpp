/*
 * Lists and extracts archives through libarchive. Entries whose paths leave the target folder are
 * refused, and so are links, special files, and archives over the entry, size or count limits.
 * listChecked reads the whole archive once to check it, then ExtractArchive reads it a second time
 * and requires the same paths in the same order. Files are created NewOnly. Failures throw
 * LocalizedError, with English log text and user text keyed under ArchiveExtract.Messages. Both
 * entry points switch the thread's character-type locale to C.UTF-8 while they run.
 */
#include "shared/base/ArchiveExtract.h"

#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/catalogue/Playlist.h"

#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <clocale>
#include <locale.h>
#include <memory>
#include <sys/stat.h>

namespace
{

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// Text is the log's English, Key and BuiltIn the librarian's text, whose
// "%s" are Args and, last, the archive's name.
[[noreturn]] void fail(const QString& archiveName, const QString& text, const char* key, const char* builtIn,
                       QVariantList args = {})
{
    // The archive name always fills the last placeholder: with args {name}, the EntryOutside text
    // gets the entry name first and the archive name second.
    args.append(archiveName);
    throw LocalizedError(QStringLiteral("ExtractArchive"), QStringLiteral("Archive \"%1\": %2").arg(archiveName, text),
                         QLatin1String("ArchiveExtract.Messages.") + QLatin1String(key), QString::fromUtf8(builtIn),
                         args);
}

// libarchive's own text (English) for the log; the librarian hears that the
// archive cannot be read.
[[noreturn]] void failUnreadable(const QString& archiveName, archive* a)
{
    // A null reader means archive_read_new could not allocate one.
    fail(archiveName, a ? QString::fromLocal8Bit(archive_error_string(a)) : QStringLiteral("out of memory"),
         "Unreadable", "Архив повреждён или не читается: %s");
}

ArchivePtr openArchive(const QString& fileName, const ArchiveOptions& options)
{
    ArchivePtr a(archive_read_new());
    if (!a)
        failUnreadable(fileName, nullptr);
    archive_read_support_format_all(a.get());
    // Every format and every compression filter libarchive knows is enabled.
    archive_read_support_filter_all(a.get());
    // NameCharset is passed as the hdrcharset option so that code-page names are converted; a
    // rejected option counts as an unreadable archive.
    if (!options.NameCharset.isEmpty() &&
        archive_read_set_options(a.get(), ("hdrcharset=" + options.NameCharset).constData()) != ARCHIVE_OK)
        failUnreadable(fileName, a.get());
    if (archive_read_open_filename(a.get(), NativePath(fileName).constData(), 64 * 1024) != ARCHIVE_OK)
        failUnreadable(fileName, a.get());
    return a;
}

QString entryName(archive_entry* entry)
{
    // Names are UTF-8 in archives of today's packers; older ones carry the
    // packer's code page, which libarchive converts when it was told which
    // one and otherwise hands over as it stands.
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

// The entry's relative path with "/", or the reason it is refused.
QString checkedPath(const QString& archiveName, archive_entry* entry)
{
    const QString name = entryName(entry);
    // The name IsSafeRelativePath refuses is checked as stored, before backslashes are turned into
    // slashes.
    if (!IsSafeRelativePath(name))
        fail(archiveName, QStringLiteral("the entry \"%1\" points outside the folder").arg(name), "EntryOutside",
             "Элемент «%s» указывает за пределы папки. Архив: %s", {name});
    // Hard and symbolic links are refused alike, so extraction only ever makes plain files and
    // folders.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
        fail(archiveName, QStringLiteral("the entry \"%1\" is a link").arg(name), "EntryLink",
             "Элемент «%s» является ссылкой. Архив: %s", {name});
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR)
        fail(archiveName, QStringLiteral("the entry \"%1\" is no file").arg(name), "EntryNoFile",
             "Элемент «%s» не является файлом. Архив: %s", {name});
    // Backslashes become slashes, and empty and "." parts are dropped. For example "a\.\b//c.txt"
    // gives "a/b/c.txt", and "./" gives an empty path.
    QString path = name;
    path.replace(u'\\', u'/');
    QStringList parts;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts))
        if (part != QLatin1String("."))
            parts.append(part);
    return parts.join(u'/');
}

struct Listing {
    QStringList Paths;
    QList<bool> Folders;
};

Listing listChecked(const QString& fileName, const ArchiveOptions& options)
{
    ArchivePtr a = openArchive(fileName, options);
    Listing listing;
    qint64 total = 0;
    archive_entry* entry = nullptr;
    int r;
    // Entries that come with ARCHIVE_WARN are accepted like ARCHIVE_OK ones; any other result ends
    // the loop.
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const QString path = checkedPath(fileName, entry);
        // A header without a size counts as 0 here; writeEntry checks the bytes actually unpacked.
        const qint64 size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        total += size;
        // With MaxTotalBytes 100, entries of 60 and 50 bytes fail at the second one, on a total of
        // 110, even though each is under MaxEntryBytes.
        if (size > options.MaxEntryBytes || total > options.MaxTotalBytes)
            fail(fileName, QStringLiteral("the entry \"%1\" is too large").arg(path), "EntryTooLarge",
                 "Элемент «%s» слишком велик. Архив: %s", {path});
        listing.Paths.append(path);
        listing.Folders.append(archive_entry_filetype(entry) == AE_IFDIR);
        // Checked after the append, so the entry after MaxEntries entries is the one that fails.
        if (listing.Paths.size() > options.MaxEntries)
            fail(fileName, QStringLiteral("too many entries"), "TooManyEntries",
                 "В архиве слишком много элементов: %s");
    }
    // Anything but a clean end of archive counts as unreadable.
    if (r != ARCHIVE_EOF)
        failUnreadable(fileName, a.get());
    return listing;
}

void writeEntry(const QString& fileName, archive* a, const QString& target, const QString& path,
                const ArchiveOptions& options, qint64& total)
{
    QFile out(target);
    // NewOnly: a name given twice in the archive never overwrites the first.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail(fileName, QStringLiteral("cannot create \"%1\": %2").arg(target, out.errorString()), "CantWrite",
             "Не удалось записать файл %s. Архив: %s", {target});
    qint64 written = 0;
    char buffer[64 * 1024];
    for (;;) {
        // 0 ends the entry and a negative value is a read error.
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0)
            failUnreadable(fileName, a);
        written += n;
        total += n;
        // The header's size was checked; what it unpacks to is checked too.
        if (written > options.MaxEntryBytes || total > options.MaxTotalBytes)
            fail(fileName, QStringLiteral("the entry \"%1\" is too large").arg(path), "EntryTooLarge",
                 "Элемент «%s» слишком велик. Архив: %s", {path});
        if (out.write(buffer, n) != n)
            fail(fileName, QStringLiteral("cannot write \"%1\": %2").arg(target, out.errorString()), "CantWrite",
                 "Не удалось записать файл %s. Архив: %s", {target});
    }
    // Data is flushed while errors can still be reported; the QFile closes on destruction.
    if (!out.flush())
        fail(fileName, QStringLiteral("cannot write \"%1\": %2").arg(target, out.errorString()), "CantWrite",
             "Не удалось записать файл %s. Архив: %s", {target});
}

} // namespace

ArchiveNameLocale::ArchiveNameLocale()
{
    // Only the character type: messages, numbers and the rest stay as the
    // thread has them. Debian's C library has "C.UTF-8" built in.
    const locale_t base = ::duplocale(::uselocale(locale_t(nullptr)));
    if (!base)
        return;
    const locale_t own = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
    if (!own) {
        ::freelocale(base);
        return;
    }
    FOwn = own;
    // FPrevious is restored by the destructor; when either step above fails, the thread's locale
    // is left untouched and the destructor does nothing.
    FPrevious = ::uselocale(own);
}

ArchiveNameLocale::~ArchiveNameLocale()
{
    if (!FOwn)
        return;
    ::uselocale(static_cast<locale_t>(FPrevious));
    ::freelocale(static_cast<locale_t>(FOwn));
}

QStringList ListArchive(const QString& archiveName, const ArchiveOptions& options)
{
    const ArchiveNameLocale names;
    return listChecked(archiveName, options).Paths;
}

QStringList ExtractArchive(const QString& archiveName, const QString& folder, const ArchiveOptions& options)
{
    const ArchiveNameLocale names;
    const Listing listing = listChecked(archiveName, options);
    // The trailing slash lets root + path join into a full path.
    const QString root = QDir(folder).absolutePath() + u'/';
    if (!QDir().mkpath(root))
        fail(archiveName, QStringLiteral("cannot create the folder \"%1\"").arg(root), "CantCreateFolder",
             "Не удалось создать папку %s. Архив: %s", {root});

    ArchivePtr a = openArchive(archiveName, options);
    archive_entry* entry = nullptr;
    qint64 total = 0;
    for (qsizetype i = 0; i < listing.Paths.size(); ++i) {
        // Warnings pass as they do in the listing; failed or fatal reads end as unreadable.
        if (archive_read_next_header(a.get(), &entry) < ARCHIVE_WARN)
            failUnreadable(archiveName, a.get());
        // The archive is read twice: what the second reading says must be
        // what the first one checked.
        const QString path = checkedPath(archiveName, entry);
        if (path != listing.Paths[i])
            fail(archiveName, QStringLiteral("the archive changed while it was read"), "Changed",
                 "Архив изменился, пока его читали: %s");
        // Entries whose path normalizes to empty, such as "./", are only counted and not
        // extracted.
        if (path.isEmpty())
            continue;
        const QString target = root + path;
        if (listing.Folders[i]) {
            if (!QDir().mkpath(target))
                fail(archiveName, QStringLiteral("cannot create the folder \"%1\"").arg(target), "CantCreateFolder",
                     "Не удалось создать папку %s. Архив: %s", {target});
            continue;
        }
        const qsizetype slash = path.lastIndexOf(u'/');
        // The parent folders of a file are made even when their folder entry is missing or comes
        // later; a top-level file has no slash and needs none.
        if (slash > 0 && !QDir().mkpath(root + path.left(slash)))
            fail(archiveName, QStringLiteral("cannot create the folder \"%1\"").arg(root + path.left(slash)),
                 "CantCreateFolder", "Не удалось создать папку %s. Архив: %s", {root + path.left(slash)});
        // total runs across all entries, so MaxTotalBytes limits the sum of unpacked bytes.
        writeEntry(archiveName, a.get(), target, path, options, total);
    }
    // The result is the checked list, which includes folders and empty paths.
    return listing.Paths;
}
