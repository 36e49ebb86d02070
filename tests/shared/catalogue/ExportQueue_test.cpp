// The export queue writer: Queue rows and the XML list, all or nothing, with
// every question asked before anything is written.

#include "common/CatalogueTestUtils.h"

#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "shared/base/DateTimeUtils.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Paths.h"
#include "shared/base/TextCodecs.h"
#include "shared/catalogue/ExportQueue.h"
#include "shared/catalogue/XmlBookList.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace
{

// No language file: the lists' refusals use their built-in texts.
const LocalizedTexts ListTexts;

// Drives QueueXmlExport against a storage laid out on disk and a queue database made from the
// import template, then reads back the Queue rows and the XML list it wrote. ExportWorld builds
// that world: AddBook writes a catalogue row, numbered files and a CP866 playlist, and Rows
// gathers the rows the export takes. TestContext supplies a fake prompt service that answers each
// question from a queue and records every dialog. A failure or cancel must leave neither rows nor
// a list behind.
const QString Guid1 = "{11111111-1111-1111-1111-111111111111}";
const QString Guid2 = "{22222222-2222-2222-2222-222222222222}";

// Describes one book for AddBook. An empty guid leaves the catalogue GUID unset, so the export
// must make one. A files count that differs from fileNum makes the export ask about the file
// count.
struct TestBook {
    TestBook(const QString& title, const QString& guid, int files = 2, int fileNum = 2,
             const QByteArray& extraPlaylistLines = {}, bool preview = false)
        : title(title), guid(guid), files(files), fileNum(fileNum), extraPlaylistLines(extraPlaylistLines),
          preview(preview)
    {
    }
    QString title;
    QString guid;
    int files;   // files in the folder and the playlist
    int fileNum; // File_num of the catalogue row
    // These lines are appended verbatim after the file lines, so they can add blank lines or
    // entries that point outside the storage.
    QByteArray extraPlaylistLines;
    // Adds a book.preview file inside the book's folder, which then appears in the queued
    // FileList.
    bool preview;
};

// A storage with books: a row each, a folder of files named by the ID, and
// the playlist beside it as the card routines write it (OEM, with tags).
class ExportWorld
{
public:
    // Each world has its own storage, queue database and out folder. Options.Storages gets the
    // storage list so the export can resolve the storage alias.
    ExportWorld()
    {
        Folder = Storages.Add(QString::fromUtf8("Фонд"));
        Queue = Storages.Path() + "/import.mdb";
        CreateDatabaseFromTemplate(ImportDatabaseFileName, Queue);
        // The list goes in its own folder, so OutFiles sees only what the export leaves there.
        ListFile = Storages.Path() + "/out/list.xml";
        QDir().mkpath(Storages.Path() + "/out");
        Options.Storages = Storages.List;
    }

    // Returns the new book's ID, which also names its folder and its playlist.
    qint64 AddBook(const TestBook& book)
    {
        // AddDate is noon on 2014-03-05, which the list shows as 2014-03-05T12:00:00.
        QVariantMap fields{{"Title", book.title},
                           {"Author", QString::fromUtf8("Автор")},
                           {"File_num", book.fileNum},
                           {"AddDate", EncodeDate(2014, 3, 5) + 0.5},
                           {"SubTitle", "sub"}};
        if (!book.guid.isEmpty())
            fields.insert("GUID", book.guid);
        const qint64 id = TestStorages::Book(Folder, fields);
        const QString idText = QString::number(id);
        // The title is written in CP866 with the tag lines first, as the playlist reader expects
        // them.
        QByteArray playlist = "#Title=" + EncodeCP866(book.title) + "\r\n#Zelvor OEM\r\n";
        for (int i = 1; i <= book.files; ++i) {
            // Names are zero-padded to four digits, so 1 becomes 0001.mp3.
            const QString name = QStringLiteral("%1.mp3").arg(i, 4, 10, QChar('0'));
            // File i holds 100 × i bytes, so two files make a BookSize of 300 and three make 600.
            WriteFile(Folder + idText + "/" + name, QByteArray(100 * i, 'x'));
            // Playlist entries are relative to the storage folder and use backslashes.
            playlist += idText.toLatin1() + "\\" + name.toLatin1() + "\r\n";
        }
        playlist += book.extraPlaylistLines;
        WriteFile(Folder + idText + ".m3u", playlist);
        if (book.preview)
            WriteFile(Folder + idText + "/book.preview", "p");
        return id;
    }

    // The catalogue rows of the books, as the main program gathers them.
    BookRecordset Rows(const QList<qint64>& ids)
    {
        BookRecordset rows;
        for (qint64 id : ids)
            rows.AppendRows(SelectBookByID(int(id), Folder, "alias"));
        return rows;
    }

    int QueueCount()
    {
        Database db(Queue);
        return db.QueryValue("SELECT COUNT(*) FROM Queue").toInt();
    }

    void AddQueuedGuid(const QString& guid)
    {
        Database db(Queue);
        // This row gets no RecordDirection, so the edge cases' RecordDirection = 1 query leaves it
        // out of the titles it checks.
        db.Execute("INSERT INTO Queue (GUID, Title) VALUES (?, 'queued before')", {guid});
    }

    // Nothing but the expected files in the list's folder (no temporary list).
    QStringList OutFiles() { return QDir(Storages.Path() + "/out").entryList(QDir::Files | QDir::Hidden); }

    TestStorages Storages;
    QString Folder;
    QString Queue;
    QString ListFile;
    ExportOptions Options;
};

// Each test gets a fresh world through the fixture.
class ExportFixture : public ::testing::Test, public ExportWorld
{
};

} // namespace

TEST_F(ExportFixture, RowsAndListDescribeTheSameBooks)
{
    TestContext ctx;
    const qint64 id1 = AddBook({"First", Guid1, 2, 2, "", true});
    const qint64 id2 = AddBook({"Second", "", 3, 3, "", false});

    // No answers are queued, so the export must get through without a single dialog.
    ASSERT_TRUE(QueueXmlExport(ctx.context, ListFile, Queue, Rows({id1, id2}), Options));
    EXPECT_TRUE(ctx.fake->shown.empty());

    Database db(Queue);
    Statement st = db.Prepare("SELECT * FROM Queue ORDER BY ID");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.GetInt("RecordDirection"), 1);
    EXPECT_EQ(st.GetText("ExportFileName"), ListFile);
    EXPECT_EQ(st.GetInt("ExportBookID"), 1);
    // Priority mirrors the row's own ID.
    EXPECT_EQ(st.GetInt64("Priority"), st.GetInt64("ID"));
    EXPECT_EQ(st.GetInt64("BookSize"), 300);
    EXPECT_EQ(st.GetText("Title"), "First");
    EXPECT_EQ(st.GetText("Author"), QString::fromUtf8("Автор"));
    EXPECT_EQ(st.GetText("SubTitle"), "sub");
    EXPECT_EQ(st.GetText("GUID"), Guid1);
    EXPECT_EQ(st.GetDouble("AddDate"), EncodeDate(2014, 3, 5) + 0.5);
    EXPECT_TRUE(st.IsNull("BasePath")); // the first FileList line names the storage
    const QString i1 = QString::number(id1);
    // FileList order: the storage folder with backslashes, the files, the preview, then the
    // playlist, each line ending in CRLF.
    EXPECT_EQ(st.GetText("FileList"), QString(Folder).replace('/', '\\') + "\r\n" + i1 + "\\0001.mp3\r\n" + i1 +
                                          "\\0002.mp3\r\n" + i1 + "\\book.preview\r\n" + i1 + ".m3u\r\n");
    ASSERT_TRUE(st.Step());
    // The second book's ExportBookID matches its path "2" in the list.
    EXPECT_EQ(st.GetInt("ExportBookID"), 2);
    EXPECT_EQ(st.GetInt64("BookSize"), 600);
    const QString newGuid = st.GetText("GUID");
    EXPECT_TRUE(IsValidGuid(newGuid)); // a book without one gets one
    EXPECT_TRUE(st.GetText("FileList").endsWith("\\0003.mp3\r\n" + QString::number(id2) + ".m3u\r\n"));
    EXPECT_FALSE(st.Step());

    const QByteArray bytes = ReadFile(ListFile);
    // The raw bytes are checked, so the XML header and the root element come first exactly as
    // written.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmora_import>\n  <book path=\"1\">"));
    TXMLVelmora_importType list = GetVelmora_import(ParseXmlBookList(ListTexts, bytes));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Book(0).Path(), "1");
    EXPECT_EQ(list.Book(0).Title(), "First");
    EXPECT_EQ(list.Book(0).Guid(), Guid1);
    EXPECT_EQ(list.Book(0).ChildText("id"), i1);
    EXPECT_EQ(list.Book(0).ChildText("basepath"), Folder);
    EXPECT_EQ(list.Book(0).ChildText("adddate"), "2014-03-05T12:00:00");
    EXPECT_EQ(list.Book(0).ChildText("subtitle"), "sub");
    EXPECT_EQ(list.Book(1).Path(), "2");
    EXPECT_EQ(list.Book(1).Guid(), newGuid);
    EXPECT_EQ(OutFiles(), QStringList({"list.xml"}));
}

TEST_F(ExportFixture, IsoTextsFromTheCallerAreConverted)
{
    TestContext ctx;
    const qint64 id = AddBook({"Iso", Guid1});
    // A hand-built row: AddDate as ISO text and no Author column.
    BookRecordset rows(QStringList({"ID", "Title", "AddDate", "File_num", "BasePath"}), {});
    rows.AppendRow({id, "Iso", "2014-03-05T00:00:00", 2, Folder});
    ASSERT_TRUE(QueueXmlExport(ctx.context, ListFile, Queue, rows, Options));
    Database db(Queue);
    // The ISO text is stored as a serial day number; midnight gives the whole day number.
    EXPECT_EQ(db.QueryValue("SELECT AddDate FROM Queue").toDouble(), EncodeDate(2014, 3, 5));
    EXPECT_EQ(db.QueryValue("SELECT Author FROM Queue").toString(), "Export"); // the row has no Author column
    EXPECT_EQ(GetVelmora_import(LoadXmlBookList(ListTexts, ListFile)).Book(0).ChildText("adddate"),
              "2014-03-05T00:00:00");
}

TEST_F(ExportFixture, EdgeCases)
{
    struct Case {
        const char* name;
        // setUp makes the books in the case's own world and returns the rows to export.
        std::function<BookRecordset(ExportWorld&)> setUp;
        // The fake consumes these in order, one per question asked.
        std::deque<TModalResult> answers;
        bool written;
        QStringList queuedTitles; // ExportBookID order
        QList<TMsgDlgType> shown;
    };
    using R = TModalResult;
    const Case cases[] = {
        {"book already queued, OK skips it and the next takes its number",
         [](ExportWorld& f) {
             // The queued GUID is lower case, yet it still matches Guid1, so the comparison
             // ignores case.
             f.AddQueuedGuid(Guid1.toLower());
             return f.Rows({f.AddBook({"A", Guid1}), f.AddBook({"B", Guid2})});
         },
         {R::mrOk},
         true,
         {"B"},
         {TMsgDlgType::mtError}},
        {"book already queued, Cancel stops",
         [](ExportWorld& f) {
             f.AddQueuedGuid(Guid2);
             return f.Rows({f.AddBook({"A", Guid1}), f.AddBook({"B", Guid2})});
         },
         {R::mrCancel},
         false,
         {},
         {TMsgDlgType::mtError}},
        {"the same book twice: the second is already queued",
         [](ExportWorld& f) {
             const qint64 id = f.AddBook({"A", Guid1});
             // The same ID twice, plus C without a GUID.
             return f.Rows({id, id, f.AddBook({"C", ""})});
         },
         {R::mrOk},
         true,
         {"A", "C"},
         {TMsgDlgType::mtError}},
        {"playlist lists 10 files, catalogue 12: OK keeps the book",
         [](ExportWorld& f) {
             // The playlist lists 10 files, against File_num 12.
             return f.Rows({f.AddBook({"A", Guid1, 10, 12})});
         },
         {R::mrOk},
         true,
         {"A"},
         {TMsgDlgType::mtError}},
        {"file count differs, Cancel stops",
         [](ExportWorld& f) {
             return f.Rows({f.AddBook({"A", Guid1}), f.AddBook({"B", Guid2, 10, 12})});
         },
         {R::mrCancel},
         false,
         {},
         {TMsgDlgType::mtError}},
        {"blank playlist lines are no files",
         [](ExportWorld& f) {
             // Blank lines after the two files must not count, so 2 against 2 asks nothing.
             return f.Rows({f.AddBook({"A", Guid1, 2, 2, "\r\n   \r\n\r\n"})});
         },
         {},
         true,
         {"A"},
         {}},
        {"a listed file is missing: error, nothing written",
         [](ExportWorld& f) {
             const qint64 first = f.AddBook({"A", Guid1});
             const qint64 id = f.AddBook({"B", Guid2});
             // Only B misses a file, yet A must not be queued either.
             QFile::remove(f.Folder + QString::number(id) + "/0002.mp3");
             return f.Rows({first, id});
         },
         {},
         false,
         {},
         {TMsgDlgType::mtError}},
        {"a file whose name differs from the playlist in case only is found",
         [](ExportWorld& f) {
             const qint64 id = f.AddBook({"A", Guid1});
             const QString book = f.Folder + QString::number(id);
             // Both a file and the playlist differ from the expected names in case only.
             QFile::rename(book + "/0002.mp3", book + "/0002.MP3");
             QFile::rename(f.Folder + QString::number(id) + ".m3u", f.Folder + QString::number(id) + ".M3U");
             return f.Rows({id});
         },
         {},
         true,
         {"A"},
         {}},
        {"an existing list answered Cancel: nothing happens",
         [](ExportWorld& f) {
             // An existing list draws a warning before anything else happens.
             WriteFile(f.ListFile, "old");
             return f.Rows({f.AddBook({"A", Guid1})});
         },
         {R::mrCancel},
         false,
         {},
         {TMsgDlgType::mtWarning}},
        {"an existing list answered OK is replaced",
         [](ExportWorld& f) {
             WriteFile(f.ListFile, "old");
             return f.Rows({f.AddBook({"A", Guid1})});
         },
         {R::mrOk},
         true,
         {"A"},
         {TMsgDlgType::mtWarning}},
        {"every book skipped: an empty list and no row",
         [](ExportWorld& f) {
             // The export still succeeds, writing a list with no books.
             f.AddQueuedGuid(Guid1);
             return f.Rows({f.AddBook({"A", Guid1})});
         },
         {R::mrOk},
         true,
         {},
         {TMsgDlgType::mtError}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per case, so no queue row or list carries over.
        ExportWorld f;
        TestContext ctx;
        ctx.fake->answers = c.answers;
        const BookRecordset rows = c.setUp(f);
        const int before = f.QueueCount();
        // Whether the list existed decides what a failed case must leave behind.
        const bool existed = QFileInfo::exists(f.ListFile);

        EXPECT_EQ(QueueXmlExport(ctx.context, f.ListFile, f.Queue, rows, f.Options), c.written);

        QList<TMsgDlgType> shown;
        for (const auto& s : ctx.fake->shown)
            shown.append(s.type);
        EXPECT_EQ(shown, c.shown);
        // Only the rows added by the export are counted against the expected titles.
        EXPECT_EQ(f.QueueCount(), before + c.queuedTitles.size());
        Database db(f.Queue);
        // ExportBookID runs 1..n in ID order, so a skipped book leaves no gap; in the first case B
        // gets 1.
        Statement st = db.Prepare("SELECT Title, ExportBookID FROM Queue WHERE RecordDirection = 1 ORDER BY ID");
        int n = 0;
        while (st.Step()) {
            ASSERT_LT(n, c.queuedTitles.size());
            EXPECT_EQ(st.GetText(0), c.queuedTitles[n]);
            EXPECT_EQ(st.GetInt(1), ++n);
        }
        if (c.written) {
            const TXMLVelmora_importType list = GetVelmora_import(LoadXmlBookList(ListTexts, f.ListFile));
            ASSERT_EQ(list.Count(), c.queuedTitles.size());
            for (int i = 0; i < list.Count(); ++i) {
                EXPECT_EQ(list.Book(i).Path(), QString::number(i + 1));
                EXPECT_EQ(list.Book(i).Title(), c.queuedTitles[i]);
            }
        } else if (existed) {
            EXPECT_EQ(ReadFile(f.ListFile), "old");
        } else {
            EXPECT_FALSE(QFileInfo::exists(f.ListFile));
        }
        // list.xml is the only file expected, and only when it was written or already there.
        EXPECT_EQ(f.OutFiles(), (c.written || existed) ? QStringList({"list.xml"}) : QStringList());
    }
}

TEST_F(ExportFixture, PlaylistLinesOutsideTheStorageAreRefused)
{
    // One relative path climbing out of the storage and one absolute path.
    for (const QByteArray& line : {QByteArray("..\\other\\0001.mp3\r\n"), QByteArray("/etc/passwd\r\n")}) {
        SCOPED_TRACE(line.constData());
        TestContext ctx;
        // One file plus the extra line makes two playlist entries against File_num 2, so no count
        // question comes before the refusal.
        const BookRecordset rows = Rows({AddBook({"A", Guid1, 1, 2, line})});
        EXPECT_THROW(QueueXmlExport(ctx.context, ListFile, Queue, rows, Options), EExtraInfoException);
        EXPECT_EQ(QueueCount(), 0);
        // Neither a row nor a list file may remain after the refusal.
        EXPECT_TRUE(OutFiles().isEmpty());
    }
}

TEST_F(ExportFixture, PlaylistFoldersInAnotherCaseThanTheDiskAreFound)
{
    // A storage copied from a Windows machine: the playlist and the disk
    // disagree on the case of folders as well as of names, and a foreign
    // playlist writes "." parts.
    TestContext ctx;
    const qint64 id = AddBook({"A", Guid1});
    const QString i = QString::number(id);
    const QString book = Folder + i;
    ASSERT_TRUE(QDir().mkpath(book + "/Disc/Part1"));
    ASSERT_TRUE(QFile::rename(book + "/0001.mp3", book + "/Disc/Part1/0001.MP3"));
    ASSERT_TRUE(QFile::rename(book + "/0002.mp3", book + "/Disc/0002.mp3"));
    // The playlist uses a "." part, backslashes and a slash, and upper and lower case that differ
    // from the disk.
    WriteFile(Folder + i + ".m3u", "#Zelvor OEM\r\n" + i.toLatin1() + "\\.\\DISC\\part1\\0001.mp3\r\n" + i.toLatin1() +
                                       "/disc/0002.MP3\r\n");

    ASSERT_TRUE(QueueXmlExport(ctx.context, ListFile, Queue, Rows({id}), Options));
    EXPECT_TRUE(ctx.fake->shown.empty());
    Database db(Queue);
    // 300 = 100 + 200, so both files were found and measured.
    EXPECT_EQ(db.QueryValue("SELECT BookSize FROM Queue").toLongLong(), 300);
}

TEST_F(ExportFixture, NoTransactionIsHeldWhileTheUserIsAsked)
{
    // Another program writes the queue while a question waits: it must get
    // through at once and see no row of the unfinished export.
    class Service : public FakePromptService
    {
    public:
        QString queue;
        QString list;
        int queuedWhileAsking = -1;
        bool listWhileAsking = true;
        // Runs while the question waits: it commits its own row in its own transaction, then
        // counts the export's rows and checks for the list.
        TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                TMsgDlgBtn defaultButton) override
        {
            Database db(queue);
            Transaction t(db);
            db.Execute("INSERT INTO Queue (Title) VALUES ('import program')");
            t.Commit();
            // 0 means the export inserts nothing before all its questions are answered.
            queuedWhileAsking = db.QueryValue("SELECT COUNT(*) FROM Queue WHERE RecordDirection = 1").toInt();
            listWhileAsking = QFileInfo::exists(list);
            return FakePromptService::MessageDlg(text, type, buttons, defaultButton);
        }
    };
    auto service = std::make_shared<Service>();
    service->queue = Queue;
    service->list = ListFile;
    ProgramContext context({QStringLiteral("ZlvTest"), QStringLiteral("org.varnholt.ZlvTest"), QString()}, service);
    // B lists 1 file against File_num 3, so exactly one question is asked.
    const BookRecordset rows = Rows({AddBook({"A", Guid1}), AddBook({"B", Guid2, 1, 3})});
    EXPECT_TRUE(QueueXmlExport(context, ListFile, Queue, rows, Options));
    EXPECT_EQ(service->shown.size(), 1u);
    EXPECT_EQ(service->queuedWhileAsking, 0);
    EXPECT_FALSE(service->listWhileAsking);
    // 3 = the service's row plus A and B, so the book asked about was kept.
    EXPECT_EQ(QueueCount(), 3);
}

TEST_F(ExportFixture, ListThatCannotTakeItsNameTakesTheRowsBack)
{
    TestContext ctx;
    // A folder at the list's path makes the final rename fail after the rows were written.
    QDir().mkpath(ListFile); // a folder in the way of the list
    const BookRecordset rows = Rows({AddBook({"A", Guid1})});
    EXPECT_THROW(QueueXmlExport(ctx.context, ListFile, Queue, rows, Options), ZelvorError);
    EXPECT_EQ(QueueCount(), 0);
    // The folder is no file, so an empty list here also means no temporary list was left.
    EXPECT_EQ(OutFiles(), QStringList());
}

TEST_F(ExportFixture, MessagesNameTheBookAndItsStorage)
{
    // Texts as a translator wrote them, with the arguments in the order the
    // language file's texts expect.
    TestContext ctx;
    // printf-style placeholders, filled in the order the expected texts below show.
    ctx.texts().Set({{"ImportUtils.Messages.ExportError", "E"},
                     {"ImportUtils.Messages.FileQuantity", "%s|%s|%d|%d"},
                     {"BookGUIDExistsText", "G"},
                     {"ImportUtils.Messages.PassBook", "%s|%s"},
                     {"ImportUtils.Messages.FileNotFound", "%s|%s|%s"}});
    // Two OK answers: one for A's file count, one for its second copy being already queued.
    ctx.fake->answers = {TModalResult::mrOk, TModalResult::mrOk};
    const qint64 id = AddBook({"A", Guid1, 10, 12});
    const qint64 missing = AddBook({"B", Guid2});
    QFile::remove(Folder + QString::number(missing) + "/0001.mp3");
    // The missing file in B makes the export fail after both questions were answered.
    EXPECT_FALSE(QueueXmlExport(ctx.context, ListFile, Queue, Rows({id, id, missing}), Options));
    const QString book = QString::fromUtf8("A, Автор");
    const QString alias = QString::fromUtf8("Фонд");
    // Each text starts with "E: " from ExportError. The book reads as "title, author", and
    // FileNotFound adds the storage alias and the full path.
    EXPECT_EQ(ctx.fake->texts(), QStringList({"E: " + book + "|" + alias + "|10|12", "E: G\n" + book + "|" + alias,
                                              QString::fromUtf8("E: B, Автор|") + alias + "|" + Folder +
                                                  QString::number(missing) + "/0001.mp3"}));
}

TEST(ExportQueue, FileNameDialogAndStorageAlias)
{
    TestContext ctx;
    // Three dialog results; the empty one stands for a cancelled dialog.
    ctx.fake->fileNames = {"/tmp/x/out", "/tmp/x/list.XML", ""};
    // A name without an extension gets .xml; an existing .XML is kept as typed.
    EXPECT_EQ(AskExportFileName(ctx.prompts()), "/tmp/x/out.xml");
    EXPECT_EQ(AskExportFileName(ctx.prompts()), "/tmp/x/list.XML");
    EXPECT_EQ(AskExportFileName(ctx.prompts()), "");

    // Storage paths end with a slash; the lookups below pass them without one.
    const StorageList storages = {{"/srv/Lib/", "Main", true}, {"/srv/other/", "Other", false}};
    EXPECT_EQ(GetStorageAlias(storages, "/srv/Lib"), "Main");
    EXPECT_EQ(GetStorageAlias(storages, "/srv/other"), "Other");
    // An unknown path comes back unchanged as its own alias.
    EXPECT_EQ(GetStorageAlias(storages, "/srv/none/"), "/srv/none/");
}
