#pragma once
// Zip archives made by a test, with entries as a careless or hostile packer
// writes them: stored folders, links, "..", absolute names, names in CP866
// without the Unicode flag, sizes that lie.

#include "shared/base/ArchiveExtract.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

struct ZipEntry {
    enum Kind { File, Folder, SymLink, HardLink };
    ZipEntry(QString name, QByteArray bytes = {}, Kind type = File, QString linkTarget = {})
        : Name(std::move(name)), Bytes(std::move(bytes)), Type(type), LinkTarget(std::move(linkTarget))
    {
    }
    QString Name;
    QByteArray Bytes; // a file's data
    Kind Type = File;
    QString LinkTarget; // a link's target
    qint64 Size = -1;   // the size written into the header; -1: Bytes' size
};

// Writes the entries in order. Names go in as CP866 without the Unicode flag
// unless Utf8Names, as an old DOS or Windows packer wrote them.
inline void WriteZip(const QString& path, const QList<ZipEntry>& entries, bool utf8Names = false)
{
    // The names go in as written here whatever locale the test runs under.
    const ArchiveNameLocale names;
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (!utf8Names) {
        ASSERT_EQ(archive_write_set_options(a, "hdrcharset=CP866"), ARCHIVE_OK) << archive_error_string(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK)
        << archive_error_string(a);
    for (const ZipEntry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname_w(entry, e.Name.toStdWString().c_str());
        archive_entry_set_perm(entry, 0644);
        switch (e.Type) {
        case ZipEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.Size < 0 ? e.Bytes.size() : e.Size);
            break;
        case ZipEntry::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case ZipEntry::SymLink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_copy_symlink(entry, e.LinkTarget.toUtf8().constData());
            break;
        case ZipEntry::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_copy_hardlink(entry, e.LinkTarget.toUtf8().constData());
            break;
        }
        EXPECT_GE(archive_write_header(a, entry), ARCHIVE_WARN) << archive_error_string(a);
        if (e.Type == ZipEntry::File && !e.Bytes.isEmpty())
            archive_write_data(a, e.Bytes.constData(), size_t(e.Bytes.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}
