// Unpacking the player's firmware archive: files land flat in the firmware
// folder, which is replaced as a whole; an archive with an entry that could
// escape the folder or is no plain file is refused and changes nothing.

#include "cards/FirmwareArchive.h"
#include "common/LocaleGuard.h"
#include "common/TestFiles.h"
#include "common/ZipWriter.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

class FirmwareArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The error text has a known value, and Files starts with a stale OLD.BIN, so a later
        // check can show the folder was replaced as a whole.
        texts.Set({{"CantUnpackFile", "cannot unpack"}});
        ASSERT_TRUE(QDir().mkpath(files()));
        WriteFile(files() + "/OLD.BIN", "stale");
    }

    QString firmware() const { return dir.path() + "/FirmWare"; }
    QString files() const { return firmware() + "/Files"; }
    // The archive lies in the firmware folder beside Files, so replacing Files must not touch it.
    QString archive() const { return firmware() + "/firmware.zip"; }

    // Names in a folder, hidden ones too.
    static QStringList Names(const QString& folder)
    {
        // Sorting by name makes the lists directly comparable. Hidden and system entries are
        // included, so a leftover temporary entry would show.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    QTemporaryDir dir;
    LocalizedTexts texts;
};

} // namespace

TEST_F(FirmwareArchiveTest, UnpacksEveryFileFlatAndReplacesTheFolderWhole)
{
    // The archive has a folder entry, a path that uses a backslash, a Cyrillic name at the top
    // level, and two names that differ only in case.
    WriteZip(archive(), {{"fw/", {}, ZipEntry::Folder},
                         {"fw/BOOT.BIN", "boot"},
                         {"fw/sub\\data.img", "data"},
                         {QString::fromUtf8("ПРОШИВКА.TXT"), "readme"},
                         {"fw/boot.bin", "second boot"}});

    // The target may be given with a trailing slash.
    UnpackFirmware(archive(), files() + "/", texts);

    // The stale file is gone; of two names that a card cannot tell apart the
    // later one stays.
    EXPECT_EQ(Names(files()), QStringList({"boot.bin", "data.img", QString::fromUtf8("ПРОШИВКА.TXT")}));
    // Of BOOT.BIN and boot.bin, the file written later in the archive wins.
    EXPECT_EQ(ReadFile(files() + "/boot.bin"), "second boot");
    EXPECT_EQ(ReadFile(files() + "/data.img"), "data");
    EXPECT_EQ(ReadFile(files() + QString::fromUtf8("/ПРОШИВКА.TXT")), "readme");
    // The firmware folder holds only Files and the archive, with no work folder left over.
    EXPECT_EQ(Names(firmware()), QStringList({"Files", "firmware.zip"}));
}

TEST_F(FirmwareArchiveTest, UnicodeNamesStayUnicode)
{
    WriteZip(archive(), {{QString::fromUtf8("Прошивка.bin"), "x"}}, true);
    UnpackFirmware(archive(), files(), texts);
    EXPECT_EQ(Names(files()), QStringList({QString::fromUtf8("Прошивка.bin")}));
}

TEST_F(FirmwareArchiveTest, UnpacksUnderTheCLocale)
{
    // The main program started by a service or a bare login.
    const LocaleGuard c("C");
    ASSERT_TRUE(c.Ok());
    // The Cyrillic folder part is dropped and only the file name lands in Files.
    WriteZip(archive(), {{QString::fromUtf8("ПРОШИВКА/Файл.BIN"), "dos"}});
    UnpackFirmware(archive(), files(), texts);
    EXPECT_EQ(Names(files()), QStringList({QString::fromUtf8("Файл.BIN")}));
    WriteZip(archive(), {{QString::fromUtf8("Прошивка.bin"), "x"}}, true);
    UnpackFirmware(archive(), files(), texts);
    EXPECT_EQ(Names(files()), QStringList({QString::fromUtf8("Прошивка.bin")}));
}

TEST_F(FirmwareArchiveTest, MakesTheFolderWhenItIsMissing)
{
    // Files is removed first, so unpacking has to create it.
    ASSERT_TRUE(QDir(files()).removeRecursively());
    WriteZip(archive(), {{"a.bin", "a"}});
    UnpackFirmware(archive(), files(), texts);
    EXPECT_EQ(Names(files()), QStringList({"a.bin"}));
}

TEST_F(FirmwareArchiveTest, RefusesArchivesThatCouldWriteElsewhereAndChangesNothing)
{
    const struct {
        const char* what;
        ZipEntry bad;
    } cases[] = {
        {"parent folder", {"fw/../../evil.bin", "evil"}},
        {"parent folder, backslash", {"..\\evil.bin", "evil"}},
        {"absolute path", {dir.path() + "/evil.bin", "evil"}},
        {"drive letter", {"C:\\evil.bin", "evil"}},
        {"symbolic link", {"evil.bin", {}, ZipEntry::SymLink, dir.path() + "/outside.txt"}},
        {"too large", {"huge.bin", QByteArray(65 << 20, '\0')}},
    };
    WriteFile(dir.path() + "/outside.txt", "outside");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The bad entry sits between two good ones, so any file written before the refusal would
        // show up in the checks below.
        WriteZip(archive(), {{"fw/good.bin", "good"}, c.bad, {"last.bin", "last"}});
        try {
            UnpackFirmware(archive(), files(), texts);
            ADD_FAILURE() << "unpacked";
        } catch (const FirmwareArchiveError& e) {
            // The error carries the localized text, the context name and a non-empty cause.
            EXPECT_EQ(e.GetExtraInfo(), "cannot unpack");
            EXPECT_EQ(e.Context(), "ArcOnError");
            EXPECT_FALSE(e.Cause().isEmpty());
        }
        // Files still holds only OLD.BIN. Nothing was written beside the firmware folder or into
        // outside.txt.
        EXPECT_EQ(Names(files()), QStringList({"OLD.BIN"}));
        EXPECT_EQ(Names(firmware()), QStringList({"Files", "firmware.zip"}));
        EXPECT_EQ(Names(dir.path()), QStringList({"FirmWare", "outside.txt"}));
        EXPECT_EQ(ReadFile(dir.path() + "/outside.txt"), "outside");
    }
}

TEST_F(FirmwareArchiveTest, ABrokenOrMissingArchiveIsReportedWithItsReason)
{
    // A file that is not a zip and a missing path are each reported, and the cause names the path
    // given.
    WriteFile(archive(), "this is no zip");
    for (const QString& path : {archive(), firmware() + "/missing.zip"}) {
        try {
            UnpackFirmware(path, files(), texts);
            ADD_FAILURE() << "unpacked";
        } catch (const FirmwareArchiveError& e) {
            EXPECT_EQ(e.GetExtraInfo(), "cannot unpack");
            EXPECT_TRUE(e.Cause().contains(path)) << e.Cause().toStdString();
        }
        // A failed unpack leaves the old contents of Files in place.
        EXPECT_EQ(Names(files()), QStringList({"OLD.BIN"}));
    }
}
