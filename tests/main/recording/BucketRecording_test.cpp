// The record action from outside: a bucket of real books recorded for a
// reader onto a card folder in-process, and handed to the recorder with
// several card-reader slots. Readers and statistics are real databases; the
// librarian, the removable media and the recorder are fakes.

#include "cards/BookCopier.h"
#include "cards/ui/RecBucketForm.h"
#include "common/FakePromptService.h"
#include "common/FakeRemovableMedia.h"
#include "common/FakeSystemTree.h"
#include "common/MainFormTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/PrivateBus.h"
#include "common/ReaderTestUtils.h"
#include "common/SilentPlayerSink.h"
#include "common/WaitUntil.h"
#include "main/ZLVMainForm.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "main/recording/BucketRecording.h"
#include "main/recording/CardRecording.h"
#include "recorder/RecorderFixture.h"
#include "shared/base/GuidUtils.h"
#include "shared/catalogue/StatisticDatabase.h"
#include "shared/ui/ProgressForm.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>

#include <optional>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace
{

const QString Hub = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1");

class FakeRecorder : public RecorderConnection
{
public:
    RecorderState Connect() override { return RecorderState::Ready; }
    QList<int> GetBusySlotNumbers() override { return Busy; }
    void AddNewRecording2(const QString& guids, const QString& folders, const QString& reader, const QString& card,
                          int slot) override
    {
        Calls.append({guids, folders, reader, card, slot});
    }
    QList<int> Busy;
    QList<QVariantList> Calls;
};

struct Settings {
    bool multiUsb = false;
    bool defaultReader = false;
    QStringList slotPorts;
    QString extra; // lines after the slot table
};

class BucketRecordingTest : public ::testing::Test
{
protected:
    void Start(const Settings& s)
    {
        QString text = QStringLiteral("[Common]\nLibPath=%1;%2;\nAliases=Store A;Store B;\nDefaultLibPath=%1\n"
                                      "UseDefaultLibPath=0\nUserDatabasePath=%3/\nStatisticDatabasePath=%3/\n"
                                      "WritePreview=1\nUseMultiUsb=%4\nUseDefaultReader=%5\n[USBSlots]\nCount=4\n")
                           .arg(library.StorageA, library.StorageB, library.DbDir.path())
                           .arg(s.multiUsb ? 1 : 0)
                           .arg(s.defaultReader ? 1 : 0);
        for (int n = 0; n < s.slotPorts.size(); ++n)
            text += QStringLiteral("Slot%1=%2\n").arg(n + 1).arg(s.slotPorts[n]);
        text += s.extra;
        QDir().mkpath(GetSettingsFolder());
        QFile file(GetSettingsFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        context.Environment().SystemRoot = mounts.Root();
        ASSERT_TRUE(context.CreateOptionsAtStart());

        MainFormServices services;
        services.MakePlayerSink = [] { return std::make_unique<SilentPlayerSink>(); };
        // The first showing's other steps, idle here.
        services.StartImport = [] {};
        services.NowMs = [] { return qint64(0); };
        services.After = [](int, const std::function<void()>&) {};
        if (realRecorder) {
            services.Recorder = std::move(realRecorder);
        } else {
            auto fake = std::make_unique<FakeRecorder>();
            recorder = fake.get();
            services.Recorder = std::move(fake);
        }
        form = std::make_unique<TZLVMainForm>(context, std::move(services));
        recording = form->RecordBucket();
        recording->Progress = &progress;
        recording->Dialogs = std::make_unique<TypedReaderCode>(library.TheReader.Code, &codeAsked);
        // The librarian moves every book to the card, or cancels.
        recording->ShowRecordDialog = [this](TRecBucketForm& dialog) {
            marks.clear();
            for (const RecBucketEntry& e : dialog.BucketBooks())
                marks.append(e.Issued);
            if (!recordAll)
                return false;
            dialog.AddAllBooksExecute();
            return true;
        };
    }

    void AddToBucket(const TBookData& book)
    {
        TBookNode node;
        node.ID = book.ID;
        node.BasePath = book.BasePath;
        node.Title = book.Title;
        node.Author = book.Author;
        form->Views->BucketModel()->AppendNode(node);
    }

    // The librarian puts the card into the reader of media->cards[Index]
    // when asked to insert it, and records an issued book again.
    void InsertCardWhenAsked(int index)
    {
        prompts->onAsk = [this, index](const QString& text) -> std::optional<TModalResult> {
            if (text.contains("already been issued") || text.contains(QString::fromUtf8("уже выдавалась")))
                return TModalResult::mrYes;
            if (text.startsWith(QString::fromUtf8("Вставьте диск"))) {
                media->cards[index].MediumPresent = true;
                media->cards[index].MountPath = card.path();
            }
            return std::nullopt;
        };
    }

    QString Log() const
    {
        QFile file(context.Log().FilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    RecorderLibrary library;
    MountTableRoot mounts;
    QTemporaryDir card;
    std::shared_ptr<FakePromptService> prompts = std::make_shared<FakePromptService>();
    std::shared_ptr<FakeRemovableMedia> media = std::make_shared<FakeRemovableMedia>();
    ProgramContext context{{"ZlvTest", "org.varnholt.ZlvTest", "Zelvor test"}, prompts, media};
    TFormProgress progress;
    std::unique_ptr<TZLVMainForm> form;
    BucketRecording* recording = nullptr;
    FakeRecorder* recorder = nullptr;
    std::unique_ptr<RecorderConnection> realRecorder;
    int codeAsked = 0;
    bool recordAll = true;
    QList<bool> marks;
};

} // namespace

TEST_F(BucketRecordingTest, RecordsTheBucketInPlayingOrderAndMarksTheBooksIssuedTheNextTime)
{
    // The first book plays its files in the order of its playlist, not of
    // their names; its last file in name order is the first one played.
    const TBookData one = library.AddBook(library.StorageA, QString::fromUtf8("Книга"), "A", 3);
    const TBookData two = library.AddBook(library.StorageB, "Two", "B", 2, true);
    const QString folderOne = one.BasePath + QString::number(one.ID);
    WriteBytes(folderOne + "/part03.mp3", RecordingFormatMp3(2.0));
    const QString id = QString::number(one.ID);
    WriteBytes(one.BasePath + id + ".m3u",
               (id + "\\part03.mp3\r\n" + id + "\\part01.mp3\r\n" + id + "\\part02.mp3\r\n").toLatin1());
    media->Add("sdb", {}, card.path());
    ASSERT_NO_FATAL_FAILURE(Start(Settings()));
    AddToBucket(one);
    AddToBucket(two);

    form->ActionRecBucket->trigger();

    EXPECT_EQ(codeAsked, 1);
    EXPECT_EQ(marks, QList<bool>({false, false}));
    EXPECT_EQ(CardTree(card.path()), QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001/0002.mp3",
                                                  "BOOK_001/0003.mp3", "BOOK_001.m3u", "BOOK_002", "BOOK_002/0001.mp3",
                                                  "BOOK_002/0002.mp3", "BOOK_002/book.preview", "BOOK_002.m3u"}));
    EXPECT_EQ(ReadBytes(card.path() + "/BOOK_001/0001.mp3"), ReadBytes(folderOne + "/part03.mp3"));
    EXPECT_EQ(ReadBytes(card.path() + "/BOOK_001/0003.mp3"), ReadBytes(folderOne + "/part02.mp3"));
    // The playlist as the player reads it: CP866, CR LF, the row's tags in
    // column order, the marker, the entries.
    EXPECT_EQ(ReadBytes(card.path() + "/BOOK_001.m3u"),
              QByteArray("#Title=\x8A\xAD\xA8\xA3\xA0\r\n#Author=A\r\n#Publisher=Talking Books\r\n#File_num=3\r\n"
                         "#Total_size_KB=12\r\n#Total_length_SEC=3\r\n#GUID=") +
                  one.GUID.toLatin1() +
                  "\r\n#Zelvor OEM\r\nBOOK_001\\0001.mp3\r\nBOOK_001\\0002.mp3\r\nBOOK_001\\0003.mp3\r\n");

    EXPECT_EQ(library.OrderCount(), 2);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QString::fromUtf8("Start recording: Книга, A. User: Петров(R-17)\nBook recorded\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromUtf8("Записано книг: 2\n"))) << log.toStdString();
    EXPECT_EQ(prompts->texts().last(), QString::fromUtf8("Записано книг: 2"));
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->ActionRecBucket->isEnabled());
    EXPECT_FALSE(progress.isVisible());
    // The bars followed the bytes of both books to their end.
    EXPECT_EQ(progress.BooksProgress->value(), 100);
    EXPECT_EQ(progress.FilesProgress->value(), 100);
    EXPECT_EQ(progress.BooksLabel->text(), QString("Two"));

    // The same reader again: both books are marked, and nothing is written
    // when the librarian cancels.
    recordAll = false;
    form->ActionRecBucket->trigger();
    EXPECT_EQ(marks, QList<bool>({true, true}));
    EXPECT_EQ(library.OrderCount(), 2);
}

TEST_F(BucketRecordingTest, WhatAKilledRecordingLeftHalfWrittenIsGoneBeforeTheNextOne)
{
    const TBookData one = library.AddBook(library.StorageA, "One", "A", 2);
    media->Add("sdb", {}, card.path());
    ASSERT_NO_FATAL_FAILURE(Start(Settings()));
    // A recording killed in the middle of a book left its hidden folder and
    // playlist in the card root.
    WriteBytes(card.path() + "/.zlv-BOOK_001/0001.mp3", "half a book");
    WriteBytes(card.path() + "/.zlv-BOOK_001.m3u", "#Title=Half\r\n#Author=A\r\n#Zelvor OEM\r\nBOOK_001\\0001.mp3\r\n");
    AddToBucket(one);

    form->ActionRecBucket->trigger();

    EXPECT_EQ(QDir(card.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({BookHoldsFileName, "BOOK_001", "BOOK_001.m3u"}));
    EXPECT_EQ(CardTree(card.path()),
              QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001/0002.mp3", "BOOK_001.m3u"}));
    EXPECT_EQ(library.OrderCount(), 1);
}

TEST_F(BucketRecordingTest, ACancelInTheSecondBookKeepsTheFirstAndSaysWhy)
{
    const TBookData one = library.AddBook(library.StorageA, "One", "A", 2);
    const TBookData two = library.AddBook(library.StorageA, "Two", "B", 3);
    media->Add("sdb", {}, card.path());
    ASSERT_NO_FATAL_FAILURE(Start(Settings()));
    AddToBucket(one);
    AddToBucket(two);
    // Another window of the program is disabled while the books are copied.
    QWidget other;
    other.show();
    bool otherDisabledDuringRun = false;
    bool busyDuringRun = false;
    // The main window reads on, but nothing in it changes the catalogue, the
    // settings or the bucket meanwhile.
    form->ConnectAction(form->ActionOptions, [] {});
    const QString before = EnabledActionNames(*form);
    ASSERT_TRUE(before.split(u' ').contains("ActionOptions"));
    ASSERT_TRUE(before.split(u' ').contains("ActionZLSToCart"));
    QString during;
    recording->OnRunStarting = [&](CardRecording& run) {
        busyDuringRun = form->Busy() && !form->ActionRecBucket->isEnabled();
        QObject::connect(&run, &CardRecording::FileStarted, &other, [&] {
            otherDisabledDuringRun = !other.isEnabled();
            during = EnabledActionNames(*form);
        });
        // In the worker, before the second book's first byte.
        QObject::connect(
            &run, &CardRecording::BookStarted, &run,
            [this](int index) {
                if (index == 1)
                    progress.Cancelled = true;
            },
            Qt::DirectConnection);
    };

    form->ActionRecBucket->trigger();

    EXPECT_TRUE(busyDuringRun);
    EXPECT_TRUE(otherDisabledDuringRun);
    EXPECT_TRUE(other.isEnabled());
    EXPECT_EQ(during.toStdString(), EnabledWhileCopying(before).toStdString());
    EXPECT_EQ(EnabledActionNames(*form).toStdString(), before.toStdString());
    EXPECT_EQ(CardTree(card.path()),
              QStringList({"BOOK_001", "BOOK_001/0001.mp3", "BOOK_001/0002.mp3", "BOOK_001.m3u"}));
    EXPECT_EQ(library.OrderCount(), 1);
    ASSERT_FALSE(prompts->shown.empty());
    const auto& last = prompts->shown.back();
    EXPECT_EQ(last.type, TMsgDlgType::mtError);
    EXPECT_TRUE(last.text.startsWith(QString::fromUtf8("Не удалось записать книги: "))) << last.text.toStdString();
    EXPECT_TRUE(last.text.contains(QString::fromLocal8Bit(strerror(ECANCELED)))) << last.text.toStdString();
    EXPECT_TRUE(Log().contains(last.text + "\n"));
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->ActionRecBucket->isEnabled());
    EXPECT_FALSE(progress.isVisible());
}

// With several slots the job goes to the recorder: the books in the
// dialog's order with their storage folders, the reader (the null GUID for
// the default reader), the card's mount path and the free slot.
class ThroughTheRecorder : public BucketRecordingTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ThroughTheRecorder, TheRecorderGetsTheChosenBooksTheReaderTheCardAndAFreeSlot)
{
    const bool defaultReader = GetParam();
    const TBookData one = library.AddBook(library.StorageA, "One", "A");
    const TBookData two = library.AddBook(library.StorageB, "Two", "B");
    // Slot 1 is recording; slot 2's reader is empty until the librarian
    // puts the card in when asked.
    media->Add("sdb", Hub + "\\1", card.path() + "/elsewhere");
    media->Add("sdc", Hub + "\\2", {}, false);
    InsertCardWhenAsked(1);
    ASSERT_NO_FATAL_FAILURE(Start({true, defaultReader, {Hub + "\\1", Hub + "\\2"}, {}}));
    recorder->Busy = {1};
    AddToBucket(one);
    AddToBucket(two);
    // The first book was issued before, to this reader or to the default
    // reader: only a reader's own issues are marked.
    const TUserData issuedTo = defaultReader ? GetReaderByGUID(library.Users, NullGuidString) : library.TheReader;
    TStatisticDatabase(library.Statistics).AddOrder("WS-0", issuedTo, one);

    form->ActionRecBucket->trigger();

    EXPECT_EQ(marks, QList<bool>({!defaultReader, false}));
    EXPECT_EQ(codeAsked, defaultReader ? 0 : 1);
    EXPECT_TRUE(prompts->texts().contains(
        defaultReader ? QString::fromUtf8("Вставьте диск в слот 2 и нажмите \"ОК\".")
                      : QString::fromUtf8("Вставьте диск читателя Петров Иван Петрович в слот 2 и нажмите \"ОК\"")))
        << prompts->texts().join(" | ").toStdString();
    ASSERT_EQ(recorder->Calls.size(), 1);
    const QString reader = defaultReader ? NullGuidString : library.TheReader.GUID;
    EXPECT_EQ(recorder->Calls[0],
              QVariantList({one.GUID + "\r\n" + two.GUID + "\r\n", one.BasePath + "\r\n" + two.BasePath + "\r\n",
                            reader, card.path(), 2}));
    // The recorder writes; the main window stays free.
    EXPECT_TRUE(CardTree(card.path()).isEmpty());
    EXPECT_FALSE(form->Busy());
}

INSTANTIATE_TEST_SUITE_P(Readers, ThroughTheRecorder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DefaultReader" : "ReaderByCode"; });

TEST_F(BucketRecordingTest, TheRecorderProgramRecordsTheJobOnTheCardInPlayingOrder)
{
    // The built recorder, started by a private bus on the first call; it
    // finds the card through a sysfs tree and mount table of the test's own.
    PrivateBus bus{QStringLiteral(ZLV_TEST_SERVICE_DIR)};
    ASSERT_TRUE(bus.IsRunning());
    FakeSystemTree tree;
    tree.AddHub(Hub, 4);
    tree.AddAtaDisk({"sda", 500000, false});
    tree.AddPartition("sda", 1);
    tree.Mount("sda1", "/");
    tree.AddUsbDisk(Hub + "/1-1", {"sdb", 4096});
    tree.AddPartition("sdb", 1);
    tree.Mount("sdb1", card.path());
    media->Add("sdb", Hub + "\\1", {}, false);
    InsertCardWhenAsked(0);
    realRecorder = std::make_unique<DBusRecorderConnection>(bus.Connect("main"));

    const TBookData one = library.AddBook(library.StorageA, "One", "A", 3);
    const TBookData two = library.AddBook(library.StorageB, "Two", "B", 2);
    const QString folderOne = one.BasePath + QString::number(one.ID);
    WriteBytes(folderOne + "/part03.mp3", RecordingFormatMp3(2.0));
    const QString id = QString::number(one.ID);
    WriteBytes(one.BasePath + id + ".m3u",
               (id + "\\part03.mp3\r\n" + id + "\\part01.mp3\r\n" + id + "\\part02.mp3\r\n").toLatin1());
    ASSERT_NO_FATAL_FAILURE(Start({true, false, {Hub + "\\1"}, "[Recorder]\nSystemRoot=" + tree.Root() + "\n"}));
    AddToBucket(one);
    AddToBucket(two);

    form->ActionRecBucket->trigger();

    ASSERT_TRUE(
        WaitUntil([&] { return library.OrderCount() == 2 && form->Recorder()->GetBusySlotNumbers().isEmpty(); }, 60000))
        << prompts->texts().join(" | ").toStdString() << "\n"
        << ReadBytes(ProgramLog("ZlvRecorder.log").FilePath()).toStdString();
    EXPECT_EQ(CardTree(card.path()).filter(".m3u"), QStringList({"BOOK_001.m3u", "BOOK_002.m3u"}));
    EXPECT_EQ(ReadBytes(card.path() + "/BOOK_001/0001.mp3"), ReadBytes(folderOne + "/part03.mp3"));
    EXPECT_TRUE(TStatisticDatabase(library.Statistics).IsIssued(library.TheReader, two));
}

// The slot assignment is offered with several slots when none is assigned
// (a slot whose reader is unplugged today is assigned, as the settings window
// shows it): Yes opens the settings on the slots page.
struct SlotCase {
    const char* name;
    Settings settings;
    TModalResult answer;
    bool asked;
    int opened;
};

class SlotAssignment : public BucketRecordingTest, public ::testing::WithParamInterface<SlotCase>
{
};

TEST_P(SlotAssignment, IsOfferedOnlyWhenNoSlotIsAssigned)
{
    const SlotCase& c = GetParam();
    prompts->answers = {c.answer};
    ASSERT_NO_FATAL_FAILURE(Start(c.settings));
    int opened = 0;
    recording->OpenSlotSettings = [&] { ++opened; };

    recording->CheckSlotsAssigned();

    const QString question = QString::fromUtf8("Слоты картридера не назначены. Назначить их сейчас?");
    EXPECT_EQ(prompts->texts(), c.asked ? QStringList{question} : QStringList{});
    EXPECT_EQ(opened, c.opened);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotAssignment,
    ::testing::Values(
        SlotCase{"NoneAssignedYes", {true, false, {}, {}}, TModalResult::mrYes, true, 1},
        SlotCase{"NoneAssignedNo", {true, false, {}, {}}, TModalResult::mrNo, true, 0},
        SlotCase{"ReaderUnpluggedKeepsItsSlot", {true, false, {Hub + "\\3"}, {}}, TModalResult::mrYes, false, 0},
        SlotCase{"OneCard", {false, false, {}, {}}, TModalResult::mrYes, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Every listing runs the slot check, the first showing's as much as the
// relisting after the settings window or the wizard; a slot whose reader is
// unplugged today counts as assigned there as it does on the slot page.
struct ListingCase {
    const char* name;
    QStringList slotPorts;
    bool asked;
};

class SlotCheckOnListing : public BucketRecordingTest, public ::testing::WithParamInterface<ListingCase>
{
};

TEST_P(SlotCheckOnListing, AsksOnceAtEachListingOnlyWhenNoSlotIsAssigned)
{
    const ListingCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start({true, false, c.slotPorts, {}}));
    int opened = 0;
    recording->OpenSlotSettings = [&] { ++opened; };
    const QString question = QString::fromUtf8("Слоты картридера не назначены. Назначить их сейчас?");
    const QStringList once = c.asked ? QStringList{question} : QStringList{};

    prompts->answers = {TModalResult::mrNo};
    form->FormShow();
    EXPECT_EQ(prompts->texts(), once) << "first showing";

    prompts->shown.clear();
    prompts->answers = {TModalResult::mrNo};
    form->OnLoadCatalogue();
    EXPECT_EQ(prompts->texts(), once) << "relisting";
    EXPECT_EQ(opened, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotCheckOnListing,
                         ::testing::Values(ListingCase{"NoneAssigned", {}, true},
                                           ListingCase{"ReaderUnplugged", {"", Hub + "\\3"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });
