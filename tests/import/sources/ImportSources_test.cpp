// The import sources from the outside: what the librarian points at (an XML
// book list, a folder, a playlist, a RAR archive, a set of files) and what
// lands in a real queue database, with real storages, real MP3 files and the
// duplicate checks against real catalogues.

#include "import/sources/ImportSources.h"

#include "cards/Mp3Fixture.h"
#include "common/CatalogueTestUtils.h"
#include "common/IdleImportEngine.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "import/ImportCatalogue.h"
#include "import/MainImportForm.h"
#include "import/ZlvImport.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"
#include "shared/lang/Language.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Archive fixtures in the source tree; the tests copy them into the temporary directory and unpack
// them from there.
const QString Fixtures = QStringLiteral(ZLV_SOURCE_DIR "/tests/data/archives/");
// KnownGuid is given to a catalogue book, while NewGuid appears only inside a list, so the two
// take opposite paths through the GUID check.
const QString KnownGuid = QStringLiteral("{7A000000-0000-0000-0000-00000000000E}");
const QString NewGuid = QStringLiteral("{7A000000-0000-0000-0000-00000000000C}");

// Fixture wiring a TMainImportForm to ImportSources through an Environment of lambdas. The lambdas
// record what the librarian was asked and answer from the fields chosen, acceptCard and found. A
// test sets those fields and t.fake's file names and answers, then calls one of form->OnHooks.
class ImportSourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The options have to exist before the fixture sets texts, storages and values in them.
        ASSERT_TRUE(t.context.CreateOptionsAtStart());
        // Fixed message texts let the tests compare errors word for word once the code fills in %s
        // and %d, e.g. "Cannot add \"Missing\": No folder for \"Missing\"".
        t.texts().Set({{"CantAddBookText", "Cannot add \"%s\": %s"},
                       {"CantAddBookText2", "Cannot add: %s"},
                       {"FolderNotFoundText", "No folder for \"%s\""},
                       {"BookGUIDExistsText", "GUID in the catalogue"},
                       {"BookExistsText", "Book in the catalogue"},
                       {"SameBookFoundText", "Same book?"},
                       {"ZlvImport.Messages.IgnoreOtherBadBooks", "Say no more"},
                       {"ZlvImport.Messages.OtherBadBooks", "%d more bad books"},
                       {"CantAnalizeBookText", "Cannot analyse: "}});
        // The path returned is the BasePath expected in every row queued into this storage.
        library = storages.Add("Library");
        t.context.Settings().SetStorages(storages.List);
        // The librarian is asked for the storage (the default settings
        // import into the default storage without asking).
        CommonSettings values = t.context.Settings().Values();
        values.UseDefaultLibPath = false;
        t.context.Settings().SetValues(values);
        // The queue database lives in the temporary directory and gets its current tables before
        // any source writes to it.
        queue = CreateQueueDatabase(dir.filePath("Import"));
        UpgradeQueueTables(queue);
        // The runner factory returns no runner, and CreateEngine is never called here, so queued
        // rows stay in Queue where Queued() reads them.
        form = std::make_unique<TMainImportForm>(t.context,
                                                 [](ProgramContext&) { return std::unique_ptr<ImportRunner>(); });
        ImportSources::Environment env;
        // Records the offered aliases joined by commas and answers with chosen as the picked
        // index; a test uses -1 to cancel the choice.
        env.AskStorage = [this](const QStringList& aliases) {
            offered.append(aliases.join(','));
            return chosen;
        };
        // Records each card's title; returning acceptCard as false turns the card down.
        env.EditBook = [this](BookEditRecord& row) {
            cards.append(row.Text("Title"));
            return acceptCard;
        };
        // An empty optional stands for a search dialog not closed with OK; an empty recordset for
        // a search with no result.
        env.SearchBooks = [this] { return found; };
        env.QueuePath = queue;
        env.ArchiveFolder = dir.filePath("Unpacked");
        // From here on the tests reach the sources only through form->OnHooks.
        sources = new ImportSources(t.context, *form, env);
    }

    // A book folder of Count files of one second (each a little longer than
    // the one before, so that no two books measure alike by accident).
    QStringList MakeBook(const QString& folder, int count, double seconds = 1.0)
    {
        QDir().mkpath(folder);
        QStringList files;
        for (int i = 1; i <= count; ++i) {
            // Names are padded to two digits (01.mp3, 02.mp3, …), so name order is number order;
            // with count 2 the files last 1.1 and 1.2 seconds.
            files.append(folder + QStringLiteral("/%1.mp3").arg(i, 2, 10, QChar('0')));
            WriteBytes(files.last(), RecordingFormatMp3(seconds + 0.1 * i));
        }
        return files;
    }

    // (Title, BasePath, FileList) of every queued row, in order.
    QStringList Queued(const char* column = "Title")
    {
        // Each call opens the database again and orders by ID, so it sees every row written so
        // far, in the order they were queued.
        const Recordset rows = Database(queue).Select("SELECT * FROM Queue ORDER BY ID");
        QStringList values;
        for (int r = 0; r < rows.RecordCount(); ++r)
            values.append(rows.GetText(r, column));
        return values;
    }

    QTemporaryDir dir;
    TestContext t;
    TestStorages storages;
    QString library;
    QString queue;
    std::unique_ptr<TMainImportForm> form;
    ImportSources* sources = nullptr;
    QStringList offered;
    int chosen = 0;
    QStringList cards;
    bool acceptCard = true;
    std::optional<BookRecordset> found;
};

TEST_F(ImportSourcesTest, AnXmlListQueuesEveryGoodBookAndNamesEachBadOne)
{
    // The list's "Known" entry carries this GUID in lower case and is still refused, so the
    // catalogue check ignores the case of the letters.
    TestStorages::Book(library, {{"Title", "Old"}, {"GUID", KnownGuid}});
    const QString lists = dir.filePath("Lists");
    MakeBook(lists + "/1", 2);
    MakeBook(lists + "/3", 3);
    // Outside lies next to Lists, so the list's "../Outside" points out of the list's folder; that
    // entry is refused even though the folder exists.
    MakeBook(dir.filePath("Outside"), 1);
    MakeBook(lists + "/5", 4);
    WriteBytes(lists + "/books.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<velmora_import>
  <book path="1"><title>First</title><author>A</author></book>
  <book path="2"><title>Missing</title><author>B</author></book>
  <book path="3"><title>Third</title><author>C</author><guid>)" +
                                         NewGuid.toUtf8() + R"(</guid></book>
  <book path="../Outside"><title>Escaping</title></book>
  <book path="5"><title>Known</title><guid>)" +
                                         KnownGuid.toLower().toUtf8() + R"(</guid></book>
</velmora_import>)");
    // The fake open dialog answers with this path.
    t.fake->fileNames = {lists + "/books.xml"};

    form->OnHooks.ImportXml();

    EXPECT_EQ(Queued(), QStringList({"First", "Third"}));
    EXPECT_EQ(Queued("BasePath"), QStringList({library, library}));
    EXPECT_EQ(Queued("GUID").value(1), NewGuid);
    // File_num is the file count of each book's folder: 2 for the folder "1" and 3 for the folder
    // "3".
    EXPECT_EQ(Queued("File_num"), QStringList({"2", "3"}));
    // A list carries its cards: no editor is shown.
    EXPECT_TRUE(cards.isEmpty());
    // A GUID already in the catalogue is refused without a question. Each
    // box says below its message how to silence the others.
    QStringList errors;
    // Every error is its message, a blank line, then the hint; only the part before the first
    // blank line is compared.
    for (const QString& error : t.fake->errors()) {
        EXPECT_TRUE(error.endsWith("\n\nSay no more")) << error.toStdString();
        errors.append(error.section("\n\n", 0, 0));
    }
    ASSERT_EQ(errors.size(), 3) << errors.join('\n').toStdString();
    EXPECT_EQ(errors[0], "Cannot add \"Missing\": No folder for \"Missing\"");
    EXPECT_TRUE(errors[1].startsWith("Cannot add \"Escaping\": ")) << errors[1].toStdString();
    EXPECT_EQ(errors[2], "Cannot add \"Known\": GUID in the catalogue");
    // Three dialogs in all: one per refused book, with no question asked about the known GUID.
    EXPECT_EQ(t.fake->shown.size(), 3u);
}

// A list of many books whose folders are missing: the librarian silences
// the run of messages at the second; the good books are queued all the
// same, one message counts the books not shown, and the log names each.
TEST_F(ImportSourcesTest, ARunOfBadBooksInAListCanBeSilencedAndTheLogNamesEach)
{
    const QString lists = dir.filePath("Lists");
    MakeBook(lists + "/good1", 1);
    MakeBook(lists + "/good2", 2);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmora_import>\n";
    xml += "<book path=\"good1\"><title>Good 1</title></book>\n";
    // Forty entries whose folders do not exist, between two good books.
    for (int i = 1; i <= 40; ++i)
        xml += "<!-- missing --><book path=\"gone" + QByteArray::number(i) + "\"><title>Bad " + QByteArray::number(i) +
               "</title></book>\n";
    xml += "<book path=\"good2\"><title>Good 2</title></book>\n</velmora_import>\n";
    WriteBytes(lists + "/books.xml", xml);
    t.fake->fileNames = {lists + "/books.xml"};
    // The first error box is closed with OK, the second with Ignore, which silences the boxes for
    // the rest of the list.
    t.fake->answers = {TModalResult::mrOk, TModalResult::mrIgnore};

    form->OnHooks.ImportXml();

    EXPECT_EQ(Queued(), QStringList({"Good 1", "Good 2"}));
    ASSERT_EQ(t.fake->shown.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.fake->shown[i].type, TMsgDlgType::mtError);
        EXPECT_EQ(t.fake->shown[i].buttons, TMsgDlgButtons(mbOK | mbIgnore));
        EXPECT_TRUE(t.fake->shown[i].text.startsWith(QString("Cannot add \"Bad %1\": ").arg(i + 1)));
    }
    // Forty bad books, two shown: 40 - 2 = 38 are counted in one information box.
    EXPECT_EQ(t.fake->shown[2].text, "38 more bad books");
    EXPECT_EQ(t.fake->shown[2].type, TMsgDlgType::mtInformation);
    QFile log(t.context.Log().FilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The log names every bad book exactly once, shown in a box or not.
    for (int i = 1; i <= 40; ++i)
        EXPECT_EQ(text.count(QString("Cannot add the book \"Bad %1\" of the list").arg(i)), 1) << i;
}

// A list broken at its end queues none of its books.
TEST_F(ImportSourcesTest, AListBrokenAtItsEndQueuesNothing)
{
    const QString lists = dir.filePath("Lists");
    MakeBook(lists + "/1", 1);
    // The text breaks off inside the second book, so the whole list is turned down with one
    // "Cannot add:" error, and First is not queued although its folder exists.
    WriteBytes(lists + "/books.xml",
               "<velmora_import><book path=\"1\"><title>First</title></book><book path=\"1\"><title>Cut");
    t.fake->fileNames = {lists + "/books.xml"};

    form->OnHooks.ImportXml();

    EXPECT_EQ(Queued(), QStringList());
    ASSERT_EQ(t.fake->errors().size(), 1);
    EXPECT_TRUE(t.fake->errors()[0].startsWith("Cannot add: ")) << t.fake->errors()[0].toStdString();
}

TEST_F(ImportSourcesTest, AFolderOfTheSameSizeAsACatalogueBookIsRefusedOnlyWhenTheLibrarianSaysSo)
{
    const QString folder = dir.filePath("Book");
    const QStringList files = MakeBook(folder, 2);
    qint64 bytes = 0;
    for (const QString& f : files)
        bytes += QFileInfo(f).size();
    TestStorages::Book(library, {{"Title", "Twin"}, {"File_num", 2}, {"Total_size_KB", SizeInKB(bytes)}});

    for (const TModalResult answer : {TModalResult::mrYes, TModalResult::mrNo}) {
        t.fake->shown.clear();
        t.fake->fileNames = {folder};
        t.fake->answers = {answer};
        form->OnHooks.ImportFolder();
        // Yes brings the question and then a refusal box; No brings the question only, and the
        // folder is queued.
        ASSERT_EQ(t.fake->shown.size(), answer == TModalResult::mrYes ? 2u : 1u);
        EXPECT_EQ(t.fake->shown[0].text, "Same book?");
    }
    // Only the last run, answered No, is left in shown, and it holds no error.
    EXPECT_EQ(t.fake->errors(), QStringList());
    EXPECT_EQ(cards.size(), 2); // the card comes first, then the check
    ASSERT_EQ(Queued("FileList").size(), 1);
    // FileList holds the full paths joined by CRLF, with every slash turned into a backslash.
    EXPECT_EQ(Queued("FileList")[0], QString(files.join("\r\n")).replace('/', '\\'));
    // SourceFolder keeps the last folder imported, with a slash at its end.
    EXPECT_EQ(sources->SourceFolder(), folder + "/");
}

// The same folder queued again after the engine filed it: the check asks
// whether it is the same book whether the engine copied the files as they
// were or re-encoded them (the catalogue then holds the size of what it
// wrote, not the source's), and Yes refuses it.
TEST_F(ImportSourcesTest, AFolderImportedBeforeIsAskedAboutWhetherCopiedOrReencoded)
{
    Mp3Spec stereo;
    stereo.sampleRate = 44100;
    stereo.channels = 2;
    stereo.bitrate = 128;
    const struct {
        const char* name;
        QByteArray audio;
    } cases[] = {{"copied", RecordingFormatMp3(1.5)}, {"reencoded", EncodeMp3(stereo)}};
    ImportEngineSettings settings;
    settings.QueueDatabasePath = queue;
    settings.TempImportFolder = dir.filePath("TempImport/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(c.name);
        QDir().mkpath(folder);
        WriteBytes(folder + "/01.mp3", c.audio);
        WriteBytes(folder + "/02.mp3", c.audio);
        t.fake->shown.clear();
        t.fake->fileNames = {folder};
        form->OnHooks.ImportFolder();
        // The first import of each folder asks nothing.
        ASSERT_EQ(t.fake->shown.size(), 0u) << t.fake->texts().join('\n').toStdString();
        TZlvImport engine(t.context, settings);
        // The engine files the queued book into the catalogue and removes its row, leaving the
        // queue empty.
        ASSERT_TRUE(engine.ProcessNextTask());
        ASSERT_EQ(Queued().size(), 0);

        t.fake->fileNames = {folder};
        t.fake->answers = {TModalResult::mrYes};
        // The same folder again: Yes to "Same book?" refuses it with "Book in the catalogue", for
        // the copied files and the re-encoded ones alike.
        form->OnHooks.ImportFolder();
        ASSERT_EQ(t.fake->shown.size(), 2u);
        EXPECT_EQ(t.fake->shown[0].text, "Same book?");
        EXPECT_EQ(t.fake->errors(), QStringList({"Cannot add: Book in the catalogue"}));
        EXPECT_EQ(Queued().size(), 0);
    }
}

TEST_F(ImportSourcesTest, APlaylistSetsTheCatalogueColumnsItNamesAndNoOthers)
{
    const QString store = dir.filePath("Store");
    const QStringList files = MakeBook(store + "/12", 2);
    // Of the header lines, the title and the first size line (5, not the later 99999) are used;
    // the BasePath, FileList and GUID lines are not.
    WriteBytes(store + "/12.m3u", "#Zelvor OEM\r\n#Title=Poems\r\n#total_size_kb=5\r\n#Total_size_KB=99999\r\n"
                                  "#BasePath=/etc/\r\n#FileList=/etc/passwd\r\n#GUID=../x\r\n"
                                  "12\\01.mp3\r\n12\\02.mp3\r\n");
    // Its entry climbs out of the playlist's folder with "..", and this playlist fails analysis
    // before any card is shown.
    WriteBytes(store + "/bad.m3u", "#Title=Bad\r\n..\\Store\\12\\01.mp3\r\n");
    t.fake->fileNames = {store + "/12.M3U", store + "/bad.m3u"};
    // The file is renamed to an upper-case extension after its name was given to the dialog, so
    // the extension is matched whatever its case.
    QFile::rename(store + "/12.m3u", store + "/12.M3U");

    // Each call takes the next file name in order: first the good playlist, then the bad one.
    form->OnHooks.ImportPlaylist();
    form->OnHooks.ImportPlaylist();

    EXPECT_EQ(Queued(), QStringList({"Poems"}));
    EXPECT_EQ(cards, QStringList({"Poems"}));
    EXPECT_EQ(Queued("Total_size_KB"), QStringList({"5"}));
    EXPECT_EQ(Queued("BasePath"), QStringList({library}));
    EXPECT_EQ(Queued("FileList"), QStringList({QString(files.join("\r\n")).replace('/', '\\')}));
    // 38 is the length of a GUID in braces, so a GUID is made for the book instead of the "../x"
    // in the header.
    EXPECT_EQ(Queued("GUID")[0].size(), 38);
    ASSERT_EQ(t.fake->errors().size(), 1);
    EXPECT_TRUE(t.fake->errors()[0].startsWith("Cannot add: Cannot analyse: ")) << t.fake->errors()[0].toStdString();
}

TEST_F(ImportSourcesTest, ARarArchiveIsUnpackedSafelyAndItsPlaylistQueued)
{
    QFile::copy(Fixtures + "book.rar", dir.filePath("Book.RAR"));
    QFile::copy(Fixtures + "traversal.rar", dir.filePath("evil.rar"));
    // The traversal archive goes first; its one error must leave nothing behind, either next to
    // the archive or under the Unpacked folder.
    t.fake->fileNames = {dir.filePath("evil.rar"), dir.filePath("Book.RAR")};

    form->OnHooks.ImportPlaylist();
    EXPECT_EQ(t.fake->errors().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("evil.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Unpacked/evil.txt")));
    EXPECT_TRUE(Queued().isEmpty());

    // The second call unpacks Book.RAR under Unpacked and queues its playlist, whose files the
    // queued row points to.
    form->OnHooks.ImportPlaylist();
    EXPECT_EQ(t.fake->errors().size(), 1);
    EXPECT_EQ(Queued(), QStringList({"Archived"}));
    const QString line = Queued("FileList").value(0);
    EXPECT_TRUE(line.startsWith(QString(dir.filePath("Unpacked/")).replace('/', '\\'))) << line.toStdString();
    EXPECT_TRUE(line.endsWith("\\book\\0001.mp3")) << line.toStdString();
    EXPECT_TRUE(QFileInfo(QString(line).replace('\\', '/')).isFile());
}

TEST_F(ImportSourcesTest, ChosenFilesAreQueuedInNameOrderOnceTheCardIsAccepted)
{
    const QStringList files = MakeBook(dir.filePath("Loose"), 3);
    // The first answer holds three paths split by newlines, out of order; the second is one file,
    // for the card that is turned down.
    t.fake->fileNames = {files[2] + '\n' + files[0] + '\n' + files[1], files[0]};
    form->OnHooks.ImportFileList();
    acceptCard = false;
    form->OnHooks.ImportFileList();
    EXPECT_EQ(cards.size(), 2);
    // Only the accepted card is queued, its files sorted by name.
    EXPECT_EQ(Queued("FileList"), QStringList({QString(files.join("\r\n")).replace('/', '\\')}));
    EXPECT_EQ(t.fake->errors(), QStringList());
}

TEST_F(ImportSourcesTest, TheTargetStorageIsTheOneShownAtTheChosenPlace)
{
    const QString second = storages.Add("Second");
    // The third storage carries the alias "Library"; with the first one disabled, the offered list
    // is Second then Library, and index 1 means the third storage.
    const QString third = storages.Add("Library", true, "Third"); // the first one's alias
    storages.List[0].Enabled = false;
    t.context.Settings().SetStorages(storages.List);
    const QString book = dir.filePath("Book");
    MakeBook(book, 1);

    chosen = 1;
    t.fake->fileNames = {book};
    form->OnHooks.ImportFolder();
    EXPECT_EQ(offered, QStringList({"Second,Library"}));
    EXPECT_EQ(Queued("BasePath"), QStringList({third}));

    // Cancelled: no dialog after it, nothing queued.
    chosen = -1;
    t.fake->fileNames = {book};
    form->OnHooks.ImportFolder();
    // The folder name is still unused, so the storage is asked for before the folder dialog opens,
    // and a cancel there stops before that dialog.
    EXPECT_EQ(t.fake->fileNames.size(), 1u);

    // The default storage: nothing is asked.
    CommonSettings values = t.context.Settings().Values();
    values.UseDefaultLibPath = true;
    values.DefaultLibPath = second;
    t.context.Settings().SetValues(values);
    // With a default storage set, this call asks no question and uses the folder name left over
    // from the cancelled call.
    form->OnHooks.ImportFolder();
    EXPECT_EQ(offered.size(), 2);
    EXPECT_EQ(Queued("BasePath"), QStringList({third, second}));
    EXPECT_EQ(t.fake->errors(), QStringList());
}

TEST_F(ImportSourcesTest, SearchedBooksAreQueuedForExportWithTheirList)
{
    t.texts().Set({{"MainImportForm.NotFound", "Nothing found"}});
    // Not closed with OK: nothing else happens.
    form->OnHooks.ExportSearchToXml();
    EXPECT_TRUE(t.fake->shown.empty());

    // An empty result shows the NotFound text as information and queues nothing.
    found = BookRecordset();
    form->OnHooks.ExportSearchToXml();
    ASSERT_EQ(t.fake->shown.size(), 1u);
    EXPECT_EQ(t.fake->shown[0].text, "Nothing found");
    EXPECT_EQ(t.fake->shown[0].type, TMsgDlgType::mtInformation);

    const qint64 id = TestStorages::Book(library, {{"Title", "Found"}, {"Author", "A"}, {"File_num", 1}});
    // The book's folder and its playlist are named after its ID inside the library, so the export
    // finds its file.
    QDir().mkpath(library + QString::number(id));
    WriteFile(library + QString::number(id) + "/0001.mp3", "x");
    WriteFile(library + QString::number(id) + ".m3u", QByteArray::number(id) + "\\0001.mp3\r\n");
    found = SelectBooks(storages.List, CatalogueFilter::All());
    const QString list = dir.filePath("Out/export.xml");
    QDir().mkpath(dir.filePath("Out"));
    t.fake->fileNames = {list};
    form->OnHooks.ExportSearchToXml();
    EXPECT_EQ(t.fake->errors(), QStringList());
    EXPECT_EQ(Queued(), QStringList({"Found"}));
    // The export row is told apart from import rows by RecordDirection 1.
    EXPECT_EQ(Queued("RecordDirection"), QStringList({"1"}));
    EXPECT_TRUE(QFileInfo(list).isFile());
}

// Without the fixture: a default storage, so nothing is asked, and an import folder removed before
// the start. The engine factory keeps a pointer to the engine it makes, so the test can count the
// engine's runs.
TEST(ImportSourcesWindow, AnotherProgramsCommandQueuesTheFolderAndTheWindowListsAndStartsIt)
{
    TestContext t;
    ASSERT_TRUE(t.context.CreateOptionsAtStart());
    TestStorages storages;
    const QString library = storages.Add("Library");
    t.context.Settings().SetStorages(storages.List);
    CommonSettings values = t.context.Settings().Values();
    values.UseDefaultLibPath = true;
    values.DefaultLibPath = library;
    t.context.Settings().SetValues(values);
    QDir(GetImportFolder()).removeRecursively();

    IdleImportEngine* engine = nullptr;
    TMainImportForm form(t.context, [&engine](ProgramContext&) {
        auto made = std::make_unique<IdleImportEngine>();
        engine = made.get();
        return made;
    });
    form.CreateEngine();
    ImportSources::Environment env;
    env.EditBook = [](BookEditRecord& row) {
        row.SetValue("Title", "Typed on the card");
        return true;
    };
    new ImportSources(t.context, form, env);
    const QString book = storages.Path() + "/Source";
    QDir().mkpath(book);
    WriteBytes(book + "/01.mp3", RecordingFormatMp3(1.0));
    t.fake->fileNames = {book};

    // A command sent to the form takes the same path as the folder hook and queues the folder.
    form.ExecuteCommand(ImportCommands::Command::ImportFolder);

    const QModelIndex local = form.TaskTree().GroupIndex(TaskNodeKind::LocalGroup);
    ASSERT_EQ(form.TaskTree().rowCount(local), 1);
    // The task tree shows the title typed on the card, not the folder's name.
    EXPECT_EQ(form.TaskTree().index(0, ImportTaskTree::ColTitle, local).data().toString(), "Typed on the card");
    ASSERT_NE(engine, nullptr);
    // Queuing the folder started the engine once, and no dialog was shown.
    EXPECT_EQ(engine->Runs, 1);
    EXPECT_TRUE(t.fake->shown.empty());
}

} // namespace

// A file whose root element is not a book list's is told in the chosen
// language, from the installed language file, without the format's own
// element names.
TEST_F(ImportSourcesTest, AFileThatIsNoBookListIsToldSoInTheChosenLanguage)
{
    const QString list = dir.filePath("Lists/books.xml");
    MakeBook(dir.filePath("Lists/1"), 1);
    // The root element is <Books>, so the file is refused as a whole before any of its books is
    // looked at.
    WriteBytes(list, "<Books><book path=\"1\"><title>First</title></book></Books>");
    ASSERT_TRUE(EnsureLanguageFile());
    const struct {
        const char* language;
        QString words;
    } cases[] = {
        {"Русский", QString::fromUtf8("Файл %1 не является списком книг").arg(list)},
        {"English", QStringLiteral("The file %1 is not a book list").arg(list)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // The chosen language is written to the language file, and Load reads the texts again, so
        // the next message comes in that language.
        TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QString::fromUtf8(c.language));
        t.texts().Load();
        t.fake->shown.clear();
        t.fake->fileNames = {list};

        form->OnHooks.ImportXml();

        EXPECT_EQ(Queued(), QStringList());
        ASSERT_EQ(t.fake->errors().size(), 1);
        const QString error = t.fake->errors()[0];
        EXPECT_TRUE(error.contains(c.words)) << error.toStdString();
        // The message names the file but none of the format's element names, nor the word root.
        EXPECT_FALSE(error.contains("velmora_import") || error.contains("\"Books\"") || error.contains("root"))
            << error.toStdString();
    }
}
