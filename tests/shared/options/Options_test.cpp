// The settings object: values with their defaults and forcings, the storage
// list and its rebuild by the first program, the column choices, and the
// failures that end a program's start.

#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "shared/base/LogUtils.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"
#include "shared/devices/MountTable.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/options/Options.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Makes the parent folder first, since QFile does not create missing folders, and truncates so a
// shorter text leaves no tail of an earlier file; a failed open ends only this helper, and the
// calling test goes on.
void writeText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// Gives an empty string when there is no log file yet, so the callers' contains() checks fail
// instead of reading a file that is absent.
QString readLog(const ProgramContext& context)
{
    QFile file(context.Log().FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A folder below a removable-media root whose volume the tests' mount table
// (MountTableRoot) never has.
QString unmountedFolder(const QString& name)
{
    // The trailing slash gives the same folder form that storage() returns, so the tests can
    // compare the folders that Options reports directly with these strings.
    return QStringLiteral("/media/zlv-test-no-volume/") + name + "/";
}

// Counts how often a file is replaced by a rename over it, the way the ini
// layer writes.
class FileReplacementCounter
{
public:
    // Watches the folder and not the file: a rename over the file swaps in a new inode, and a
    // watch on the file would stay with the old one. FName is kept so that events for other files
    // in the same folder are not counted. The descriptor is non-blocking so that Take can drain
    // the queue without waiting.
    explicit FileReplacementCounter(const QString& path)
        : FName(QFile::encodeName(QFileInfo(path).fileName())), FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        // A failed watch is reported here, but the test still runs; Take would then count zero.
        EXPECT_GE(::inotify_add_watch(FFd, folder.constData(), IN_MOVED_TO), 0);
    }
    // Closing the inotify descriptor also drops its watch.
    ~FileReplacementCounter() { ::close(FFd); }
    FileReplacementCounter(const FileReplacementCounter&) = delete;
    FileReplacementCounter& operator=(const FileReplacementCounter&) = delete;

    // The replacements since the last call; the kernel queues the events as the
    // writes happen, so nothing needs waiting for.
    int Take()
    {
        int count = 0;
        // Aligned for inotify_event so the cast at offset 0 is aligned; later records sit at
        // offsets the kernel chooses, because each is the header followed by len bytes of name.
        alignas(inotify_event) char buffer[8192];
        // Reads until read() returns 0 or -1; with IN_NONBLOCK, an empty queue gives -1 at once,
        // so this drains whatever is queued and stops.
        for (ssize_t n; (n = ::read(FFd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // A len of 0 would mean an event about the watched folder itself, with no name;
                // the name is NUL-terminated, so the QByteArray built from it stops at the name's
                // end.
                if (event->len > 0 && QByteArray(event->name) == FName)
                    ++count;
                // Moves past the header and the padded name; a record with len 16 advances by
                // sizeof(inotify_event) + 16.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    QByteArray FName;
    int FFd;
};

class OptionsTest : public ::testing::Test
{
protected:
    // Each test, and each loop round that calls SetUp again, starts as a first start: no settings,
    // no library, no log. The mount table lists only an ext4 root, so every folder under /media
    // has no volume. SystemRoot must point at it before create() runs its checks.
    void SetUp() override
    {
        QDir(GetSettingsFolder()).removeRecursively();
        QDir(GetDefaultLibraryRoot()).removeRecursively();
        QFile::remove(ctx.context.Log().FilePath());
        // A single mountinfo line: the root "/" on /dev/sda1, ext4, read-write.
        mounts.Write(QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"));
        ctx.context.Environment().SystemRoot = mounts.Root();
        writeLanguageFile();
    }

    // English texts for the messages and captions for two columns. The first
    // load of the text block completes the file with every key it lacks
    // (one synced write each); later tests start from the completed file.
    static void writeLanguageFile()
    {
        // The static copy outlives each test in this process. Only the first call lets Load()
        // complete the file and captures the result, then returns. Later calls only write back the
        // captured bytes and skip the completing writes.
        static QByteArray completed;
        if (completed.isEmpty()) {
            WriteLanguageFile("SearchFields.lbStorageName=Storage\n"
                              "OptionsForm.Messages.CheckStorage=Checking %s\n"
                              "StorageInaccessible=Storage %s inaccessible\n"
                              "AllStorageInaccessible=All storages inaccessible\n"
                              "UserDBInaccessible=Readers %s inaccessible\n"
                              "StatisticDBInaccessible=Statistics %s inaccessible\n"
                              "books.mdb.books.Title=Title\n"
                              "books.mdb.books.Author=Author\n");
            // Load() writes the missing keys into the file on disk, so reading the file right
            // after captures the completed version.
            LocalizedTexts().Load();
            QFile file(GetLanguageFilePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            completed = file.readAll();
            return;
        }
        // SetUp removed the settings folder, so it has to be made again before the file can be
        // written.
        QDir().mkpath(GetSettingsFolder());
        QFile file(GetLanguageFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(completed);
    }

    // A storage folder with its catalogue, as a library that used it has it.
    QString storage(const QString& name) const
    {
        // The returned folder ends in '/', the same form as the folders Options reports, so tests
        // can compare them with EXPECT_EQ.
        const QString folder = dir.path() + "/" + name + "/";
        MakeDatabase(folder, "books.mdb");
        return folder;
    }

    // A settings file with these [Common] lines.
    void writeSettings(const QStringList& commonLines)
    {
        // Replaces the whole settings file, so each call starts with only the given [Common] lines
        // and no other section.
        writeText(GetSettingsFilePath(), "[Common]\n" + commonLines.join('\n') + "\n");
    }

    std::unique_ptr<Options> create()
    {
        // Each status text that Options passes to the callback is appended to reports; for
        // example, a check of three storages gives "Checking Cee", "Checking Bee", "Checking Aye"
        // and then "".
        return std::make_unique<Options>(ctx.context, [this](const QString& text) { reports.append(text); });
    }

    QStringList aliases(const Options& options) const { return options.StorageAliases(); }

    QString readLog() const { return ::readLog(ctx.context); }

    // ctx holds the program context and ctx.fake, whose shown list and texts() record the messages
    // shown to the user.
    TestContext ctx;
    // Root of the mount table that SetUp writes and that SystemRoot points to.
    MountTableRoot mounts;
    // Storage folders made by storage() live here and are removed along with the fixture.
    QTemporaryDir dir;
    QStringList reports;
};

} // namespace

TEST_F(OptionsTest, FirstStartAddsTheDefaultStorageAndMakesTheDatabases)
{
    auto options = create();
    // No settings file existed, so this first start reports it missing and writes one.
    EXPECT_TRUE(options->SettingsFileWasMissing());
    EXPECT_TRUE(QFile::exists(GetSettingsFilePath()));

    const QList<Storage> storages = options->Storages();
    ASSERT_EQ(storages.size(), 1);
    EXPECT_EQ(storages[0].Folder, GetDefaultStoragePath());
    EXPECT_EQ(storages[0].Alias, QString("Storage 1"));
    EXPECT_TRUE(storages[0].Enabled);
    for (const QString file : {"books.mdb", "users.mdb", "statistics.mdb"})
        EXPECT_TRUE(QFile::exists(GetDefaultStoragePath() + file)) << file.toStdString();
    EXPECT_TRUE(QFile::exists(GetImportFolder() + "import.mdb"));
    // Reader cards hold personal data: only the owner may read them.
    const auto readers = QFile::permissions(GetDefaultStoragePath() + "users.mdb");
    // users.mdb must have owner read and write and no group or other bits.
    EXPECT_TRUE(readers.testFlag(QFile::ReadOwner) && readers.testFlag(QFile::WriteOwner));
    EXPECT_FALSE(readers & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    // No warning on a first start: the wizard is about to ask for storages.
    EXPECT_TRUE(ctx.fake->texts().isEmpty()) << ctx.fake->texts().join('|').toStdString();

    TIniFileW ini(GetSettingsFilePath());
    // LibPath and Aliases are ';'-terminated lists with one entry per storage, so one storage
    // gives "path;" and "Storage 1;".
    EXPECT_EQ(ini.ReadString("Common", "LibPath", ""), GetDefaultStoragePath() + ";");
    EXPECT_EQ(ini.ReadString("Common", "Aliases", ""), QString("Storage 1;"));
    // A new column section checks exactly the default columns.
    QStringList checked;
    for (const QString& key : ini.ReadSection("BookColumns"))
        if (ini.ReadBool("BookColumns", key, false))
            checked.append(key);
    // Sorted so that the order of keys in the section does not affect the comparison.
    checked.sort(Qt::CaseInsensitive);
    EXPECT_EQ(checked, QStringList({"Announcer", "Author", "Title", "Total_length_SEC", "Total_size_KB"}));
    // More than five keys: the unchecked columns are written to the section too.
    EXPECT_GT(ini.ReadSection("BookColumns").size(), 5);
    // Only columns with a caption are offered in the views.
    ColumnChoice choice = options->GetFieldsSetupList(ColumnChoiceKind::BookColumns);
    // Of the five checked columns, only Title and Author have captions in the language file, so
    // two are offered.
    ASSERT_EQ(choice.size(), 2);
    EXPECT_TRUE(choice[0].Checked && choice[1].Checked);
    // The Excel export keeps every column.
    EXPECT_EQ(options->GetFieldsSetupList(ColumnChoiceKind::ExcelExportColumns).size(),
              ini.ReadSection("ExcelExportColumns").size());

    const QString log = readLog();
    // FirstSynchro is logged right after the form-create line on a first start.
    EXPECT_TRUE(log.contains("TOptionsForm.FormCreate\nFirstSynchro\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("TOptionsForm.FormCreate Finish\n"));
    EXPECT_EQ(reports.last(), QString()); // the splash status is cleared after the checks

    // The settings connection ends on the default storage's catalogue.
    EXPECT_EQ(QFileInfo(options->GetConnection().FileName()).canonicalFilePath(),
              QFileInfo(GetDefaultStoragePath() + "books.mdb").canonicalFilePath());
    // One parameter is bound to '?'; the empty catalogue gives one row whose single value is 0.
    const Recordset count = options->ExecuteSQL("SELECT COUNT(*) FROM BOOKS WHERE Title = ?", {"none"});
    ASSERT_EQ(count.RecordCount(), 1);
    EXPECT_EQ(count.GetInt(0, 0), 0);
    // LastSQL keeps the statement text with its placeholder, not the bound value.
    EXPECT_EQ(options->LastSQL(), QString("SELECT COUNT(*) FROM BOOKS WHERE Title = ?"));

    // The second instance finds the file the first one wrote.
    auto second = create();
    EXPECT_FALSE(second->SettingsFileWasMissing());
}

TEST_F(OptionsTest, DefaultsAndForcingsOfTheCommonValues)
{
    const QString def = GetDefaultStoragePath();
    // Two storages, with A as the default; several cases need more than one storage so that
    // UseDefaultLibPath is not forced.
    const QString two = "LibPath=" + storage("A") + ";" + storage("B") + ";";
    const QString inA = "DefaultLibPath=" + storage("A");
    const QString readers = dir.path() + "/readers";
    // The readers folder gets a users.mdb, so its path is accepted as given.
    MakeDatabase(readers, "users.mdb");
    using Get = std::function<QString(const CommonSettings&)>;
    const auto flag = [](bool b) { return b ? QString("1") : QString("0"); };
    // Each case gives the [Common] lines, picks one value and names the expected value as text, so
    // flags and numbers compare as strings. The table shows that a missing or empty key gives the
    // default. A DefaultLibPath without its slash comes back with one. Only .gkf and .rgk are
    // taken as extensions, and case counts: ".GKF" falls back to ".mp3". A negative reserve falls
    // back to the default, while 5000000000, beyond a 32-bit int, is kept.
    struct Case {
        QStringList lines;
        Get get;
        QString expected;
    } cases[] = {
        {{}, [](auto& v) { return v.DefaultLibPath; }, def},
        {{"DefaultLibPath="}, [](auto& v) { return v.DefaultLibPath; }, def},
        {{"DefaultLibPath=" + storage("A").chopped(1), "LibPath=" + storage("A")},
         [](auto& v) { return v.DefaultLibPath; },
         storage("A")},
        {{}, [](auto& v) { return v.UserDatabasePath; }, def},
        {{"UserDatabasePath=" + readers},
         [](auto& v) { return v.UserDatabasePath; },
         dir.path() + "/readers/"},
        {{}, [](auto& v) { return v.StatisticDatabasePath; }, def},
        {{}, [](auto& v) { return v.SoundFileExt; }, ".mp3"},
        {{"SoundFileExt=.wav"}, [](auto& v) { return v.SoundFileExt; }, ".mp3"},
        {{"SoundFileExt=.GKF"}, [](auto& v) { return v.SoundFileExt; }, ".mp3"},
        {{"SoundFileExt=.gkf"}, [](auto& v) { return v.SoundFileExt; }, ".gkf"},
        {{}, [](auto& v) { return v.PlayListFileExt; }, ".m3u"},
        {{"PlayListFileExt=.txt"}, [](auto& v) { return v.PlayListFileExt; }, ".m3u"},
        {{"PlayListFileExt=.rgk"}, [](auto& v) { return v.PlayListFileExt; }, ".rgk"},
        // One storage: working in the default storage only is forced.
        {{"UseDefaultLibPath=0"}, [&](auto& v) { return flag(v.UseDefaultLibPath); }, "1"},
        {{"UseDefaultLibPath=0", two, inA}, [&](auto& v) { return flag(v.UseDefaultLibPath); }, "0"},
        {{two, inA}, [&](auto& v) { return flag(v.UseDefaultLibPath); }, "0"},
        {{}, [&](auto& v) { return flag(v.UseDefaultReader); }, "0"},
        {{"UseDefaultReader=1"}, [&](auto& v) { return flag(v.UseDefaultReader); }, "1"},
        {{}, [&](auto& v) { return flag(v.UseMultiUsb); }, "1"},
        {{"UseMultiUsb=0"}, [&](auto& v) { return flag(v.UseMultiUsb); }, "0"},
        {{}, [&](auto& v) { return flag(v.WritePreview); }, "1"},
        {{}, [&](auto& v) { return flag(v.DisableDelete); }, "0"},
        {{"DisableDelete=1"}, [&](auto& v) { return flag(v.DisableDelete); }, "1"},
        {{}, [](auto& v) { return QString::number(v.Reencoder); }, "0"},
        {{"Reencoder=1"}, [](auto& v) { return QString::number(v.Reencoder); }, "1"},
        {{}, [](auto& v) { return QString::number(v.RootFreeSpaceReserve); }, "1610612736"},
        {{"RootFreeSpaceReserve=5000000000"},
         [](auto& v) { return QString::number(v.RootFreeSpaceReserve); },
         "5000000000"},
        {{"RootFreeSpaceReserve=-1"}, [](auto& v) { return QString::number(v.RootFreeSpaceReserve); }, "1610612736"},
        {{}, [](auto& v) { return v.FirmwareUrl; }, DefaultFirmwareUrl},
        {{"FirmwareUrl="}, [](auto& v) { return v.FirmwareUrl; }, DefaultFirmwareUrl},
        {{"FirmwareUrl=https://mirror.example.org/fw.zip"},
         [](auto& v) { return v.FirmwareUrl; },
         "https://mirror.example.org/fw.zip"},
    };
    // SetUp is called again because the previous case's create() wrote a settings file.
    for (const Case& c : cases) {
        SetUp();
        writeSettings(c.lines);
        auto options = create();
        // The streamed lines name the failing case.
        EXPECT_EQ(c.get(options->Values()), c.expected) << c.lines.join(' ').toStdString();
    }
}

TEST_F(OptionsTest, AnUnreachableStorageIsDisabledAndReportedOnce)
{
    // B lies under /media, which the mount table has no volume for, so only B fails its check.
    writeSettings({"LibPath=" + storage("A") + ";" + unmountedFolder("B") + ";" + storage("C") + ";",
                   "Aliases=Aye;Bee;Cee;", "LaunchWizard=0", "DefaultLibPath=" + storage("A")});
    auto options = create();

    // Listed from the last kept storage to the first.
    const QList<Storage> storages = options->Storages();
    ASSERT_EQ(storages.size(), 3);
    EXPECT_EQ(storages[0].Alias, QString("Cee"));
    EXPECT_EQ(storages[1].Alias, QString("Bee"));
    EXPECT_EQ(storages[2].Alias, QString("Aye"));
    EXPECT_TRUE(storages[0].Enabled);
    // An unreachable storage is kept in the list but disabled, not dropped.
    EXPECT_FALSE(storages[1].Enabled);
    EXPECT_TRUE(storages[2].Enabled);
    EXPECT_TRUE(QFile::exists(storage("A") + "books.mdb"));
    EXPECT_TRUE(QFile::exists(storage("C") + "books.mdb"));
    // The check does not create the folder of an unreachable storage.
    EXPECT_FALSE(QFileInfo::exists(unmountedFolder("B")));

    EXPECT_EQ(ctx.fake->texts(), QStringList({"Storage Bee inaccessible"}));
    EXPECT_TRUE(readLog().contains("Path not found:" + unmountedFolder("B") + "\n"));
    // Status texts follow the reversed order, and the empty text that closes the checks comes
    // fourth.
    EXPECT_EQ(reports.mid(0, 4), QStringList({"Checking Cee", "Checking Bee", "Checking Aye", ""}));
    // The path may be given with or without its trailing slash; the case must match, so an
    // upper-cased path finds no alias.
    EXPECT_EQ(options->GetAliasByPath(storage("C")), QString("Cee"));
    EXPECT_EQ(options->GetAliasByPath(storage("C").chopped(1)), QString("Cee"));
    EXPECT_EQ(options->GetAliasByPath(storage("C").toUpper()), QString());
}

TEST_F(OptionsTest, WhenNoStorageIsReachableTheDefaultStorageIsAddedOnlyWhenItIsThere)
{
    // Run once without the wizard and once with it; only the run without it adds the "all
    // inaccessible" warning.
    for (const bool launchWizard : {false, true}) {
        SetUp();
        // The default storage's catalogue exists, which lets the default storage be added.
        MakeDatabase(GetDefaultStoragePath(), "books.mdb");
        writeSettings({"LibPath=" + unmountedFolder("A") + ";", "Aliases=Storage 1;",
                       QString("LaunchWizard=") + (launchWizard ? "1" : "0")});
        // ctx is not rebuilt by SetUp, so messages from the previous round must be cleared here.
        ctx.fake->shown.clear();
        auto options = create();

        QStringList expected = {"Storage Storage 1 inaccessible"};
        if (!launchWizard)
            expected.append("All storages inaccessible");
        EXPECT_EQ(ctx.fake->texts(), expected);

        const QList<Storage> storages = options->Storages();
        ASSERT_EQ(storages.size(), 2);
        EXPECT_EQ(storages[0].Folder, unmountedFolder("A"));
        EXPECT_FALSE(storages[0].Enabled);
        EXPECT_EQ(storages[1].Folder, GetDefaultStoragePath());
        // The new alias counts up past the taken "Storage 1".
        EXPECT_EQ(storages[1].Alias, QString("Storage 2")); // "Storage 1" is taken
        EXPECT_TRUE(storages[1].Enabled);
        TIniFileW ini(GetSettingsFilePath());
        // The default storage is appended after the kept entry, in both lists.
        EXPECT_EQ(ini.ReadString("Common", "LibPath", ""), unmountedFolder("A") + ";" + GetDefaultStoragePath() + ";");
        EXPECT_EQ(ini.ReadString("Common", "Aliases", ""), QString("Storage 1;Storage 2;"));
    }

    // Without its catalogue the default storage is not made to stand in: the
    // kept storages stay as they are and the start stops at the missing
    // default storage.
    SetUp();
    // Same settings, but without the default catalogue: create() throws SettingsNotLoaded.
    writeSettings({"LibPath=" + unmountedFolder("A") + ";", "Aliases=Storage 1;", "LaunchWizard=0"});
    EXPECT_THROW(create(), SettingsNotLoaded);
    EXPECT_FALSE(QFileInfo::exists(GetDefaultStoragePath()));
    TIniFileW ini(GetSettingsFilePath());
    EXPECT_EQ(ini.ReadString("Common", "LibPath", ""), unmountedFolder("A") + ";");
}

TEST_F(OptionsTest, AStorageOnAnOpticalDiscIsRefused)
{
    // The path is resolved first, so the mount point written to the table is the real path of the
    // temporary folder.
    const QString disc = QFileInfo(dir.path()).canonicalFilePath() + "/disc";
    ASSERT_TRUE(QDir().mkpath(disc));
    // A second mount puts a read-only iso9660 volume at disc; the storage below it is refused.
    mounts.Write("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 11:0 / " + disc + " ro - iso9660 /dev/sr0 ro\n");
    writeSettings(
        {"LibPath=" + disc + "/Library/;" + storage("A") + ";", "Aliases=Disc;Aye;", "DefaultLibPath=" + storage("A")});
    auto options = create();
    const QList<Storage> storages = options->Storages();
    ASSERT_EQ(storages.size(), 2);
    EXPECT_TRUE(storages[0].Enabled);
    EXPECT_FALSE(storages[1].Enabled);
    // Nothing is created on the disc.
    EXPECT_FALSE(QFileInfo::exists(disc + "/Library"));
    EXPECT_TRUE(readLog().contains("Path not found:" + disc + "/Library/\n"));
    EXPECT_EQ(ctx.fake->texts(), QStringList({"Storage Disc inaccessible"}));
}

TEST_F(OptionsTest, AStorageCheckThatHangsTimesOut)
{
    // A mount table that cannot be read until someone writes to it stands for
    // a network mount that hangs the check.
    const QString root = dir.path() + "/hung";
    // Reading a FIFO with no writer blocks, so the check that opens this mount table hangs.
    const QString fifo = root + "/proc/self/mountinfo";
    ASSERT_TRUE(QDir().mkpath(root + "/proc/self"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ctx.context.Environment().SystemRoot = root;
    // Checks give up after 300 ms.
    ctx.context.Environment().StorageCheckTimeoutMs = 300;
    writeSettings({"LibPath=" + storage("A") + ";", "Aliases=Aye;"});
    // With the default catalogue in place, the default storage can stand in for the hung one.
    MakeDatabase(GetDefaultStoragePath(), "books.mdb");

    // When the checks are over, the mount comes back and the hung check ends.
    auto options = std::make_unique<Options>(ctx.context, [&](const QString& text) {
        if (!text.isEmpty())
            return;
        ctx.context.Environment().SystemRoot = mounts.Root();
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            ::close(fd);
    });

    const QList<Storage> storages = options->Storages();
    ASSERT_EQ(storages.size(), 2);
    EXPECT_EQ(storages[0].Alias, QString("Aye"));
    EXPECT_FALSE(storages[0].Enabled);
    EXPECT_TRUE(storages[1].Enabled); // the default storage stands in
    EXPECT_TRUE(readLog().contains("Storage check timed out: " + storage("A") + "\n"));
    EXPECT_EQ(ctx.fake->texts().first(), QString("Storage Aye inaccessible"));
}

TEST_F(OptionsTest, AMissingTemplateFailsTheCheckWithTheErrorLogged)
{
    const QString folder = storage("X");
    auto options = create();
    ctx.fake->shown.clear();
    const QString before = readLog();
    // The arguments are the folder, the file, the message text, the name put into it and the
    // fallback text. No template named "nothing.mdb" exists, so the copy fails; that failure is
    // only logged.
    EXPECT_FALSE(options->EnsureDatabaseFile(folder, "nothing.mdb", "Storage %s inaccessible", "X", "%s"));
    EXPECT_TRUE(QFileInfo(folder).isDir()); // the folder was made; the copy failed
    EXPECT_FALSE(QFile::exists(folder + "nothing.mdb"));
    EXPECT_GT(readLog().size(), before.size());
    EXPECT_TRUE(ctx.fake->texts().isEmpty()); // logged only

    // A refused folder shows the message.
    EXPECT_FALSE(
        options->EnsureDatabaseFile(unmountedFolder("Y"), "books.mdb", "Storage %s inaccessible", "Y", "Fallback %s"));
    EXPECT_EQ(ctx.fake->texts(), QStringList({"Storage Y inaccessible"}));
    // A malformed text shows the built-in sentence, never the bare argument.
    ctx.fake->shown.clear();
    // "Storage %d" has no %s, so the fallback "Storage %s lost" is filled in instead.
    EXPECT_FALSE(options->EnsureDatabaseFile(unmountedFolder("Y"), "books.mdb", "Storage %d", "Y", "Storage %s lost"));
    EXPECT_EQ(ctx.fake->texts(), QStringList({"Storage Y lost"}));
    // An existing file is kept as it is.
    writeText(folder + "books.mdb", "mine");
    // "mine" is not a catalogue, yet it is kept as it is and the call succeeds.
    EXPECT_TRUE(options->EnsureDatabaseFile(folder, "books.mdb", "%s", "X", "%s"));
    QFile kept(folder + "books.mdb");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("mine"));
}

TEST_F(OptionsTest, AliasesThatNameSectionsEraseNothingElse)
{
    // The aliases match section names: the rebuild's own prefix and the [Common] section;
    // rebuilding twice must still keep SoundFileExt in [Common].
    writeSettings({"LibPath=" + storage("A") + ";" + storage("B") + ";", "Aliases=Common;tmp.cmn.settings;",
                   "DefaultLibPath=" + storage("A"), "SoundFileExt=.gkf"});
    auto options = create();
    options->RebuildStorageList();
    options->RebuildStorageList();
    ASSERT_TRUE(options->LoadSettings());

    TIniFileW ini(GetSettingsFilePath());
    EXPECT_EQ(ini.ReadString("Common", "SoundFileExt", ""), QString(".gkf"));
    EXPECT_EQ(ini.ReadString("Common", "Aliases", ""), QString("Common;tmp.cmn.settings;"));
    EXPECT_EQ(aliases(*options), QStringList({"tmp.cmn.settings", "Common"}));
    EXPECT_EQ(options->Values().SoundFileExt, QString(".gkf"));
    // Only the rebuilt tree is there, once.
    QStringList rebuilt;
    for (const QString& section : ini.ReadSections())
        if (section.startsWith("tmp.cmn.settings"))
            rebuilt.append(section);
    // Two storages give four sections: the root, the list and one per storage.
    EXPECT_EQ(rebuilt.size(), 4);
}

TEST_F(OptionsTest, TheRebuildWritesTheSettingsFileOnce)
{
    writeSettings({"LibPath=" + storage("A") + ";" + storage("B") + ";" + storage("C") + ";", "Aliases=Aye;Bee;Cee;",
                   "DefaultLibPath=" + storage("A")});
    auto options = create();
    TIniFileW ini(GetSettingsFilePath());
    // Five sections to replace: the root, the list and one per storage.
    ASSERT_EQ(ini.ReadSections().filter("tmp.cmn.settings").size(), 5);
    // The rebuild moves its sections to the end; a changed folder is taken up.
    ini.WriteString("Common", "LibPath", storage("A") + ";" + storage("B") + ";" + storage("D") + ";");

    // The counter starts after create(), so only the rebuild's writes are counted.
    FileReplacementCounter replacements(GetSettingsFilePath());
    options->RebuildStorageList();
    // All sections change in a single replacement of the file.
    EXPECT_EQ(replacements.Take(), 1);
    ASSERT_TRUE(options->LoadSettings());
    // D, B, A is LibPath's order reversed.
    EXPECT_EQ(options->StorageFolders(), QStringList({storage("D"), storage("B"), storage("A")}));
    // Still five: D's section replaces C's and is not added beside it.
    EXPECT_EQ(ini.ReadSections().filter("tmp.cmn.settings").size(), 5);

    // A rebuild that changes nothing leaves the file alone.
    options->RebuildStorageList();
    EXPECT_EQ(replacements.Take(), 0);
}

TEST_F(OptionsTest, AMalformedWarningTextShowsTheBuiltInSentence)
{
    struct Case {
        const char* key;
        const char* setting;
        QString expected;
    } cases[] = {
        {"UserDBInaccessible", "UserDatabasePath",
         "User database " + unmountedFolder("db") + " inaccessible. Will used default user database"},
        {"StatisticDBInaccessible", "StatisticDatabasePath",
         "Statistics database " + unmountedFolder("db") + " inaccessible. Will used default statistic database"},
    };
    for (const Case& c : cases) {
        SetUp();
        ctx.fake->shown.clear();
        // Replaces the key in the English section with a text that has %d instead of %s.
        TIniFileW(GetLanguageFilePath()).WriteString("English", c.key, "Database %d inaccessible");
        writeSettings({QString(c.setting) + "=" + unmountedFolder("db")});
        // The start fails; the message is shown once and logged after "LoadSettings failed: ".
        EXPECT_FALSE(ctx.context.CreateOptionsAtStart()) << c.key;
        EXPECT_EQ(ctx.fake->texts(), QStringList({c.expected})) << c.key;
        EXPECT_TRUE(readLog().contains("LoadSettings failed: " + c.expected + "\n")) << c.key;
    }
}

TEST_F(OptionsTest, SavingKeepsTheStorageOrder)
{
    writeSettings({"LibPath=" + storage("A") + ";" + storage("B") + ";" + storage("C") + ";", "Aliases=Aye;Bee;Cee;",
                   "LaunchWizard=1", "DefaultLibPath=" + storage("A")});
    auto options = create();
    // The order shown is LibPath's reversed: Cee, Bee, Aye.
    const QStringList shown = aliases(*options);
    ASSERT_EQ(shown, QStringList({"Cee", "Bee", "Aye"}));
    // Two saves in a row: if a save wrote the shown order back unchanged, the next load would
    // reverse it, so the order would flip every round.
    for (int round = 0; round < 2; ++round) {
        options->SaveSettings();
        EXPECT_EQ(aliases(*options), shown) << "after save " << round + 1;
    }
    // A storage added in the window comes last and stays there.
    QList<Storage> storages = options->Storages();
    // Added disabled; after the save it reads enabled and is last.
    storages.append({storage("D"), "Dee", false});
    options->SetStorages(storages);
    // Four slots, two of them empty; the count written is 4, empty slots included.
    const UsbSlots slots(QStringList({"/sys/devices/usb1/1-1\\2", "", "/sys/devices/usb1/1-1\\4", ""}));
    options->SetUsbSlots(slots);
    options->SaveSettings();
    EXPECT_EQ(options->CardSlots(), slots);
    EXPECT_EQ(aliases(*options), QStringList({"Cee", "Bee", "Aye", "Dee"}));
    EXPECT_TRUE(options->Storages().last().Enabled);

    TIniFileW ini(GetSettingsFilePath());
    // Saving turns the wizard off.
    EXPECT_FALSE(ini.ReadBool("Common", "LaunchWizard", true));
    EXPECT_EQ(ini.ReadInteger("USBSlots", "Count", 0), 4);
    // A new instance reads the same order, with Dee last.
    auto again = create();
    EXPECT_EQ(aliases(*again), QStringList({"Cee", "Bee", "Aye", "Dee"}));
}

TEST_F(OptionsTest, StorageTextsWithSeparatorsAreRefused)
{
    auto options = create();
    const QList<Storage> before = options->Storages();
    // A ';' in a folder or alias would split the lists, and a line break would split the ini line;
    // each of these is refused.
    for (const Storage& bad : {Storage{storage("A;B"), "Aye", true}, Storage{storage("A"), "Aye;Bee", true},
                               Storage{storage("A"), "Aye\nBee", true}, Storage{storage("A\r"), "Aye", true}}) {
        // The throw leaves the storage list unchanged.
        EXPECT_THROW(options->SetStorages({bad}), EExtraInfoException) << bad.Folder.toStdString();
        EXPECT_EQ(options->Storages().size(), before.size());
    }
}

TEST_F(OptionsTest, OnlyTheFirstProgramRebuildsTheStorageList)
{
    writeSettings({"LibPath=" + storage("A") + ";", "Aliases=Aye;", "DefaultLibPath=" + storage("A")});
    // The first program rebuilds the storage sections from LibPath.
    auto first = create();
    EXPECT_EQ(aliases(*first), QStringList({"Aye"}));

    // Another program starting now uses the sections as the first one left them.
    TIniFileW(GetSettingsFilePath())
        .WriteStrings(
            {{"Common", "LibPath", storage("A") + ";" + storage("B") + ";"}, {"Common", "Aliases", "Aye;Bee;"}});
    // The first is still alive, so the second does not rebuild and sees only Aye.
    auto second = create();
    EXPECT_EQ(aliases(*second), QStringList({"Aye"}));
    // Both must be gone before a new instance counts as the first again.
    second.reset();
    first.reset();

    // After every program has ended, the next one is first again.
    auto third = create();
    // The rebuild picks up B, listed before A in reverse order.
    EXPECT_EQ(aliases(*third), QStringList({"Bee", "Aye"}));
}

TEST_F(OptionsTest, AnUnusableReadersFolderEndsTheStart)
{
    // The readers folder lies under /media with no volume, so the start fails.
    writeSettings({"UserDatabasePath=" + unmountedFolder("readers")});
    EXPECT_FALSE(ctx.context.CreateOptionsAtStart());
    const QString message = "Readers " + unmountedFolder("readers") + " inaccessible";
    // Shown once, by the check itself.
    EXPECT_EQ(ctx.fake->texts(), QStringList({message}));
    EXPECT_TRUE(readLog().contains("LoadSettings failed: " + message + "\n"));

    // A folder that cannot be made (below a file): logged, then shown.
    ctx.fake->shown.clear();
    // A folder below a regular file cannot be created, so this start fails as well.
    writeText(dir.path() + "/file", "x");
    writeSettings({"UserDatabasePath=" + dir.path() + "/file/readers"});
    EXPECT_FALSE(ctx.context.CreateOptionsAtStart());
    ASSERT_EQ(ctx.fake->shown.size(), 1u);
    // The error type, not the text, is checked here.
    EXPECT_EQ(ctx.fake->shown[0].type, TMsgDlgType::mtError);
}

TEST_F(OptionsTest, ACorruptReadersFileEndsTheStartWithItsError)
{
    // users.mdb holds text rather than a database.
    writeText(GetDefaultStoragePath() + "users.mdb", "this is not a database");
    EXPECT_FALSE(ctx.context.CreateOptionsAtStart());
    ASSERT_EQ(ctx.fake->shown.size(), 1u);
    EXPECT_EQ(ctx.fake->shown[0].type, TMsgDlgType::mtError);
    // The librarian reads the language file's text with the file's name; the
    // log keeps SQLite's own words beside it.
    const QString usersFile = GetDefaultStoragePath() + "users.mdb";
    // The text is the language file's sentence with %1 replaced by the file's path.
    EXPECT_EQ(ctx.fake->shown[0].text,
              QString::fromUtf8("Файл %1 повреждён или не является базой данных").arg(usersFile));
    // The log line has the shown text and then SQLite's error in brackets.
    EXPECT_TRUE(readLog().contains("LoadSettings failed: " + ctx.fake->shown[0].text + " [file is not a database"));
}

TEST_F(OptionsTest, ColumnChoicesFollowTheCatalogue)
{
    auto options = create();
    TIniFileW ini(GetSettingsFilePath());
    const QStringList before = ini.ReadSection("LibColumns");
    ASSERT_TRUE(before.contains("Title"));
    {
        Database db(GetDefaultStoragePath() + "books.mdb");
        db.Execute("ALTER TABLE BOOKS ADD COLUMN Narrator TEXT(50)");
        db.Execute("ALTER TABLE BOOKS DROP COLUMN Udk");
    }
    ASSERT_TRUE(options->LoadSettings());
    // In each of the three sections, the new column is appended last and unchecked, and the
    // dropped one disappears.
    for (const QString section : {"BookColumns", "LibColumns", "ExcelExportColumns"}) {
        const QStringList keys = ini.ReadSection(section);
        EXPECT_EQ(keys.last(), QString("Narrator")) << section.toStdString();
        // The default passed is true, so false shows the key is written as unchecked.
        EXPECT_FALSE(ini.ReadBool(section, "Narrator", true));
        EXPECT_FALSE(keys.contains("Udk", Qt::CaseInsensitive));
    }

    // The saved order and choice come back.
    ColumnChoice choice = {{"Title", false}, {"Author", true}};
    // The keys are written in the given order, so Title comes before Author.
    Options::SaveColumnChoice(ini, choice, "BookColumns");
    EXPECT_EQ(ini.ReadSection("BookColumns"), QStringList({"Title", "Author"}));
    // SaveSettings stores the choice set on the instance; the reload then returns it in that
    // order.
    options->SetColumnChoice(ColumnChoiceKind::BookColumns, choice);
    options->SaveSettings();
    const ColumnChoice loaded = options->GetFieldsSetupList(ColumnChoiceKind::BookColumns);
    ASSERT_GE(loaded.size(), 2);
    EXPECT_EQ(loaded[0].Name, QString("Title"));
    EXPECT_FALSE(loaded[0].Checked);
    EXPECT_EQ(loaded[1].Name, QString("Author"));
    EXPECT_TRUE(loaded[1].Checked);
    // The columns the saved choice lacked come back unchecked.
    for (qsizetype i = 2; i < loaded.size(); ++i)
        EXPECT_FALSE(loaded[i].Checked) << loaded[i].Name.toStdString();
}

// Run as a helper process: starts like a program does and ends with its exit
// code. The test below starts it; on its own it does nothing.
TEST(OptionsProgramStart, Helper)
{
    // Without the variable this is a normal test run, and the helper skips itself.
    const QByteArray config = qgetenv("ZLV_OPTIONS_HELPER_CONFIG");
    if (config.isEmpty())
        GTEST_SKIP() << "only run by OptionsProgramStart.ExitCode5WhenTheReadersFolderIsUnusable";
    // Takes the parent's config and home folders so both processes use the same settings file.
    qputenv("XDG_CONFIG_HOME", config);
    qputenv("HOME", qgetenv("ZLV_OPTIONS_HELPER_HOME"));
    ProgramEnvironment environment;
    // The parent's mount table, so the check sees the same volumes.
    environment.SystemRoot = qEnvironmentVariable("ZLV_OPTIONS_HELPER_MOUNTS");
    ProgramContext context({QStringLiteral("ZlvTest"), QStringLiteral("org.varnholt.ZlvTest"), QString()}, nullptr,
                           nullptr, environment);
    // _Exit ends at once, without destructors or the test framework's exit, so the exit code is
    // exactly 0 or SettingsNotLoadedExitCode.
    std::_Exit(context.CreateOptionsAtStart() ? 0 : SettingsNotLoadedExitCode);
}

TEST(OptionsProgramStart, ExitCode5WhenTheReadersFolderIsUnusable)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const MountTableRoot mounts;
    // Starts this same test binary, filtered to the helper, and waits up to 60 seconds.
    auto run = [&] {
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZLV_OPTIONS_HELPER_CONFIG", config);
        env.insert("ZLV_OPTIONS_HELPER_HOME", qEnvironmentVariable("HOME"));
        env.insert("ZLV_OPTIONS_HELPER_MOUNTS", mounts.Root());
        helper.setProcessEnvironment(env);
        helper.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=OptionsProgramStart.Helper"});
        EXPECT_TRUE(helper.waitForFinished(60000));
        return helper.exitCode();
    };
    QDir(GetSettingsFolder()).removeRecursively();
    // The readers folder lies under /media, which has no volume, so the helper's start fails.
    writeText(GetSettingsFilePath(), "[Common]\nUserDatabasePath=" + unmountedFolder("readers") + "\n");
    EXPECT_EQ(run(), SettingsNotLoadedExitCode);
    // With no readers path, the default is used and the start succeeds.
    writeText(GetSettingsFilePath(), "[Common]\n");
    EXPECT_EQ(run(), 0);
}
