// The bucket written as an XML folder, run in its worker thread over real
// storages: what the package holds, what the core's reader reads back from
// its list, and what a cancel or a failed book leaves.

#include "Mp3Fixture.h"
#include "cards/Mp3FilesInfo.h"
#include "common/CatalogueTestUtils.h"
#include "common/TestContext.h"
#include "main/bucketlists/XmlFolderExport.h"
#include "shared/base/TextCodecs.h"
#include "shared/catalogue/XmlBookList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Each test gets a fresh context, two storages and its own temporary output folder, which also
// holds the list file; the atomic cancel flag goes to every export, so a callback in the worker
// can raise it while the run is going.
class XmlFolderExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The failure box gets a %s slot, so a test can match the "Cannot write: " prefix and then
        // look for the cause after it.
        ctx.texts().Set({{"CantRecordText", "Cannot write: %s"}});
        // With two storages, one export can draw books from both, and AddBook names each one by
        // comparing its path with fund.
        fund = storages.Add("Fund");
        other = storages.Add("Other");
    }

    // A catalogue row and its folder with Files (relative paths), each
    // holding its own bytes.
    XmlFolderBook AddBook(const QString& storage, const QVariantMap& fields, const QStringList& files)
    {
        // The row's ID names the book's folder as the storage path plus the number, so ID 7 puts a
        // file at storage + "7/part01.mp3".
        const qint64 id = TestStorages::Book(storage, fields);
        // Each file's bytes hold its name and its book ID repeated 1000 times, so files differ per
        // book and per name, and a byte-for-byte check catches a file copied from the wrong place.
        for (const QString& file : files)
            WriteBytes(storage + QString::number(id) + u'/' + file,
                       QByteArray("audio of ") + file.toUtf8() + QByteArray::number(id).repeated(1000));
        // The label is "Fund" only for the fund storage path; any other path is labelled "Other".
        return {int(id), storage, storage == fund ? "Fund" : "Other"};
    }

    // Runs the export in a worker thread, as the window does; AtFile runs in
    // that thread as each file begins (book index, file index in the book).
    std::unique_ptr<XmlFolderExport> Export(const QList<XmlFolderBook>& books,
                                            std::function<void(int, int)> atFile = {})
    {
        auto run = std::make_unique<XmlFolderExport>(books, listFile, ".m3u", ctx.context, cancelled);
        // These counters live on this frame and the lambdas capture them by reference; wait()
        // returns before the frame ends, so they outlive every emit.
        int book = -1, file = -1;
        // run belongs to the test thread, whose event loop does not spin during wait(), so only a
        // direct connection makes these lambdas run in the worker at each emit, while the copy is
        // under way.
        QObject::connect(
            run.get(), &XmlFolderExport::BookStarted, run.get(),
            [&](int index, const QString&) {
                book = index;
                // Resetting to -1 makes the first FileStarted of every book give file index 0.
                file = -1;
            },
            Qt::DirectConnection);
        QObject::connect(
            run.get(), &XmlFolderExport::FileStarted, run.get(),
            [&](const QString&) {
                // Pre-increment, so a book's first file is 0 and its second is 1.
                if (atFile)
                    atFile(book, ++file);
            },
            Qt::DirectConnection);
        // Run executes in the worker, and wait() blocks until it returns, so every check after
        // Export sees the final state.
        std::unique_ptr<QThread> worker(QThread::create([&run] { run->Run(); }));
        worker->start();
        worker->wait();
        // This holds in every test here, including the one whose books fail: a failed book shows a
        // box but does not set Error().
        EXPECT_FALSE(run->Error());
        // SaveList runs in the test thread after the worker ends, so the list file exists only
        // from here on.
        run->SaveList();
        return run;
    }

    // The entries of a package playlist: the lines after the marker.
    QStringList Entries(const QString& playList) const
    {
        // The playlist is CP866 with CRLF line ends, so a closing CRLF leaves a final empty entry,
        // which the expected lists include.
        const QStringList lines = DecodeCP866(ReadBytes(playList)).split("\r\n");
        const qsizetype marker = lines.indexOf("#Zelvor OEM");
        // A playlist with no marker gives a one-item list, so a comparison fails showing "<no
        // marker>" instead of an empty list.
        return marker < 0 ? QStringList({"<no marker>"}) : lines.mid(marker + 1);
    }

    QStringList PackageNames() const
    {
        // Sorting by name keeps folders, playlists and list.xml in a fixed order to compare
        // against.
        return QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    TestContext ctx;
    TestStorages storages;
    QString fund, other;
    QTemporaryDir out;
    // The list lies inside the output folder, so list.xml appears among the package names.
    QString listFile = out.path() + "/list.xml";
    std::atomic<bool> cancelled{false};
};

// Every column that a list element reads is filled. The annotation holds a CRLF and several values
// are non-ASCII, so reading them back tests line breaks and the UTF-16 encoding.
const QVariantMap FullRow = {
    {"Title", QString::fromUtf8("Дубровский")},
    {"Author", QString::fromUtf8("Пушкин")},
    {"Subject", "Novel"},
    {"Publisher", "P"},
    {"Publish_date", "1841"},
    {"Publish_place", QString::fromUtf8("Москва")},
    {"Udk", "821"},
    {"Bbk", "84"},
    {"Isbn", "978-5"},
    {"Issn", "1234-5678"},
    {"Page_num", 200},
    {"Annotation", "Line one\r\nLine two"},
    {"Announcer", "Reader"},
    {"GUID", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
};

} // namespace

TEST_F(XmlFolderExportTest, ANewPackageFollowsAnEarlierExportAndItsListReadsBack)
{
    WriteBytes(out.path() + "/BOOK_001/a.mp3", "earlier");
    WriteBytes(out.path() + "/BOOK_002/b.mp3", "earlier");
    WriteBytes(out.path() + "/BOOK_002.m3u", "earlier");
    // The files are given out of order, and the playlist must still play part01 before part02.
    const XmlFolderBook full = AddBook(fund, FullRow, {"part02.mp3", "part01.mp3"});
    const XmlFolderBook bare = AddBook(other, {{"Title", "Bare"}}, {"x.mp3"});

    // The middle entry with ID 0 gets no box and no folder: only two books are done and the
    // package names show no folder for it.
    const auto run = Export({full, {0, fund, "Fund"}, bare});

    EXPECT_EQ(run->BooksDone(), 2);
    EXPECT_FALSE(run->WasCancelled());
    EXPECT_TRUE(ctx.fake->shown.empty()) << ctx.fake->texts().join('\n').toStdString();
    // Numbering continues after the earlier BOOK_001 and BOOK_002 folders, whether or not they
    // have playlists, so the new books become BOOK_003 and BOOK_004.
    EXPECT_EQ(PackageNames(), QStringList({"BOOK_001", "BOOK_002", "BOOK_002.m3u", "BOOK_003", "BOOK_003.m3u",
                                           "BOOK_004", "BOOK_004.m3u", "list.xml"}));
    // The earlier export is untouched.
    EXPECT_EQ(QDir(out.path() + "/BOOK_001").entryList(QDir::Files), QStringList({"a.mp3"}));
    EXPECT_EQ(QDir(out.path() + "/BOOK_002").entryList(QDir::Files), QStringList({"b.mp3"}));
    EXPECT_EQ(ReadBytes(out.path() + "/BOOK_002/b.mp3") + ReadBytes(out.path() + "/BOOK_002.m3u"), "earlierearlier");

    // The files under their own names, byte for byte, in playing order in
    // the playlist, whose tags come from the catalogue row.
    const QString source = fund + QString::number(full.ID);
    EXPECT_EQ(QDir(out.path() + "/BOOK_003").entryList(QDir::Files, QDir::Name),
              QStringList({"part01.mp3", "part02.mp3"}));
    EXPECT_EQ(ReadBytes(out.path() + "/BOOK_003/part02.mp3"), ReadBytes(source + "/part02.mp3"));
    // Entries use backslashes and the package folder name, and the trailing empty string comes
    // from the last CRLF.
    EXPECT_EQ(Entries(out.path() + "/BOOK_003.m3u"), QStringList({"BOOK_003\\part01.mp3", "BOOK_003\\part02.mp3", ""}));
    const QStringList tags = DecodeCP866(ReadBytes(out.path() + "/BOOK_003.m3u")).split("\r\n");
    EXPECT_TRUE(tags.contains(QString::fromUtf8("#Title=Дубровский"))) << tags.join('|').toStdString();
    EXPECT_EQ(Entries(out.path() + "/BOOK_004.m3u"), QStringList({"BOOK_004\\x.mp3", ""}));

    // The list: UTF-16 as declared, one element per copied book, every
    // catalogue field as its row holds it.
    const QByteArray bytes = ReadBytes(listFile);
    // The declaration itself is encoded as UTF-16LE, so the encoding it names matches the bytes
    // that follow.
    EXPECT_TRUE(bytes.startsWith(EncodeUtf16LE("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", true)))
        << bytes.left(100).toHex().toStdString();
    const TXMLVelmora_importType list = GetVelmora_import(LoadXmlBookList(ctx.texts(), listFile));
    ASSERT_EQ(list.Count(), 2);
    const TXMLBookType first = list.Book(0);
    EXPECT_EQ(first.Path(), "BOOK_003");
    const QStringList read = {first.Title(),        first.Author(),        first.Subject(),  first.Publisher(),
                              first.Publish_date(), first.Publish_place(), first.Udk(),      first.Bbk(),
                              first.Isbn(),         first.Issn(),          first.Page_num(), first.Annotation(),
                              first.Announcer(),    first.Guid()};
    const char* columns[] = {"Title", "Author", "Subject", "Publisher", "Publish_date", "Publish_place", "Udk",
                             "Bbk",   "Isbn",   "Issn",    "Page_num",  "Annotation",   "Announcer",     "GUID"};
    // 14 is the size of both read and columns. Each field is compared as a string, so Page_num 200
    // must read back as "200".
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(read[i], FullRow.value(columns[i]).toString()) << columns[i];
    EXPECT_EQ(list.Book(1).Path(), "BOOK_004");
    EXPECT_EQ(list.Book(1).Title(), "Bare");
    EXPECT_EQ(list.Book(1).Author(), "");
    // A row with no GUID column still gets a guid element.
    EXPECT_TRUE(list.Book(1).HasChild("guid"));
}

// A cancel partway through a book drops that book entirely and is not treated as a failure.
TEST_F(XmlFolderExportTest, ACancelDuringTheSecondBookKeepsTheFirstWithItsElementAndShowsNoBox)
{
    const XmlFolderBook one = AddBook(fund, {{"Title", "One"}}, {"1.mp3", "2.mp3"});
    const XmlFolderBook two = AddBook(fund, {{"Title", "Two"}}, {"1.mp3", "2.mp3", "3.mp3"});
    const XmlFolderBook three = AddBook(other, {{"Title", "Three"}}, {"1.mp3"});

    // The second book's first file is copied when the cancel comes.
    const auto run = Export({one, two, three}, [&](int book, int file) { cancelled = book == 1 && file == 1; });

    // The callback assigns rather than sets, so the flag stays false until book 1's file 1 (its
    // second file) starts; after the run stops, no later FileStarted resets it.
    EXPECT_TRUE(run->WasCancelled());
    EXPECT_EQ(run->BooksDone(), 1);
    EXPECT_TRUE(ctx.fake->shown.empty()) << ctx.fake->texts().join('\n').toStdString();
    // No BOOK_002 folder or playlist remains for the partly copied book, and the third book never
    // starts.
    EXPECT_EQ(PackageNames(), QStringList({"BOOK_001", "BOOK_001.m3u", "list.xml"}));
    EXPECT_EQ(QDir(out.path() + "/BOOK_001").entryList(QDir::Files, QDir::Name), QStringList({"1.mp3", "2.mp3"}));
    const TXMLVelmora_importType list = GetVelmora_import(LoadXmlBookList(ctx.texts(), listFile));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Book(0).Path(), "BOOK_001");
    EXPECT_EQ(list.Book(0).Title(), "One");
}

TEST_F(XmlFolderExportTest, AFailedBookLeavesNoFolderNoElementAndTheOthersGoOn)
{
    // Each case builds a failing book placed between two good ones, and its hook runs in the
    // worker as the failing book's second file starts.
    struct Case {
        const char* name;
        std::function<XmlFolderBook()> make;                    // the failing book
        std::function<void(const XmlFolderBook&)> atSecondFile; // in the worker
        QString shown;                                          // part of its box
    };
    const Case cases[] = {
        {"no book folder",
         [&] {
             XmlFolderBook b = AddBook(fund, {{"Title", "Lost"}}, {"1.mp3"});
             // The row exists but its folder is gone, so the book has nothing to copy.
             QDir(fund + QString::number(b.ID)).removeRecursively();
             return b;
         },
         {},
         "Cannot write: "},
        {"no catalogue row",
         [&] {
             // The folder and a file exist, but no catalogue row has ID 4242, and the box must
             // name that ID.
             WriteBytes(fund + "4242/1.mp3", "audio");
             return XmlFolderBook{4242, fund, "Fund"};
         },
         {},
         "Invalid book ID 4242"},
        {"a file vanishes under the copy",
         [&] {
             // Two files, so the hook can delete 2.mp3 as its copy starts and the box names that
             // file.
             return AddBook(fund, {{"Title", "Gone"}}, {"1.mp3", "2.mp3"});
         },
         [](const XmlFolderBook& b) { QFile::remove(b.BasePath + QString::number(b.ID) + "/2.mp3"); }, "2.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the output folder between cases makes each case number its folders from
        // BOOK_001 again.
        QDir(out.path()).removeRecursively();
        QDir().mkpath(out.path());
        // Clearing the shown boxes lets each case expect exactly one box, the one for its own
        // failing book.
        ctx.fake->shown.clear();
        const XmlFolderBook good1 = AddBook(fund, {{"Title", "Good 1"}}, {"1.mp3"});
        const XmlFolderBook bad = c.make();
        const XmlFolderBook good2 = AddBook(other, {{"Title", "Good 2"}}, {"1.mp3"});

        const auto run = Export({good1, bad, good2}, [&](int book, int file) {
            if (book == 1 && file == 1 && c.atSecondFile)
                c.atSecondFile(bad);
        });

        // good2 lands in BOOK_002, not BOOK_003, so the failed book holds no number and leaves
        // nothing in the package.
        EXPECT_EQ(run->BooksDone(), 2);
        ASSERT_EQ(ctx.fake->texts().size(), 1) << ctx.fake->texts().join('\n').toStdString();
        EXPECT_TRUE(ctx.fake->texts()[0].startsWith("Cannot write: ")) << ctx.fake->texts()[0].toStdString();
        EXPECT_TRUE(ctx.fake->texts()[0].contains(c.shown)) << ctx.fake->texts()[0].toStdString();
        EXPECT_EQ(PackageNames(), QStringList({"BOOK_001", "BOOK_001.m3u", "BOOK_002", "BOOK_002.m3u", "list.xml"}));
        const TXMLVelmora_importType list = GetVelmora_import(LoadXmlBookList(ctx.texts(), listFile));
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Book(0).Title(), "Good 1");
        EXPECT_EQ(list.Book(1).Title(), "Good 2");
        EXPECT_EQ(list.Book(1).Path(), "BOOK_002");
    }
    // Checked once after the loop: the log records the exception text of the failed books.
    EXPECT_TRUE(
        QString::fromUtf8(ReadBytes(ctx.context.Log().FilePath())).contains("Exception in ActionCartToXMLExecute: "));
}

TEST_F(XmlFolderExportTest, FilesKeepTheirOrderUnderNamesThePlaylistCanHold)
{
    // Two files of one name in two sub-folders, and a name CP866 cannot hold.
    const QString epilogue = QString::fromUtf8("Эпилог — конец.mp3");
    // The em dash is not in CP866, so it becomes "_"; the files are given in mixed order.
    const XmlFolderBook book =
        AddBook(fund, {{"Title", "Two discs"}}, {"cd2/01.mp3", "cd1/01.mp3", "cd1/02.mp3", "cd2/Intro.MP3", epilogue});

    const auto run = Export({book});

    ASSERT_EQ(run->BooksDone(), 1);
    // Only names that clash keep their sub-folder: both 01.mp3 files keep cd1 and cd2, while
    // 02.mp3 and Intro.MP3 sit directly in the book folder.
    EXPECT_EQ(Entries(out.path() + "/BOOK_001.m3u"),
              QStringList({"BOOK_001\\cd1\\01.mp3", "BOOK_001\\02.mp3", "BOOK_001\\cd2\\01.mp3", "BOOK_001\\Intro.MP3",
                           QString::fromUtf8("BOOK_001\\Эпилог _ конец.mp3"), ""}));
    const QString source = fund + QString::number(book.ID);
    EXPECT_EQ(ReadBytes(out.path() + "/BOOK_001/cd1/01.mp3"), ReadBytes(source + "/cd1/01.mp3"));
    EXPECT_EQ(ReadBytes(out.path() + "/BOOK_001/cd2/01.mp3"), ReadBytes(source + "/cd2/01.mp3"));
    // The importing side finds the book's folder from the list and takes
    // the files through the playlist beside it, in the storage's order.
    const TXMLVelmora_importType list = GetVelmora_import(LoadXmlBookList(ctx.texts(), listFile));
    ASSERT_EQ(list.Count(), 1);
    // The list's relative path "BOOK_001" is resolved against the list file's own folder.
    const QString package = BookFolderOfListEntry(listFile, list.Book(0).Path());
    QStringList packaged;
    for (const QString& path : BookFilesInPlayingOrder(ctx.texts(), package))
        packaged.append(ReadBytes(path).toHex());
    QStringList stored;
    for (const QString& path : BookFilesInPlayingOrder(ctx.texts(), source))
        stored.append(ReadBytes(path).toHex());
    // Comparing the bytes in hex, in order, shows the package plays the same files in the same
    // order as the storage.
    EXPECT_EQ(packaged, stored);
    // This makes sure the equality above is not two empty lists matching.
    EXPECT_EQ(stored.size(), 5);
}
