// The programs together, as a librarian uses them: the built import program
// copies an XML list and a book folder into two storages, the main window
// lists the books, records a bucket for a reader onto a card in-process and
// hands it to the built recorder for a card in another slot, the statistics
// window reports the issues, and the bucket goes out as a saved list, as an
// XML folder that another import refuses to add twice, and through the
// import program's queue. Beside it: the built main program starts with its
// peers and the order tool as the librarian starts them, a storage added in
// the main program reaches the running recorder, and a program the bus
// started for a bus that has gone ends. Real programs on a private bus, real
// databases, real MP3 files; only the librarian, the card readers and the
// sound card are played by the test.

#include "cards/CardLayout.h"
#include "cards/Mp3Fixture.h"
#include "cards/ui/HttpDownloadForm.h"
#include "cards/ui/PlayListEditForm.h"
#include "cards/ui/RecBucketForm.h"
#include "cards/ui/ValidateCardResultForm.h"
#include "common/CatalogueTestUtils.h"
#include "common/FakePromptService.h"
#include "common/FakeRemovableMedia.h"
#include "common/FakeSystemTree.h"
#include "common/MainFormTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/PrivateBus.h"
#include "common/ReaderTestUtils.h"
#include "common/WaitUntil.h"
#include "common/WhenModal.h"
#include "import/MainImportForm.h"
#include "import/QueueDatabase.h"
#include "import/ftp/FtpServerForms.h"
#include "import/ftp/MemorySecretStore.h"
#include "import/sources/ImportSources.h"
#include "main/ImportControl.h"
#include "main/RecorderConnection.h"
#include "main/ZLVMainForm.h"
#include "main/bucketlists/BucketListFile.h"
#include "main/bucketlists/BucketLists.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "main/help/HelpMenu.h"
#include "main/recording/BucketRecording.h"
#include "main/statistics/StatisticPage.h"
#include "main/statistics/StatisticsActions.h"
#include "main/statistics/StatisticsForm.h"
#include "recorder/RecorderFixture.h"
#include "shared/base/LogUtils.h"
#include "shared/base/Paths.h"
#include "shared/base/TextCodecs.h"
#include "shared/catalogue/XmlBookList.h"
#include "shared/db/Database.h"
#include "shared/ini/RegIniUtils.h"
#include "shared/lang/Language.h"
#include "shared/ui/FormLanguage.h"
#include "shared/ui/MemoEdit.h"
#include "shared/ui/ProgramStart.h"
#include "shared/ui/ProgressForm.h"
#include "shared/ui/options/OptionsForm.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <tuple>

namespace
{

const QString Hub = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1");
const QString ImportProgram = QStringLiteral(ZLV_BINARY_DIR "/bin/ZlvImport");
const QString ImportInterface = QStringLiteral("org.varnholt.ZlvImport.Commands");
const QString RecorderControlInterface = QStringLiteral("org.varnholt.ZlvRecorder.RecorderControl");
constexpr int ProgramWaitMs = 60000;

// A book as the import is given it: a folder of files, each a little longer
// than the one before, so that no two books measure alike.
QStringList MakeBookFolder(const QString& folder, int files, double seconds)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 1; i <= files; ++i) {
        paths << folder + QStringLiteral("/%1.mp3").arg(i, 2, 10, QChar(u'0'));
        WriteBytes(paths.last(), RecordingFormatMp3(seconds + 0.1 * i));
    }
    return paths;
}

struct SourceBook {
    QString Title, Author;
    int Files;
    double Seconds;
    QString Folder;      // where the import reads it
    QStringList Sources; // its files in playing order
};

// One catalogue row of a storage, read back.
struct StoredBook {
    qint64 ID = 0;
    QString Title, Author, GUID;
    int FileNum = 0;
};

QList<StoredBook> StoredBooks(const QString& storage)
{
    Database db(storage + BooksDatabaseFileName);
    const Recordset rows = db.Select(QStringLiteral("SELECT ID, Title, Author, GUID, File_num FROM BOOKS ORDER BY ID"));
    QList<StoredBook> books;
    for (int r = 0; r < rows.RecordCount(); ++r)
        books.append({rows.GetInt64(r, "ID"), rows.GetText(r, "Title"), rows.GetText(r, "Author"),
                      rows.GetText(r, "GUID"), int(rows.GetInt64(r, "File_num"))});
    return books;
}

QString ReadText(const QString& path)
{
    return QString::fromUtf8(ReadBytes(path));
}

// The entries of a playlist (CP866, CR LF), without its tag lines.
QStringList PlaylistEntries(const QString& path)
{
    QStringList entries;
    for (const QString& line : DecodeCP866(ReadBytes(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (!line.startsWith(u'#'))
            entries << line;
    return entries;
}

bool Alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // One that has ended but was not reaped yet counts as ended.
    return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

class ProgramsTogether : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.IsRunning());
        QDir(GetSettingsFolder()).removeRecursively();
        StorageA = storages.Add(QStringLiteral("A"));
        StorageB = storages.Add(QStringLiteral("B"));
        StorageC = storages.Add(QStringLiteral("C"));
        Users = NewReadersDatabase(dbDir);
        Statistics = dbDir.path() + u'/' + StatisticsDatabaseFileName;
        CreateDatabaseFromTemplate(StatisticsDatabaseFileName, Statistics);
        TheReader = Reader(QStringLiteral("R-17"), QString::fromUtf8("Петров"));
        TheReader.ID = TUserDatabase(Users).AddUser(TheReader);

        // Two slots of a card reader on one hub; the recorder sees them
        // through a system tree of the test's own.
        tree.AddHub(Hub, 4);
        tree.AddAtaDisk({"sda", 500000, false});
        tree.AddPartition("sda", 1);
        tree.Mount("sda1", "/");
        for (const auto& [disk, port, card] : {std::tuple{"sdb", "1", &cardOne}, std::tuple{"sdc", "2", &cardTwo}}) {
            tree.AddUsbDisk(Hub + "/1-" + port, {disk, 4096});
            tree.AddPartition(disk, 1);
            tree.Mount(QString::fromLatin1(disk) + "1", card->path());
        }
        WriteSettings();
        context.Environment().SystemRoot = mounts.Root();
        ASSERT_TRUE(context.CreateOptionsAtStart());
        // The import program makes its queue at its start; the sources of
        // this process queue into the same file before it runs.
        UpgradeQueueTables(CreateQueueDatabase(GetImportFolder()));
        caller = bus.Connect(QStringLiteral("main"));
    }

    void TearDown() override
    {
        form.reset();
        importWindow.reset();
        if (!caller.isConnected())
            return;
        // Each program is asked to end; one that would not is ended here.
        for (const QString& name : {RecorderBusName, ImportBusName})
            if (const uint pid = caller.interface()->servicePid(name).value())
                pids << pid;
        // The main program and the order tool end as a desktop session's
        // end ends them.
        for (const QString& name : {ZelvorBusName, OrderBusName})
            if (const uint pid = caller.interface()->servicePid(name).value()) {
                ::kill(pid_t(pid), SIGTERM);
                WaitUntil([&] { return !caller.interface()->isServiceRegistered(name).value(); }, 20000);
            }
        Quit(ImportBusName, ImportObjectPath, ImportInterface);
        Quit(RecorderBusName, RecorderObjectPath, RecorderControlInterface);
        for (qint64 pid : std::as_const(pids))
            if (Alive(pid))
                ::kill(pid_t(pid), SIGKILL);
    }

    void WriteSettings() const
    {
        const QString text = QStringLiteral("[Common]\nLibPath=%1;%2;%3;\nAliases=Fund A;Fund B;Fund C;\n"
                                            "DefaultLibPath=%1\nUseDefaultLibPath=0\nUserDatabasePath=%4/\n"
                                            "StatisticDatabasePath=%4/\nWritePreview=1\nUseMultiUsb=0\n"
                                            "UseDefaultReader=0\n[USBSlots]\nCount=4\nSlot1=%5\\1\nSlot2=%5\\2\n"
                                            "[Recorder]\nSystemRoot=%6\n")
                                 .arg(StorageA, StorageB, StorageC, dbDir.path(), Hub, tree.Root());
        QDir().mkpath(GetSettingsFolder());
        QFile file(GetSettingsFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // The main program's way of starting a program beside it, on the
    // private bus.
    // The main window as the librarian records with it: the reader's code
    // typed, every book of the bucket moved to the card.
    bool ShowMainForm(MainFormServices services)
    {
        form = std::make_unique<TZLVMainForm>(context, std::move(services));
        BucketRecording& recording = *form->RecordBucket();
        recording.Progress = &progress;
        recording.Dialogs = std::make_unique<TypedReaderCode>(TheReader.Code);
        recording.ShowRecordDialog = [](TRecBucketForm& dialog) {
            dialog.AddAllBooksExecute();
            return true;
        };
        return ShowListedMainForm(*form);
    }

    ProgramStarter Starter()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
        return DetachedStarter(env, pids);
    }

    // The import window of the import program, in this process, for its
    // sources only: the librarian's dialogs there are scripted.
    ImportSources& Sources()
    {
        if (!importWindow) {
            importWindow = std::make_unique<TMainImportForm>(
                context, [](ProgramContext&) { return std::unique_ptr<ImportRunner>(); });
            ImportSources::Environment env;
            env.AskStorage = [this](const QStringList& aliases) { return int(aliases.indexOf(targetAlias)); };
            env.EditBook = [this](BookEditRecord& row) {
                row.SetValue(QStringLiteral("Title"), cardTitle);
                row.SetValue(QStringLiteral("Author"), cardAuthor);
                return true;
            };
            sources = new ImportSources(context, *importWindow, env);
        }
        return *sources;
    }

    // Asks a program on the bus to end and waits until it has let go of
    // its name.
    bool Quit(const QString& busName, const QString& path, const QString& interface)
    {
        // Never to a name without an owner: the bus would start the program
        // for it.
        QDBusMessage quit = QDBusMessage::createMethodCall(busName, path, interface, QStringLiteral("Quit"));
        quit.setAutoStartService(false);
        caller.send(quit);
        return WaitUntil([&] { return !caller.interface()->isServiceRegistered(busName).value(); }, 20000);
    }

    QString ImportLog() const { return ReadText(ProgramLog(QStringLiteral("ZlvImport.log")).FilePath()); }
    QString RecorderLog() const { return ReadText(ProgramLog(QStringLiteral("ZlvRecorder.log")).FilePath()); }
    int ImportLogLines(const QString& text) const
    {
        return int(
            ImportLog().split(u'\n').filter(QRegularExpression(" " + QRegularExpression::escape(text) + "$")).size());
    }

    qint64 QueueRows(const QString& table) const { return CountRows(GetQueueDatabasePath(), table); }
    qint64 OrderCount() const { return CountRows(Statistics, QStringLiteral("Orders")); }
    qint64 CatalogueCount() const
    {
        return StoredBooks(StorageA).size() + StoredBooks(StorageB).size() + StoredBooks(StorageC).size();
    }

    // Every issue, in order, with all its columns but the time.
    QList<QStringList> Issues() const
    {
        const QStringList columns = {"BookID",   "UserID",   "Workstation", "BookGUID",
                                     "UserGUID", "BasePath", "BaseAlias"};
        const Recordset rows =
            Database(Statistics).Select("SELECT " + columns.join(", ") + " FROM Orders ORDER BY rowid");
        QList<QStringList> issues;
        for (int r = 0; r < rows.RecordCount(); ++r) {
            QStringList issue;
            for (const QString& column : columns)
                issue << rows.GetText(r, column);
            issue[3] = issue[3].toUpper();
            issue[4] = issue[4].toUpper();
            issues << issue;
        }
        return issues;
    }

    // The card as the player reads it: two book folders in the bucket's
    // order, each file byte for byte the source the import was given, and
    // a playlist with the book's tags and its entries.
    void ExpectCardHoldsTheBucket(const QString& card) const
    {
        SCOPED_TRACE(card.toStdString());
        EXPECT_EQ(CardTree(card),
                  QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001/0002.mp3", "BOOK_001/0003.mp3",
                               "BOOK_001.m3u", "BOOK_002", "BOOK_002/0001.mp3", "BOOK_002.m3u"}));
        for (int b = 0; b < bucket.size(); ++b) {
            const QString name = QStringLiteral("BOOK_%1").arg(b + 1, 3, 10, QChar(u'0'));
            const SourceBook& book = bucket[b];
            QStringList entries;
            for (int f = 0; f < book.Sources.size(); ++f) {
                const QString file = CardLayout::AudioFileName(f + 1, QStringLiteral(".mp3"));
                EXPECT_EQ(ReadBytes(card + u'/' + name + u'/' + file), ReadBytes(book.Sources[f]))
                    << file.toStdString();
                entries << name + u'\\' + file;
            }
            const QString playlist = card + u'/' + name + QStringLiteral(".m3u");
            EXPECT_EQ(PlaylistEntries(playlist), entries);
            const QString tags = DecodeCP866(ReadBytes(playlist));
            EXPECT_TRUE(tags.contains("#Title=" + book.Title + "\r\n#Author=" + book.Author + "\r\n"))
                << tags.toStdString();
            EXPECT_TRUE(tags.contains("#GUID=" + guids.value(book.Title))) << tags.toStdString();
        }
    }

    TestStorages storages;
    QTemporaryDir dbDir;
    QString StorageA, StorageB, StorageC, Users, Statistics;
    TUserData TheReader;
    FakeSystemTree tree;
    MountTableRoot mounts;
    QTemporaryDir sourceDir, cardOne, cardTwo, outDir;
    PrivateBus bus{QStringLiteral(ZLV_TEST_SERVICE_DIR)};
    QDBusConnection caller{QString()};
    QList<qint64> pids;
    std::shared_ptr<FakePromptService> librarian = std::make_shared<FakePromptService>();
    std::shared_ptr<FakeRemovableMedia> media = std::make_shared<FakeRemovableMedia>();
    ProgramContext context{{"ZlvTest", "org.varnholt.ZlvTest", "Zelvor test"}, librarian, media};
    std::unique_ptr<TMainImportForm> importWindow;
    ImportSources* sources = nullptr;
    QString targetAlias, cardTitle, cardAuthor;
    std::unique_ptr<TZLVMainForm> form;
    TFormProgress progress;

    QList<SourceBook> listBooks, folderBooks, bucket;
    QHash<QString, QString> guids; // by title, as the catalogue gave them
};

} // namespace

TEST_F(ProgramsTogether, ImportListRecordReportAndExportAcrossThePrograms)
{
    // ---- The import: an XML list of three books into Fund A, a folder with
    // one into Fund B, queued by the import program's sources and copied by
    // the built import program, which the main program's command starts.
    const QDateTime started = QDateTime::currentDateTime();
    const QString lists = sourceDir.filePath("Lists");
    listBooks = {{QString::fromUtf8("Палата № 6"), QString::fromUtf8("Чехов"), 2, 1.0, lists + "/1", {}},
                 {QString::fromUtf8("Нос"), QString::fromUtf8("Гоголь"), 3, 1.2, lists + "/2", {}},
                 {QString::fromUtf8("Детство"), QString::fromUtf8("Толстой"), 2, 1.5, lists + "/3", {}}};
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmora_import>\n";
    for (SourceBook& book : listBooks) {
        book.Sources = MakeBookFolder(book.Folder, book.Files, book.Seconds);
        xml += "  <book path=\"" + QFileInfo(book.Folder).fileName().toUtf8() + "\"><title>" + book.Title.toUtf8() +
               "</title><author>" + book.Author.toUtf8() + "</author></book>\n";
    }
    WriteBytes(lists + "/books.xml", xml + "</velmora_import>\n");
    folderBooks = {{QString::fromUtf8("Метель"), QString::fromUtf8("Пушкин"), 1, 2.0, sourceDir.filePath("Metel"), {}}};
    folderBooks[0].Sources = MakeBookFolder(folderBooks[0].Folder, 1, 2.0);

    targetAlias = "Fund A";
    librarian->fileNames = {lists + "/books.xml"};
    Sources().ImportFromXml();
    targetAlias = "Fund B";
    cardTitle = folderBooks[0].Title;
    cardAuthor = folderBooks[0].Author;
    librarian->fileNames = {folderBooks[0].Folder};
    Sources().ImportFromFolder();
    ASSERT_EQ(librarian->errors(), QStringList());
    ASSERT_EQ(QueueRows("Queue"), 4);

    CommandImportProgram(caller, ImportProgram, Starter(), ImportCommand::ReloadQueue);
    // The program may have run the queue at its start, before the command.
    ASSERT_TRUE(WaitUntil(
        [&] { return QueueRows("Queue") == 0 && CatalogueCount() == 4 && ImportLogLines("Command ReloadQueue") == 1; },
        ProgramWaitMs))
        << ImportLog().toStdString();
    EXPECT_EQ(CountRows(GetQueueDatabasePath(), "Done"), 4);
    EXPECT_EQ(Database(GetQueueDatabasePath()).QueryValue("SELECT COUNT(*) FROM Done WHERE PercentDone = 100").toInt(),
              4);

    // Each book in its storage: its row, its folder named by its ID with the
    // files in playing order, byte for byte, and its playlist.
    const auto expectStored = [&](const QString& storage, const QList<SourceBook>& books) {
        const QList<StoredBook> rows = StoredBooks(storage);
        ASSERT_EQ(rows.size(), books.size()) << storage.toStdString();
        for (int i = 0; i < books.size(); ++i) {
            const StoredBook& row = rows[i];
            SCOPED_TRACE(row.Title.toStdString());
            EXPECT_EQ(row.Title, books[i].Title);
            EXPECT_EQ(row.Author, books[i].Author);
            EXPECT_EQ(row.FileNum, books[i].Files);
            EXPECT_EQ(row.GUID.size(), 38) << row.GUID.toStdString();
            guids.insert(row.Title, row.GUID);
            const QString folder = storage + QString::number(row.ID);
            QStringList entries;
            for (int f = 0; f < books[i].Files; ++f) {
                const QString file = CardLayout::AudioFileName(f + 1, QStringLiteral(".mp3"));
                EXPECT_EQ(ReadBytes(folder + u'/' + file), ReadBytes(books[i].Sources[f])) << file.toStdString();
                entries << QString::number(row.ID) + u'\\' + file;
            }
            EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), books[i].Files);
            EXPECT_EQ(PlaylistEntries(storage + QString::number(row.ID) + ".m3u"), entries);
        }
    };
    expectStored(StorageA, listBooks);
    expectStored(StorageB, folderBooks);
    EXPECT_TRUE(StoredBooks(StorageC).isEmpty());

    // ---- The main window lists the four books of both storages by author.
    MainFormServices services = QuietMainFormServices();
    services.Recorder = std::make_unique<DBusRecorderConnection>(caller);
    services.StartImport = [this] { StartImportIfNotRunning(caller, ImportProgram, Starter()); };
    services.CommandImport = [this](ImportCommand command) {
        CommandImportProgram(caller, ImportProgram, Starter(), command);
    };
    ASSERT_TRUE(ShowMainForm(std::move(services)));
    const BookTreeModel& catalogue = *form->Views->CatalogueModel();
    QStringList shown;
    for (int r = 0; r < catalogue.rowCount(); ++r)
        shown << catalogue.index(r, 0).data().toString() + " / " + catalogue.index(r, 1).data().toString();
    EXPECT_EQ(shown, QStringList({QString::fromUtf8("Гоголь / Нос"), QString::fromUtf8("Пушкин / Метель"),
                                  QString::fromUtf8("Толстой / Детство"), QString::fromUtf8("Чехов / Палата № 6")}));
    // The running import program was found, not started twice.
    EXPECT_EQ(pids.size(), 1);

    // ---- A bucket of two books from both storages, chosen in the catalogue
    // tree and added with the bucket command.
    bucket = {listBooks[1], folderBooks[0]};
    form->SimpleViewNew->setFocus();
    for (int row : {0, 1}) {
        form->SimpleViewNew->selectionModel()->setCurrentIndex(
            catalogue.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ASSERT_TRUE(form->ActionBucketAdd->isEnabled());
        form->ActionBucketAdd->trigger();
    }
    const BookTreeModel& bucketModel = *form->Views->BucketModel();
    ASSERT_EQ(bucketModel.Count(), 2);
    EXPECT_EQ(bucketModel.NodeAt(0).Title, bucket[0].Title);
    EXPECT_EQ(bucketModel.NodeAt(1).BasePath, StorageB);

    // ---- Recorded in-process onto the card in the first slot's reader.
    media->Add("sdb", Hub + "\\1", cardOne.path());
    media->Add("sdc", Hub + "\\2", {}, false);
    form->ActionRecBucket->trigger();
    ASSERT_EQ(librarian->errors(), QStringList());
    EXPECT_EQ(librarian->texts().last(), QString::fromUtf8("Записано книг: 2"));
    ExpectCardHoldsTheBucket(cardOne.path());
    const QString reader = TheReader.GUID.toUpper();
    const QString one = guids.value(bucket[0].Title).toUpper(), two = guids.value(bucket[1].Title).toUpper();
    // Each issue names this workstation, the book, the reader and the
    // book's storage with its alias.
    const QList<QStringList> inProcess = Issues();
    ASSERT_EQ(inProcess.size(), 2);
    EXPECT_EQ(inProcess[0].mid(2), QStringList({GetComputerName(), one, reader, StorageA, "Fund A"}));
    EXPECT_EQ(inProcess[1].mid(2), QStringList({GetComputerName(), two, reader, StorageB, "Fund B"}));

    // ---- The same bucket through the built recorder, onto the card the
    // librarian puts into the second slot when asked; the books were issued
    // to this reader before, and the librarian records them again.
    CommonSettings values = context.Settings().Values();
    values.UseMultiUsb = true;
    context.Settings().SetValues(values);
    QStringList asked;
    librarian->onAsk = [&](const QString& text) -> std::optional<TModalResult> {
        asked << text;
        if (text.contains(QString::fromUtf8("слот 2"))) {
            media->cards[1].MediumPresent = true;
            media->cards[1].MountPath = cardTwo.path();
            return std::nullopt;
        }
        return TModalResult::mrYes;
    };
    form->ActionRecBucket->trigger();
    ASSERT_EQ(librarian->errors(), QStringList()) << asked.join(" | ").toStdString();
    ASSERT_TRUE(
        WaitUntil([&] { return OrderCount() == 4 && form->Recorder()->GetBusySlotNumbers().isEmpty(); }, ProgramWaitMs))
        << asked.join(" | ").toStdString() << "\n"
        << RecorderLog().toStdString();
    ExpectCardHoldsTheBucket(cardTwo.path());
    // The recorder writes what the main window writes: the same card, and
    // the same issues.
    EXPECT_EQ(TreeDigest(cardTwo.path()), TreeDigest(cardOne.path()));
    EXPECT_EQ(Issues(), inProcess + inProcess);

    // ---- The statistics window: the readers' report counts the reader's
    // four issues, the books' report two of each.
    QList<QStringList> readerRows, bookRows;
    TStatisticsForm* statistics = form->Statistics->StatisticsForm();
    QTimer::singleShot(0, statistics, [&] {
        for (const StatisticPage* page : std::as_const(statistics->Pages)) {
            const QStandardItemModel* items = page->Report->Items();
            QList<QStringList>* rows = page->objectName() == "tsUserStat"   ? &readerRows
                                       : page->objectName() == "tsBookStat" ? &bookRows
                                                                            : nullptr;
            for (int r = 0; rows && r < items->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < items->columnCount(); ++c)
                    cells << items->item(r, c)->text();
                rows->append(cells);
            }
        }
        statistics->reject();
    });
    form->ActionShowStatistic->trigger();
    // The readers' report: caption, issues; the books': title, author, issues.
    ASSERT_EQ(readerRows.size(), 1);
    EXPECT_TRUE(readerRows[0][0].contains(TheReader.Surname)) << readerRows[0].join('|').toStdString();
    EXPECT_EQ(readerRows[0][1], "4") << readerRows[0].join('|').toStdString();
    ASSERT_EQ(bookRows.size(), 2);
    QStringList books;
    for (const QStringList& row : std::as_const(bookRows))
        books << row.mid(0, 3).join('|');
    books.sort();
    EXPECT_EQ(books, QStringList({bucket[1].Title + '|' + bucket[1].Author + "|2",
                                  bucket[0].Title + '|' + bucket[0].Author + "|2"}));

    // ---- The bucket saved as a list and read back into an empty bucket.
    BucketLists& bucketLists = *form->findChild<BucketLists*>();
    const QString zls = outDir.filePath("bucket.zls");
    bucketLists.SaveBucketList(zls);
    QList<BucketListLine> saved;
    for (const QString& line : BucketListFileLines(ReadBytes(zls)))
        saved << ParseBucketListLine(line, "bad line");
    EXPECT_EQ(saved, QList<BucketListLine>({{guids.value(bucket[0].Title), bucket[0].Author, bucket[0].Title},
                                            {guids.value(bucket[1].Title), bucket[1].Author, bucket[1].Title}}));
    form->Views->BucketModel()->Clear();
    bucketLists.LoadBucketList(zls);
    ASSERT_EQ(bucketModel.Count(), 2);
    EXPECT_EQ(bucketModel.NodeAt(0).Title, bucket[0].Title);
    EXPECT_EQ(bucketModel.NodeAt(1).BasePath, StorageB);

    // ---- The bucket as an XML folder for another library.
    const QString xmlFolder = outDir.filePath("Package");
    QDir().mkpath(xmlFolder);
    bucketLists.WriteXmlFolder(xmlFolder + "/list.xml");
    EXPECT_EQ(QDir(xmlFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"BOOK_001", "BOOK_001.m3u", "BOOK_002", "BOOK_002.m3u", "list.xml"}));
    const TXMLVelmora_importType package = GetVelmora_import(LoadXmlBookList(context.Texts(), xmlFolder + "/list.xml"));
    ASSERT_EQ(package.Count(), 2);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(package.Book(b).Path(), QStringLiteral("BOOK_%1").arg(b + 1, 3, 10, QChar(u'0')));
        EXPECT_EQ(package.Book(b).Title(), bucket[b].Title);
        EXPECT_EQ(package.Book(b).Guid().toUpper(), guids.value(bucket[b].Title).toUpper());
        EXPECT_EQ(QDir(xmlFolder + u'/' + package.Book(b).Path()).entryList(QDir::Files).size(), bucket[b].Files);
    }

    // ---- The bucket exported through the import program: the main window
    // queues the books with their list, and the built import program copies
    // them beside the list under the numbers the list gives them.
    const QString queuedList = outDir.filePath("Queued/list.xml");
    QDir().mkpath(QFileInfo(queuedList).path());
    librarian->fileNames = {queuedList};
    ASSERT_TRUE(form->ActionExportBasketXML->isEnabled());
    form->ActionExportBasketXML->trigger();
    ASSERT_EQ(librarian->errors(), QStringList());
    ASSERT_TRUE(
        WaitUntil([&] { return QueueRows("Queue") == 0 && ImportLogLines("Command ReloadQueue") == 2; }, ProgramWaitMs))
        << ImportLog().toStdString();
    const TXMLVelmora_importType exported = GetVelmora_import(LoadXmlBookList(context.Texts(), queuedList));
    ASSERT_EQ(exported.Count(), 2);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(bucket[b].Title.toStdString());
        const TXMLBookType book = exported.Book(b);
        EXPECT_EQ(book.Title(), bucket[b].Title);
        EXPECT_EQ(book.Guid().toUpper(), guids.value(bucket[b].Title).toUpper());
        const QString folder = BookFolderOfListEntry(queuedList, book.Path());
        QStringList entries;
        for (int f = 0; f < bucket[b].Files; ++f) {
            const QString file = CardLayout::AudioFileName(f + 1, QStringLiteral(".mp3"));
            EXPECT_EQ(ReadBytes(folder + u'/' + file), ReadBytes(bucket[b].Sources[f])) << file.toStdString();
            entries << book.Path() + u'\\' + file;
        }
        EXPECT_EQ(PlaylistEntries(QFileInfo(queuedList).path() + u'/' + book.Path() + ".m3u"), entries);
    }

    // ---- That folder imported again into Fund C: the catalogue knows both
    // books by their GUIDs, so nothing is queued, the librarian hears why
    // for each, and the import program has nothing to add.
    librarian->onAsk = {};
    librarian->shown.clear();
    targetAlias = "Fund C";
    librarian->fileNames = {xmlFolder + "/list.xml"};
    Sources().ImportFromXml();
    EXPECT_EQ(librarian->errors().size(), 2) << librarian->texts().join('\n').toStdString();
    for (const QString& error : librarian->errors())
        EXPECT_TRUE(error.contains("GUID")) << error.toStdString();
    EXPECT_EQ(QueueRows("Queue"), 0);
    CommandImportProgram(caller, ImportProgram, Starter(), ImportCommand::ReloadQueue);
    ASSERT_TRUE(WaitUntil([&] { return ImportLogLines("Command ReloadQueue") == 3; }, ProgramWaitMs))
        << ImportLog().toStdString();
    EXPECT_EQ(CatalogueCount(), 4);
    EXPECT_TRUE(StoredBooks(StorageC).isEmpty());
    EXPECT_EQ(pids.size(), 1);

    // ---- The programs end; each kept its windows' places in the user's
    // state file, none beside its executable.
    ASSERT_TRUE(Quit(ImportBusName, ImportObjectPath, ImportInterface)) << ImportLog().toStdString();
    ASSERT_TRUE(Quit(RecorderBusName, RecorderObjectPath, RecorderControlInterface)) << RecorderLog().toStdString();
    const TExRegIniFile state(GetStateFilePath());
    EXPECT_TRUE(state.ValueExists("MainImportForm", "WindowState"));
    EXPECT_TRUE(state.ValueExists("MainRecordForm", "WindowState"));
    for (const char* name : {"zlvimport.ini", "zlvrecorder.ini"}) {
        const QFileInfo beside(QStringLiteral(ZLV_BINARY_DIR "/bin/") + QLatin1String(name));
        EXPECT_TRUE(!beside.exists() || beside.lastModified() < started) << name;
    }
    // Nothing failed on the way in either.
    for (const QString& log : {ImportLog(), RecorderLog()})
        EXPECT_FALSE(log.contains("Exception")) << log.toStdString();
}

TEST_F(ProgramsTogether, TheFourProgramsStartTogetherAndASecondMainProgramShowsTheFirst)
{
    // The built main program, as the librarian starts it: it activates the
    // recorder through its service file and starts the import program
    // beside it; the order tool runs beside them, as its autostart starts it.
    const QString mainProgram = QStringLiteral(ZLV_BINARY_DIR "/bin/Zelvor");
    ASSERT_TRUE(Starter()(QStringLiteral(ZLV_BINARY_DIR "/bin/ZlvOrder"), {}));
    ASSERT_TRUE(Starter()(mainProgram, {}));
    const auto owned = [this](const QString& name) { return caller.interface()->isServiceRegistered(name).value(); };
    const auto mainLog = [] { return ReadText(ProgramLog(QStringLiteral("Zelvor.log")).FilePath()); };
    const auto orderLog = [] { return ReadText(ProgramLog(QStringLiteral("ZlvOrder.log")).FilePath()); };
    ASSERT_TRUE(WaitUntil(
        [&] { return owned(ZelvorBusName) && owned(RecorderBusName) && owned(ImportBusName) && owned(OrderBusName); },
        ProgramWaitMs))
        << mainLog().toStdString() << ImportLog().toStdString() << orderLog().toStdString();
    // The import program was started hidden, by the main program.
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(caller.interface()->servicePid(ImportBusName).value()));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    EXPECT_EQ(commandLine.readAll().split('\0').mid(0, 2), QList<QByteArray>({ImportProgram.toUtf8(), "-m"}));
    EXPECT_TRUE(mainLog().contains("\nTZLVMainForm\n")) << mainLog().toStdString();

    // A second start asks the first to show itself and ends at once.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    second.setProcessEnvironment(env);
    second.start(mainProgram, {});
    ASSERT_TRUE(second.waitForFinished(ProgramWaitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return mainLog().contains("ActivateRequested"); })) << mainLog().toStdString();
    EXPECT_TRUE(owned(ZelvorBusName));
    // Started here: the order tool and the first main program, nothing else.
    EXPECT_EQ(pids.size(), 2);
    for (const QString& log : {mainLog(), ImportLog(), RecorderLog(), orderLog()})
        EXPECT_FALSE(log.contains("Exception")) << log.toStdString();
}

TEST_F(ProgramsTogether, AStorageAddedInTheMainProgramReachesTheRunningRecorder)
{
    // The recorder runs (the main window's first showing started it) when
    // the librarian adds a storage in the settings window.
    MainFormServices services = QuietMainFormServices();
    services.Recorder = std::make_unique<DBusRecorderConnection>(caller);
    ASSERT_TRUE(ShowMainForm(std::move(services)));
    ASSERT_TRUE(caller.interface()->isServiceRegistered(RecorderBusName).value());

    const QString storageD = storages.Add(QStringLiteral("D"));
    QList<Storage> list = context.Settings().Storages();
    list.append(Storage{storageD, QStringLiteral("Fund D"), true});
    context.Settings().SetStorages(list);
    CommonSettings values = context.Settings().Values();
    values.UseMultiUsb = true;
    context.Settings().SetValues(values);
    context.Settings().SaveSettings();

    // A book of the new storage goes to the card in the first slot.
    const QString guid = QStringLiteral("{5A000000-0000-0000-0000-00000000000D}");
    TBookNode node;
    node.BasePath = storageD;
    node.Title = QString::fromUtf8("Шинель");
    node.Author = QString::fromUtf8("Гоголь");
    node.ID = qint32(TestStorages::Book(storageD, {{"Title", node.Title},
                                                   {"Author", node.Author},
                                                   {"File_num", 1},
                                                   {"Total_size_KB", 12},
                                                   {"Total_length_SEC", 1},
                                                   {"GUID", guid}}));
    const QStringList files = MakeBookFolder(node.BookFolder(), 1, 1.0);
    form->Views->BucketModel()->AppendNode(node);
    media->Add("sdb", Hub + "\\1", {}, false);
    librarian->onAsk = [&](const QString& text) -> std::optional<TModalResult> {
        if (text.contains(QString::fromUtf8("слот 1"))) {
            media->cards[0].MediumPresent = true;
            media->cards[0].MountPath = cardOne.path();
        }
        return std::nullopt;
    };
    form->ActionRecBucket->trigger();
    ASSERT_EQ(librarian->errors(), QStringList());
    ASSERT_TRUE(
        WaitUntil([&] { return OrderCount() == 1 && form->Recorder()->GetBusySlotNumbers().isEmpty(); }, ProgramWaitMs))
        << librarian->texts().join(" | ").toStdString() << "\n"
        << RecorderLog().toStdString();
    EXPECT_EQ(ReadBytes(cardOne.filePath("BOOK_001/0001.mp3")), ReadBytes(files[0]));
    ASSERT_EQ(Issues().size(), 1);
    EXPECT_EQ(Issues()[0].mid(3), QStringList({guid, TheReader.GUID.toUpper(), storageD, "Fund D"}));
}

namespace
{

// A caption as the librarian reads it in the help: without its "&" marks
// and a shortcut after a tab, its blanks one each.
QString CaptionAsRead(QString caption)
{
    caption = caption.section(u'\t', 0, 0);
    caption.remove(u'&');
    return caption.simplified();
}

// The words of a help page as a screen reader reads them: its tags gone,
// its entities read, its blanks and line breaks one blank each.
QString PageText(const QString& html)
{
    QString text = html;
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.simplified();
}

// The paragraphs, headings and list entries of a help page, each in one line.
QStringList PageItems(const QString& html)
{
    QStringList items;
    for (const QString& item : html.split(QRegularExpression(QStringLiteral("<(?:p|li|h[1-6])>"))))
        items << PageText(item);
    return items;
}

// The paragraphs and list entries of the text help, each in one line.
QStringList TextItems(const QString& text)
{
    QStringList items;
    for (const QString& item : text.split(QRegularExpression(QStringLiteral("\\n\\s*\\n|\\n\\s*(?=-\\s|\\d+\\.\\s)"))))
        items << item.simplified();
    return items;
}

// Whether one paragraph or entry names the key with the command it runs.
bool SaidTogether(const QStringList& items, const QString& key, const QString& caption)
{
    return std::any_of(items.begin(), items.end(),
                       [&](const QString& item) { return item.contains(key) && item.contains(caption); });
}

// The pages, tabs and buttons a help text names. The help names each by the
// word for it and its caption in quotes ("..." in English, «...» in
// Russian): page "Slots", the buttons "Add", "Delete" and "Rename",
// страница «Слоты», кнопки «Добавить», «Удалить» и «Переименовать».
struct NamedControls {
    QStringList Pages, Buttons;
};

NamedControls NamedInHelp(const QString& text)
{
    static const QRegularExpression named(
        QStringLiteral("\\b(pages?|tabs?|buttons?|страниц\\w*|вкладк\\w*|кнопк\\w*)\\s+"
                       "((?:[\"«][^\"«»]+[\"»](?:,\\s*|\\s+(?:and|or|и|или)\\s+)?)+)"),
        QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression quoted(QStringLiteral("[\"«]([^\"«»]+)[\"»]"));
    NamedControls controls;
    for (auto found = named.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        const QString word = match.captured(1).toLower();
        QStringList& list = word.startsWith(QLatin1String("button")) || word.startsWith(QString::fromUtf8("кнопк"))
                                ? controls.Buttons
                                : controls.Pages;
        for (auto caption = quoted.globalMatch(match.captured(2)); caption.hasNext();)
            list << caption.next().captured(1);
    }
    for (QStringList* list : {&controls.Pages, &controls.Buttons}) {
        list->removeDuplicates();
        list->sort();
    }
    return controls;
}

// The help without its sections on the recorder and the order tool: their
// windows are those of programs of their own, not held in this process.
QString OfThisProcess(const QString& help)
{
    static const QRegularExpression section(QStringLiteral("\\n\\n\\n(?=\\d+\\. )|<h2>"));
    static const QRegularExpression otherProgram(QStringLiteral("^\\d+\\. Zelvor (?:Recorder|Order)\\b"));
    QStringList kept;
    for (const QString& part : help.split(section))
        if (!otherProgram.match(part).hasMatch())
            kept << part;
    EXPECT_EQ(kept.size(), help.split(section).size() - 2) << "the recorder's or the order tool's section not found";
    return kept.join(u'\n');
}

// The tabs and buttons a librarian meets in a window and the windows inside
// it, as read, each page of a page row turned to: a tab the window hides and
// a button it hides do not count. A button showing only its picture counts
// by the name a screen reader reads.
struct LiveControls {
    QStringList Tabs, Buttons;
    void Collect(QWidget* window)
    {
        for (const QTabBar* bar : window->findChildren<QTabBar*>())
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isTabVisible(i))
                    Tabs << CaptionAsRead(bar->tabText(i));
        collectButtons(window);
        for (QTabWidget* pages : window->findChildren<QTabWidget*>()) {
            const int shown = pages->currentIndex();
            for (int i = 0; i < pages->count(); ++i) {
                if (pages->isTabVisible(i)) {
                    pages->setCurrentIndex(i);
                    collectButtons(window);
                }
            }
            pages->setCurrentIndex(shown);
        }
    }

private:
    void collectButtons(const QWidget* window)
    {
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button) ||
                !button->isVisibleTo(button->window()))
                continue;
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(button);
            for (const QString& name : {button->text(), spoken ? spoken->text(QAccessible::Name) : QString()})
                if (!CaptionAsRead(name).isEmpty())
                    Buttons << CaptionAsRead(name);
        }
    }
};

} // namespace

TEST_F(ProgramsTogether, TheHelpOfEachLanguageNamesTheCommandsKeysPagesAndButtonsOfTheWindowsAsTheyAre)
{
    // The librarian picks the language in the settings window, then opens
    // the help and the video help from the main window's menu; the
    // desktop's handler is played by the test. Each language has pages of
    // its own; each page names every command of every menu as the menu of
    // that language shows it, every key of the main window and of the
    // record dialog beside the command it runs, and only pages, tabs and
    // buttons that the windows show, among them every page of the settings
    // window.
    MainFormServices services = QuietMainFormServices();
    services.ShowOptions = [](TZLVMainForm& window, ProgramContext& program, OptionsPage page) {
        return ShowOptionsForm(program, &window, page, {});
    };
    form = std::make_unique<TZLVMainForm>(context, std::move(services));
    ASSERT_TRUE(ShowListedMainForm(*form));
    QList<QUrl> opened;
    form->Help->Services().OpenUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    struct Language {
        const char* Name;
        const char* Code;
        const char* FirstMenu;
    };
    QStringList helpFiles;
    for (const Language& language : {Language{"English", "en", "File"}, Language{"Русский", "ru", "Файл"}}) {
        SCOPED_TRACE(language.Name);
        bool picked = false;
        WhenModal(
            [&](QWidget* window) {
                auto* options = static_cast<TOptionsForm*>(window);
                options->cbLanguages->setCurrentIndex(options->cbLanguages->findText(QString::fromUtf8(language.Name)));
                picked = options->cbLanguages->currentText() == QString::fromUtf8(language.Name);
                options->bnOK->click();
            },
            [](QWidget* window) { return window->objectName() == "OptionsForm"; });
        ASSERT_TRUE(form->ActionOptions->isEnabled());
        form->ActionOptions->trigger();
        ASSERT_TRUE(picked);
        ASSERT_EQ(librarian->errors(), QStringList());

        QStringList captions;
        const std::function<void(const QMenu*)> collect = [&](const QMenu* menu) {
            captions << CaptionAsRead(menu->title());
            for (const QAction* action : menu->actions())
                if (action->menu())
                    collect(action->menu());
                else if (!action->isSeparator())
                    captions << CaptionAsRead(action->text());
        };
        for (const QAction* top : form->menuBar()->actions())
            if (top->menu())
                collect(top->menu());
        ASSERT_GE(captions.size(), 30) << captions.join(" | ").toStdString();
        EXPECT_EQ(captions.first(), QString::fromUtf8(language.FirstMenu));

        opened.clear();
        form->HelpNode->trigger();
        form->VideoHelpNode->trigger();
        ASSERT_EQ(librarian->errors(), QStringList());
        ASSERT_EQ(opened.size(), 2);
        const QString text = QString::fromUtf8(ReadBytes(opened[0].toLocalFile())).simplified();
        const QString html = QString::fromUtf8(ReadBytes(opened[1].toLocalFile()));
        ASSERT_FALSE(text.isEmpty()) << opened[0].toString().toStdString();
        ASSERT_FALSE(html.isEmpty()) << opened[1].toString().toStdString();
        helpFiles << opened[0].toLocalFile() << opened[1].toLocalFile();
        EXPECT_TRUE(html.contains(QStringLiteral("<html lang=\"%1\"").arg(QLatin1String(language.Code))))
            << opened[1].toString().toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        const QString page = PageText(html);
        for (const QString& caption : std::as_const(captions)) {
            EXPECT_TRUE(text.contains(caption)) << opened[0].toString().toStdString() << ": " << caption.toStdString();
            EXPECT_TRUE(page.contains(caption)) << opened[1].toString().toStdString() << ": " << caption.toStdString();
        }

        // The keys, each with its command, in the language shown.
        const TRecBucketForm recordDialog(context);
        QList<const QAction*> keyed;
        for (const QWidget* window :
             {static_cast<const QWidget*>(form.get()), static_cast<const QWidget*>(&recordDialog)})
            for (const QAction* action : window->actions())
                if (!action->shortcut().isEmpty())
                    keyed << action;
        ASSERT_GE(keyed.size(), 30);
        const QStringList textItems = TextItems(QString::fromUtf8(ReadBytes(opened[0].toLocalFile())));
        const QStringList pageItems = PageItems(html);
        for (const QAction* action : std::as_const(keyed)) {
            const QString key = action->shortcut().toString(QKeySequence::PortableText);
            const QString caption = CaptionAsRead(action->text());
            EXPECT_TRUE(SaidTogether(textItems, key, caption)) << key.toStdString() << " " << caption.toStdString();
            EXPECT_TRUE(SaidTogether(pageItems, key, caption)) << key.toStdString() << " " << caption.toStdString();
        }
        const QList<QShortcut*> shortcuts = form->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly);
        ASSERT_FALSE(shortcuts.isEmpty());
        for (const QShortcut* shortcut : shortcuts) {
            const QString key = shortcut->key().toString(QKeySequence::PortableText);
            EXPECT_TRUE(text.contains(key) && page.contains(key)) << key.toStdString();
        }

        // Every page, tab and button the help names is there as the windows
        // show it in this language (the settings window opened again, the
        // windows the main program made, the record dialog and the import
        // window), and every page of the settings window is named.
        LiveControls live;
        QStringList settingsPages;
        WhenModal(
            [&](QWidget* window) {
                auto* options = static_cast<TOptionsForm*>(window);
                for (int i = 0; i < options->PageControl1->count(); ++i)
                    if (options->PageControl1->isTabVisible(i))
                        settingsPages << CaptionAsRead(options->PageControl1->tabText(i));
                live.Collect(window);
                options->bnCancel->click();
            },
            [](QWidget* window) { return window->objectName() == "OptionsForm"; });
        form->ActionOptions->trigger();
        ASSERT_GE(settingsPages.size(), 8);
        // The import window, and the windows the programs make when they
        // are needed, with the texts of the language file as their
        // programs put them on.
        const TMainImportForm importForm(context, [](ProgramContext&) { return std::unique_ptr<ImportRunner>(); });
        TPlayListEditForm playlist(context);
        TfrmMemoEdit annotation(context);
        TFormProgress progress;
        TValidateCardResultForm playlistCheck(context);
        THttpDownloadForm download;
        MemorySecretStore keyring;
        TFtpServersForm ftpServers(context, keyring, {});
        for (QWidget* window :
             std::initializer_list<QWidget*>{&playlist, &annotation, &progress, &playlistCheck, &download, &ftpServers})
            ApplyLanguage(GetDefaultLanguage(), QString(), GetLanguageFilePath(), window);
        for (QWidget* window : QApplication::topLevelWidgets())
            live.Collect(window);
        const NamedControls namedInText = NamedInHelp(OfThisProcess(ReadText(opened[0].toLocalFile())).simplified());
        const NamedControls namedInPage = NamedInHelp(PageText(OfThisProcess(html)));
        for (const auto& [file, named] : {std::pair(opened[0], namedInText), std::pair(opened[1], namedInPage)}) {
            SCOPED_TRACE(file.toString().toStdString());
            EXPECT_GE(named.Pages.size(), settingsPages.size());
            EXPECT_FALSE(named.Buttons.isEmpty());
            for (const QString& tab : std::as_const(named.Pages))
                EXPECT_TRUE(live.Tabs.contains(tab)) << "no page or tab " << tab.toStdString();
            for (const QString& button : std::as_const(named.Buttons))
                EXPECT_TRUE(live.Buttons.contains(button)) << "no button " << button.toStdString();
            for (const QString& tab : std::as_const(settingsPages))
                EXPECT_TRUE(named.Pages.contains(tab)) << "the settings page " << tab.toStdString() << " unnamed";
        }
        // Both files of a language name the same.
        EXPECT_EQ(namedInText.Pages, namedInPage.Pages);
        EXPECT_EQ(namedInText.Buttons, namedInPage.Buttons);
    }
    helpFiles.removeDuplicates();
    EXPECT_EQ(helpFiles.size(), 4) << helpFiles.join(" ").toStdString();
}

TEST(ProgramStartOnABus, AProgramTheBusStartedEndsWhenItsBusHasGone)
{
    // The bus activated the recorder and went (the session ended) before
    // the recorder came up: it ends instead of living on unseen.
    QTemporaryDir home;
    PrivateBus bus;
    QProcessEnvironment env = bus.ProgramEnvironment(home.path());
    const QString gone = QStringLiteral("unix:path=") + home.filePath("gone-bus");
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), gone);
    env.insert(QStringLiteral("DBUS_STARTER_ADDRESS"), gone);
    env.insert(QStringLiteral("DBUS_STARTER_BUS_TYPE"), QStringLiteral("session"));
    QProcess recorder;
    recorder.setProcessEnvironment(env);
    recorder.start(QStringLiteral(ZLV_BINARY_DIR "/bin/ZlvRecorder"), {});
    const bool ended = recorder.waitForFinished(ProgramWaitMs);
    if (!ended)
        recorder.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), StarterBusGoneExitCode);
    EXPECT_TRUE(ReadText(home.filePath(".local/state/Varnholt/Zelvor/ZlvRecorder.log"))
                    .contains("The session bus that started the program is gone\n"));
}
