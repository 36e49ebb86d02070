// Measuring a book for the card from its folder or its playlist.

#include "Mp3Fixture.h"
#include "cards/CardLayout.h"
#include "cards/Mp3FilesInfo.h"
#include "common/CatalogueTestUtils.h"
#include "common/TestContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/TextCodecs.h"
#include "shared/catalogue/ExportQueue.h"
#include "shared/catalogue/Playlist.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/lang/LocalizedTexts.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The fixture keeps the texts and the two sample MP3s static, so they are built once per suite and
// shared by every test.
class BookFolder : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        texts = new LocalizedTexts;
        // The short format strings make each expected error text easy to assemble: the first %s is
        // the playlist and the second is the entry.
        texts->Set({{"NotMP3ReferenceText", "not mp3 %s: %s"},
                    {"NotExistsFileReferenceText", "missing %s: %s"},
                    {"NoFilesInFolderText", "no files in %s"},
                    {"FileCorrupt", "corrupt %s"}});
        // 2.2 s in the recording format; "wide" is 3.3 s of stereo at 44100 Hz and 64 kbit/s, so
        // it is not in that format.
        mono = new QByteArray(RecordingFormatMp3(2.2));
        Mp3Spec stereo;
        stereo.sampleRate = 44100;
        stereo.channels = 2;
        stereo.bitrate = 64;
        stereo.seconds = 3.3;
        wide = new QByteArray(EncodeMp3(stereo));
    }
    static void TearDownTestSuite()
    {
        delete mono;
        delete wide;
        delete texts;
    }
    // Joins with "/" even when rel is empty, so path("") ends in a slash.
    QString path(const QString& rel) const { return dir.path() + "/" + rel; }

    // The error text BuildMP3Info raises for the book in storage folder 12.
    QString errorOf(const QString& playList = {})
    {
        TMP3FilesInfo info;
        try {
            // The book is measured from folder "12", with keep-files off and a size argument of 0.
            BuildMP3Info(*texts, info, path("12"), playList, false, 0);
        } catch (const std::exception& e) {
            // Any std::exception is turned into its text; a result of "no error" means the
            // measurement succeeded.
            return ExceptionText(e);
        }
        return "no error";
    }

    QTemporaryDir dir;
    static QByteArray* mono;
    static QByteArray* wide;
    static LocalizedTexts* texts;
};

// Static members are set in SetUpTestSuite and freed in TearDownTestSuite; they start as null
// here.
QByteArray* BookFolder::mono = nullptr;
QByteArray* BookFolder::wide = nullptr;
LocalizedTexts* BookFolder::texts = nullptr;

} // namespace

TEST_F(BookFolder, FolderModeTakesEveryMp3AndGkfSortedWithoutRegardToCase)
{
    // Lower-case b and upper-case A test that sorting ignores case, while the subfolder and the
    // .txt file test the recursion and the extension filter.
    WriteBytes(path("12/b.mp3"), *mono);
    // The ID3v1 tag adds 128 bytes to the wide file, which the expected total below includes.
    WriteBytes(path("12/A.MP3"), *wide + Id3v1Tag("Tag title", "Tag reader", "", "1990", "Note", 1, 101));
    WriteBytes(path("12/sub/c.gkf"), *mono);
    WriteBytes(path("12/notes.txt"), "x");

    TMP3FilesInfo info;
    // The trailing slash on the folder must not change the paths that come back.
    BuildMP3Info(*texts, info, path("12/"), {}, false, 4096);
    // A.MP3 comes before b.mp3 although "b" < "A" in a case-sensitive order, and the .gkf file in
    // the subfolder is included.
    ASSERT_EQ(info.FilePaths(), QStringList({path("12/A.MP3"), path("12/b.mp3"), path("12/sub/c.gkf")}));
    // Only the stereo 44100 Hz file is outside the recording format.
    EXPECT_FALSE(info.Files[0].InRecordingFormat);
    EXPECT_TRUE(info.Files[1].InRecordingFormat);
    EXPECT_TRUE(info.Files[2].InRecordingFormat);
    // The three-second margin allows for the VBR-free duration estimate over three files.
    EXPECT_NEAR(double(info.TotalSeconds), 2.2 + 2.2 + 3.3, 3.0);
    // With 4096 as the size argument, each file's size goes through SizeOnCard separately before
    // the sizes are summed.
    EXPECT_EQ(info.TotalSize, SizeOnCard(wide->size() + 128, 4096) + 2 * SizeOnCard(mono->size(), 4096));
    // The book fields come from the ID3v1 tag of the one tagged file.
    EXPECT_EQ(info.Title, QString("Tag title"));
    EXPECT_EQ(info.Announcer, QString("Tag reader"));
    EXPECT_EQ(info.PublishDate, QString("1990"));
    EXPECT_EQ(info.Annotation, QString("Note"));

    // Measured again with the same record: nothing adds up from before.
    BuildMP3Info(*texts, info, path("12"), {}, false, 0);
    // With 0 as the size argument, the raw sizes are summed, and the earlier result was replaced
    // rather than added to.
    EXPECT_EQ(info.TotalSize, wide->size() + 128 + 2 * mono->size());
    EXPECT_EQ(info.Files.size(), 3);
}

// The card plays the files in the order the storage playlist gives; the
// measure and the recording both take that order, never the names' order.
TEST_F(BookFolder, PlayListEntriesAreRelativeToTheStorageAndKeepTheirOrder)
{
    WriteBytes(path("12/0001.mp3"), *mono + Id3v1Tag("Ignored", "Reader", "", "", "", 0, 0));
    WriteBytes(path("12/0002.mp3"), *mono);
    WriteBytes(path("12/10.mp3"), *mono);
    // The playlist sits beside the folder and is encoded in CP866. Its entries mix separators, the
    // case of the first entry differs from the file on disk, and 0002 is listed twice.
    WriteBytes(path("12.m3u"), "#Title=" + EncodeCP866(QString::fromUtf8("Книга")) +
                                   "\r\n#GUID={AB}\r\n#Zelvor OEM\r\n\r\n12\\0002.MP3\r\n12/10.mp3\r\n"
                                   "12/0001.mp3\r\n12\\0002.mp3\r\n");
    const QStringList playingOrder = {path("12/0002.mp3"), path("12/10.mp3"), path("12/0001.mp3")};
    TMP3FilesInfo info;
    BuildMP3Info(*texts, info, path("12"), {}, false, 0);
    EXPECT_EQ(info.FilePaths(), playingOrder); // the repeated entry plays once
    // Both functions must give the same order, with the duplicate removed.
    EXPECT_EQ(BookFilesInPlayingOrder(*texts, path("12/")), playingOrder);
    EXPECT_EQ(info.Title, QString::fromUtf8("Книга")); // the playlist's title wins over the tag
    EXPECT_EQ(info.Announcer, QString("Reader"));
    // "{AB}" is not a full GUID, so the GUID is left empty.
    EXPECT_EQ(info.GUID, QString()); // "{AB}" is no GUID
}

TEST_F(BookFolder, OnlyAStrictGuidIsTakenFromThePlayList)
{
    WriteBytes(path("12/0001.mp3"), *mono);
    struct Case {
        const char* line;
        QString guid;
    };
    // Only an exact braced form with hex digits is accepted, and lower-case hex is returned in
    // upper case. A missing brace, a trailing space, a non-hex letter, free text and an empty
    // value all give an empty GUID.
    const Case cases[] = {
        {"#GUID={6F9619FF-8B86-D011-B42D-00C04FC964FF}", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
        {"#GUID={6f9619ff-8b86-d011-b42d-00c04fc964ff}", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
        {"#GUID=6F9619FF-8B86-D011-B42D-00C04FC964FF", ""},
        {"#GUID={6F9619FF-8B86-D011-B42D-00C04FC964FF} ", ""},
        {"#GUID={6F9619FF-8B86-D011-B42D-00C04FC964FG}", ""},
        {"#GUID='); DROP TABLE Books; --", ""},
        {"#GUID=", ""},
    };
    for (const Case& c : cases) {
        // Each case rewrites the playlist with one GUID line followed by a single entry.
        WriteBytes(path("12.m3u"), QByteArray(c.line) + "\r\n12\\0001.mp3\r\n");
        TMP3FilesInfo info;
        BuildMP3Info(*texts, info, path("12"), {}, false, 0);
        EXPECT_EQ(info.GUID, c.guid) << c.line;
    }
}

// The recorder's measure and the export queue live in two libraries that one
// program links; they must read a storage playlist alike.
TEST_F(BookFolder, MeasureAndExportQueueTakeTheSameEntries)
{
    TestContext ctx;
    TestStorages storages;
    const QString folder = storages.Add("Fund");
    // File_num 2 matches the two playlist entries, so the export queue has nothing to report.
    const qint64 id = TestStorages::Book(folder, {{"Title", "T"}, {"File_num", 2}});
    const QString book = QString::number(id);
    WriteBytes(folder + book + "/0001.mp3", *mono);
    WriteBytes(folder + book + "/0002.mp3", *mono);
    const QString playList = folder + book + ".m3u";
    // The head holds a title, an invalid GUID, the OEM marker, an empty line and a whitespace-only
    // line, none of which may count as entries. It also includes one backslash entry.
    const QStringList head = {"#Title=T", "#GUID=not a guid", OemPlayListMarker, "", book + "\\0001.mp3", "  "};
    WriteBytes(playList, EncodePlayListLines(head + QStringList{book + "/0002.mp3"}));

    TMP3FilesInfo info;
    BuildMP3Info(*texts, info, folder + book, {}, false, 0);
    EXPECT_EQ(info.FilePaths(), QStringList({folder + book + "/0001.mp3", folder + book + "/0002.mp3"}));
    EXPECT_TRUE(info.GUID.isEmpty());

    const QString queue = storages.Path() + "/import.mdb";
    CreateDatabaseFromTemplate(ImportDatabaseFileName, queue);
    ExportOptions options;
    options.Storages = storages.List;
    BookRecordset rows;
    rows.AppendRows(SelectBookByID(int(id), folder, "Fund"));
    ASSERT_TRUE(QueueXmlExport(ctx.context, storages.Path() + "/list.xml", queue, rows, options));
    EXPECT_TRUE(ctx.fake->shown.empty()); // two entries, as File_num says
    // The queue records the book size as the sum of the two files.
    EXPECT_EQ(Database(queue).QueryValue("SELECT BookSize FROM Queue").toLongLong(), 2 * mono->size());

    // An entry that leaves the book's storage: both refuse it.
    WriteBytes(playList, EncodePlayListLines(head + QStringList{book + "\\..\\..\\0002.mp3"}));
    // The measurement must refuse the same entry that the export refuses, and both raise
    // EExtraInfoException.
    EXPECT_THROW(BuildMP3Info(*texts, info, folder + book, {}, false, 0), EExtraInfoException);
    EXPECT_THROW(QueueXmlExport(ctx.context, storages.Path() + "/list2.xml", queue, rows, options),
                 EExtraInfoException);
}

TEST_F(BookFolder, RefusedBooks)
{
    WriteBytes(path("12/0001.mp3"), *mono);
    WriteBytes(path("other/0001.mp3"), *mono);
    const QString list = path("list.m3u");
    struct Case {
        QByteArray lines;
        QString error;
    };
    // A wrong extension, a missing file, a path that escapes through "..", and an absolute path to
    // an existing file outside the storage are all refused. The last two are reported as missing.
    // A playlist with no entries reports the folder as having no files.
    const Case cases[] = {
        {"12\\0001.wav\r\n", "not mp3 " + list + ": 12\\0001.wav"},
        {"12\\0009.mp3\r\n", "missing " + list + ": 12\\0009.mp3"},
        // Files outside the storage exist, but are no files of the book.
        {"12\\..\\other\\0001.mp3\r\n", "missing " + list + ": 12\\..\\other\\0001.mp3"},
        {QFile::encodeName(path("other/0001.mp3")) + "\r\n", "missing " + list + ": " + path("other/0001.mp3")},
        {"#Title=x\r\n", "no files in " + path("12")},
    };
    for (const Case& c : cases) {
        WriteBytes(list, c.lines);
        EXPECT_EQ(errorOf(list), c.error) << c.lines.constData();
    }

    // With no playlist, the folder is scanned, so a zero-length file there is reported by path and
    // size.
    WriteBytes(path("12/0002.mp3"), "");
    EXPECT_EQ(errorOf(), "\"" + path("12/0002.mp3") + "\" has size 0.");
    // 30000 bytes of '!' contain no MP3 frame and are reported as corrupt.
    WriteBytes(path("12/0002.mp3"), QByteArray(30000, '\x21'));
    EXPECT_EQ(errorOf(), "corrupt " + path("12/0002.mp3"));
}

TEST_F(BookFolder, KeepFilesMeasuresTheGivenList)
{
    WriteBytes(path("in/x.mp3"), *mono);
    WriteBytes(path("in/y.mp3"), *wide);
    TMP3FilesInfo info;
    info.Title = "old";
    // The given list is out of order and includes Y.mp3, which differs from an existing name only
    // in case.
    info.SetFilePaths({path("in/y.mp3"), path("in/x.mp3"), path("in/Y.mp3")});
    // With keep-files on, the folder argument is not used and the list set above is measured
    // instead.
    BuildMP3Info(*texts, info, path("nowhere"), {}, true, 0);
    // The result is sorted and has two entries, so Y.mp3 does not appear.
    EXPECT_EQ(info.FilePaths(), QStringList({path("in/x.mp3"), path("in/y.mp3")}));
    // The old title is cleared, and neither file has a tag to set a new one.
    EXPECT_TRUE(info.Title.isEmpty());
    // The size argument is 0, so the raw sizes of the two files are summed.
    EXPECT_EQ(info.TotalSize, mono->size() + wide->size());
}
