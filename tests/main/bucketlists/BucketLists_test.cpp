// Saved bucket lists in the main window over real storages: what the save
// action writes, and what loading a file adds to the bucket, line by line,
// with the box and log line of each refused line.

#include "cards/GraphPlayer.h"
#include "common/CatalogueTestUtils.h"
#include "common/MainFormTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "common/WaitUntil.h"
#include "main/RollOutPanel.h"
#include "main/ZLVMainForm.h"
#include "main/bucket/MainBucket.h"
#include "main/bucketlists/BucketListFile.h"
#include "main/bucketlists/BucketLists.h"
#include "main/bucketlists/XmlFolderExport.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "shared/base/DateTimeUtils.h"
#include "shared/base/Paths.h"
#include "shared/base/TextCodecs.h"
#include "shared/catalogue/CatalogueSearch.h"
#include "shared/catalogue/XmlBookList.h"
#include "shared/ui/ProgressForm.h"
#include "shared/ui/SplashScreen.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Braced GUIDs that the rows are given and that saved lines carry.
const QString PushkinGuid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
const QString GogolGuid = "{11111111-2222-3333-4444-555555555555}";
const QString UntitledGuid = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

class BucketListsTest : public ::testing::Test
{
protected:
    // Order matters: the storages and rows are written first, then the settings, then the options,
    // then the form, which lists the catalogue when shown.
    void SetUp() override
    {
        QDir(GetSettingsFolder()).removeRecursively();
        QDir().mkpath(GetSettingsFolder());
        ctx.context.Environment().SystemRoot = mounts.Root();
        WriteLanguageFile();
        fund = storages.Add("Fund");
        other = storages.Add("Other");
        pushkin = TestStorages::Book(fund, {{"Author", QString::fromUtf8("Пушкин")},
                                            {"Title", QString::fromUtf8("Дубровский")},
                                            {"GUID", PushkinGuid},
                                            {"Total_size_KB", 2048},
                                            {"Total_length_SEC", 3600},
                                            {"AddDate", EncodeDate(2024, 7, 1) + EncodeTime(14, 5, 9, 0)}});
        // A book with an empty title, which a saved line must keep empty.
        untitled = TestStorages::Book(fund, {{"Author", "Nobody"}, {"Title", ""}, {"GUID", UntitledGuid}});
        // The same book in both storages: the first storage's row is taken.
        gogolOther = TestStorages::Book(other, {{"Author", "Gogol"}, {"Title", "Nose"}, {"GUID", GogolGuid}});
        // The same GUID in both storages. Which of the two rows loading takes is read from the
        // query, not assumed.
        gogolFund = TestStorages::Book(fund, {{"Author", "Gogol"}, {"Title", "Nose"}, {"GUID", GogolGuid}});
        WriteFile(GetSettingsFilePath(), ("[Common]\nLibPath=" + fund + ";" + other +
                                          ";\nAliases=Fund;Other;\nDefaultLibPath=" + fund + "\nUseMultiUsb=0\n")
                                             .toUtf8());
        ASSERT_TRUE(ctx.context.CreateOptionsAtStart());
        // The patterns whose expanded texts the tests compare.
        ctx.texts().Set({{"CantAddBookText", "Cannot add \"%s\": %s"},
                         {"InvalidParamText", "invalid parameters"},
                         {"BookNotFound", "Book not found"},
                         {"RollOut2Text", "Bucket (%d books, %s MB, %s)"},
                         {"BooksRecordedText", "Books recorded: %d"},
                         {"CantRecordText", "Cannot write: %s"}});
        form = std::make_unique<TZLVMainForm>(ctx.context, QuietMainFormServices());
        ASSERT_TRUE(ShowListedMainForm(*form));
    }
    void TearDown() override
    {
        // The form goes before the splash screen is released.
        form.reset();
        ReleaseSplashScreen();
    }

    BookTreeModel& Bucket() const { return *form->Views->BucketModel(); }

    // One text, readable in a failure.
    QString BucketBooks() const
    {
        QStringList books;
        for (int row = 0; row < Bucket().Count(); ++row) {
            const TBookNode& node = Bucket().NodeAt(row);
            // For example, an untitled book of Fund with ID 2 reads "Nobody|@Fund:2".
            books << node.Author + "|" + node.Title + "@" + node.Base + ":" + QString::number(node.ID);
        }
        return books.join(", ");
    }

    void AddToBucket(const QString& base, qint64 id)
    {
        // The last matching row wins. With no match, the ASSERT ends this helper.
        const TBookNode* found = nullptr;
        const BookTreeModel& catalogue = *form->Views->CatalogueModel();
        for (int row = 0; row < catalogue.Count(); ++row)
            if (catalogue.NodeAt(row).Base == base && catalogue.NodeAt(row).ID == id)
                found = &catalogue.NodeAt(row);
        ASSERT_TRUE(found);
        // Appended straight to the bucket model, bypassing the add action and its focus rule.
        Bucket().AppendNode(*found);
    }

    // The log's lines written since the mark.
    QStringList LogSince(qint64 mark) const
    {
        // The log is read whole and cut at the byte mark. Lines are trimmed, and empty lines are
        // dropped.
        const QByteArray all = ReadFile(ctx.context.Log().FilePath());
        QStringList lines = QString::fromUtf8(all.mid(mark)).split(u'\n', Qt::SkipEmptyParts);
        for (QString& line : lines)
            line = line.trimmed();
        return lines;
    }
    // The log's size in bytes serves as the mark.
    qint64 LogMark() const { return QFileInfo(ctx.context.Log().FilePath()).size(); }

    // The Gogol row of both storages that the all-storage query gives first,
    // as BucketBooks names it: the one loading takes.
    QString FirstGogol()
    {
        // Exactly two rows are expected, one per storage. Row 0 is the one that loading keeps.
        const BookRecordset rows = SelectBooksByGUID(ctx.context.Settings().Storages(), GogolGuid);
        EXPECT_EQ(rows.RecordCount(), 2);
        return "Gogol|Nose@" + rows.GetText(0, "base") + ":" + rows.GetText(0, "ID");
    }
    void AddFirstGogol()
    {
        const BookRecordset rows = SelectBooksByGUID(ctx.context.Settings().Storages(), GogolGuid);
        // Adds the same row that loading would pick, so the file's line for this GUID finds the
        // book already in the bucket.
        AddToBucket(rows.GetText(0, "base"), rows.GetInt64(0, "ID"));
    }

    // The first BucketLists among the form's descendants, used without a null check.
    BucketLists& Lists() const { return *form->findChild<BucketLists*>(); }

    // The book's folder in its storage with Count files.
    static void AddFiles(const QString& storage, qint64 id, int count)
    {
        // Files 1.mp3 to count.mp3, each holding "audio " repeated 1000 times, so 6000 bytes.
        const QString folder = storage + QString::number(id);
        QDir().mkpath(folder);
        for (int i = 1; i <= count; ++i)
            WriteFile(folder + QString("/%1.mp3").arg(i), QByteArray("audio ").repeated(1000));
    }

    // What the windows were while the export's first book ran, seen from the
    // windows' thread.
    struct DuringRun {
        // The defaults are the opposite of what the tests expect, so a handler that never ran
        // fails every check.
        bool progressShown = false, busy = false, exportEnabled = true, recordEnabled = true;
    };
    void WatchRun(TFormProgress& progress, DuringRun& seen)
    {
        Lists().Progress = &progress;
        Lists().OnRunStarting = [this, &progress, &seen](XmlFolderExport& run) {
            QObject::connect(&run, &XmlFolderExport::BookStarted, &progress, [this, &progress, &seen](int index) {
                // Only the first book's start is recorded.
                if (index > 0)
                    return;
                seen.progressShown = progress.isVisible();
                seen.busy = form->Busy();
                seen.exportEnabled = form->ActionCartToXML->isEnabled();
                seen.recordEnabled = form->ActionRecBucket->isEnabled();
            });
        };
    }

    TestContext ctx;
    MountTableRoot mounts;
    TestStorages storages;
    QString fund, other;
    qint64 pushkin = 0, untitled = 0, gogolOther = 0, gogolFund = 0;
    std::unique_ptr<TZLVMainForm> form;
};

} // namespace

TEST_F(BucketListsTest, SavesTheBucketInItsOrderAndOnlyWhenItHasBooks)
{
    // Saving is off while the bucket is empty, but loading is always on.
    EXPECT_FALSE(form->ActionCartToZLS->isEnabled());
    EXPECT_TRUE(form->ActionZLSToCart->isEnabled());
    AddToBucket("Fund", pushkin);
    AddToBucket("Fund", untitled);
    // A node with ID 0 that belongs to no storage. The saved file holds only the two catalogue
    // books.
    TBookNode unsaved;
    unsaved.ID = 0;
    unsaved.Author = "Zero";
    Bucket().AppendNode(unsaved);
    EXPECT_TRUE(form->ActionCartToZLS->isEnabled());

    QTemporaryDir dir;
    // The fake dialog returns this name without an extension, and saving adds ".zls".
    ctx.fake->fileNames = {dir.path() + "/reader"};
    form->ActionCartToZLS->trigger();
    // No error; where the list went is told.
    EXPECT_EQ(ctx.fake->texts(), QStringList{"Saved to the file " + dir.path() + "/reader.zls"});
    // The file's bytes equal BucketListBytes of the two real books, in bucket order.
    EXPECT_EQ(ReadFile(dir.path() + "/reader.zls").toHex(),
              BucketListBytes({{PushkinGuid, QString::fromUtf8("Пушкин"), QString::fromUtf8("Дубровский")},
                               {UntitledGuid, "Nobody", ""}})
                  .toHex());
    // A cancelled dialog writes nothing.
    ctx.fake->fileNames = {""};
    form->ActionCartToZLS->trigger();
    // The cancelled save added no second file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"reader.zls"}));

    Bucket().Clear();
    // Clearing the bucket turns saving off again.
    EXPECT_FALSE(form->ActionCartToZLS->isEnabled());
}

TEST_F(BucketListsTest, LoadingAddsEachFoundBookOnceAndReportsEachBadLine)
{
    // This book is row 0 of the bucket before loading.
    AddFirstGogol(); // already in the bucket: nothing happens
    const QString lines[] = {
        PushkinGuid.toLower() + ";*;*;*;x;*;*;*;y",                  // case of the GUID ignored
        UntitledGuid + ";*;*;*;Nobody;*;*;*;",                       // empty title
        GogolGuid + ";*;*;*;Gogol;*;*;*;Nose",                       // in the bucket already
        "{00000000-0000-0000-0000-000000000000};*;*;*;A;*;*;*;Lost", // unknown
        "junk",                                                      // one field
        "\"' OR 1=1 --;*;*;*;A;*;*;*;Quoted",                        // bound, not spliced
        "",                                                          // empty line
        PushkinGuid + ";*;*;*;again;*;*;*;again",                    // loaded above already
    };
    // Every line ends in CR LF, including the last.
    QString text;
    for (const QString& line : lines)
        text += line + "\r\n";
    QTemporaryDir dir;
    // UTF-16LE with a BOM, the same form that saving writes.
    WriteFile(dir.path() + "/list.zls", EncodeUtf16LE(text, true));

    const qint64 mark = LogMark();
    ctx.fake->fileNames = {dir.path() + "/list.zls"};
    form->ActionZLSToCart->trigger();
    // Traced: the book added beforehand stays first, then the lower-case GUID's book, then the
    // untitled one. The repeated GUID and the book already present add nothing.
    EXPECT_EQ(BucketBooks().toStdString(),
              QStringList({FirstGogol(), QString::fromUtf8("Пушкин|Дубровский@Fund:") + QString::number(pushkin),
                           "Nobody|@Fund:" + QString::number(untitled)})
                  .join(", ")
                  .toStdString());
    // Row 1 is the book loaded through the lower-case GUID. Its storage path, size and length come
    // from its row, and no file list is read.
    const TBookNode& loaded = Bucket().NodeAt(1);
    EXPECT_EQ(loaded.BasePath, fund);
    EXPECT_EQ(loaded.SizeKB, 2048);
    EXPECT_EQ(loaded.LengthSec, 3600);
    EXPECT_TRUE(loaded.FileList.isEmpty());
    // One box per refused line, in file order: the unknown GUID and the quoted line are not found,
    // while "junk" and the empty line are invalid and carry no title. Then the count of 2 added
    // books.
    EXPECT_EQ(ctx.fake->texts(),
              QStringList({"Cannot add \"Lost\": Book not found", "Cannot add \"\": invalid parameters",
                           "Cannot add \"Quoted\": Book not found", "Cannot add \"\": invalid parameters",
                           "Books added to the bucket: 2"}));
    QStringList logged;
    for (const QString& line : LogSince(mark))
        if (line.contains("Exception in "))
            logged << line.mid(line.indexOf("Exception in "));
    EXPECT_EQ(logged, QStringList({"Exception in ActionZLSToCartExecute: Book not found",
                                   "Exception in ActionZLSToCartExecute: invalid parameters",
                                   "Exception in ActionZLSToCartExecute: Book not found",
                                   "Exception in ActionZLSToCartExecute: invalid parameters"}));
    // Loading added no storage and no row. Fund still holds its three books.
    EXPECT_EQ(storages.List.size(), 2);
    EXPECT_EQ(Database(fund + BooksDatabaseFileName).QueryValue("SELECT COUNT(*) FROM BOOKS").toInt(), 3);

    // Loading the same file again adds nothing.
    ctx.fake->shown.clear();
    ctx.fake->fileNames = {dir.path() + "/list.zls"};
    form->ActionZLSToCart->trigger();
    // The second load found every book already present.
    EXPECT_EQ(Bucket().Count(), 3);
}

TEST_F(BucketListsTest, ASavedBucketLoadsBackIntoAnEmptyBucket)
{
    AddToBucket("Fund", untitled);
    AddToBucket("Fund", gogolFund);
    AddToBucket("Other", gogolOther);
    AddToBucket("Fund", pushkin);
    QTemporaryDir dir;
    // Saved directly, without the dialog.
    Lists().SaveBucketList(dir.path() + "/round.zls");
    // What the bucket shows of each book, dragged in.
    const auto cellsOf = [this](int row) {
        QStringList cells;
        for (int column = 0; column < BookColumnCount; ++column)
            cells << Bucket().data(Bucket().index(row, column)).toString();
        return cells.join(" | ").toStdString();
    };
    QMap<QString, std::string> shown;
    for (int row = 0; row < Bucket().Count(); ++row)
        shown[Bucket().NodeAt(row).BasePath + QString::number(Bucket().NodeAt(row).ID)] = cellsOf(row);
    Bucket().Clear();
    Lists().LoadBucketList(dir.path() + "/round.zls");
    // Four rows were saved but only three are added: two rows share a GUID, and the second finds
    // its book already present.
    EXPECT_EQ(ctx.fake->texts(),
              QStringList({"Saved to the file " + dir.path() + "/round.zls", "Books added to the bucket: 3"}));
    // Loaded, each book shows the same cells, its own date among them.
    for (int row = 0; row < Bucket().Count(); ++row) {
        const TBookNode& node = Bucket().NodeAt(row);
        EXPECT_EQ(cellsOf(row), shown.value(node.BasePath + QString::number(node.ID)));
    }
    const TBookNode& loaded = Bucket().NodeAt(2);
    EXPECT_EQ(loaded.ID, pushkin);
    // The add date comes back exactly as it was stored in the row.
    EXPECT_EQ(DateTimeToQDateTime(loaded.AddDate), QDateTime(QDate(2024, 7, 1), QTime(14, 5, 9)));
    // The book held by both storages comes back once, as the query's first row.
    EXPECT_EQ(BucketBooks().toStdString(),
              QStringList({"Nobody|@Fund:" + QString::number(untitled), FirstGogol(),
                           QString::fromUtf8("Пушкин|Дубровский@Fund:") + QString::number(pushkin)})
                  .join(", ")
                  .toStdString());
    // The window's caption follows the loaded books.
    EXPECT_TRUE(form->SimpleViewBucketRollOut->title().startsWith("Bucket (3 books,"))
        << form->SimpleViewBucketRollOut->title().toStdString();
}

TEST_F(BucketListsTest, TheBucketIsWrittenAsAnXmlFolderWhileTheProgressWindowShowsIt)
{
    // Files on disk give the export something to copy: two for one book, one for the other.
    AddFiles(fund, pushkin, 2);
    AddFiles(other, gogolOther, 1);
    // Export is off while the bucket is empty.
    EXPECT_FALSE(form->ActionCartToXML->isEnabled());
    AddToBucket("Fund", pushkin);
    AddToBucket("Other", gogolOther);
    // Bucket() is filled straight through the model, so the summary is updated by hand to enable
    // the export.
    form->Bucket()->UpdateBucketSummary();
    EXPECT_TRUE(form->ActionCartToXML->isEnabled());

    TFormProgress progress;
    DuringRun seen;
    WatchRun(progress, seen);
    QTemporaryDir dir;
    // The name has no extension. The list is written as "package.xml" beside the "out" folder,
    // which the export creates.
    ctx.fake->fileNames = {dir.path() + "/out/package"};
    form->ActionCartToXML->trigger();

    EXPECT_EQ(ctx.fake->texts(), QStringList({"Books recorded: 2"}));
    // During the run, the progress window is shown, the form is busy, and both export and record
    // are off.
    EXPECT_TRUE(seen.progressShown);
    EXPECT_TRUE(seen.busy);
    EXPECT_FALSE(seen.exportEnabled);
    EXPECT_FALSE(seen.recordEnabled);
    // Afterwards, all of these are back as they were before the run.
    EXPECT_FALSE(progress.isVisible());
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->ActionCartToXML->isEnabled());
    const TXMLVelmora_importType list =
        GetVelmora_import(LoadXmlBookList(ctx.texts(), dir.path() + "/out/package.xml"));
    ASSERT_EQ(list.Count(), 2);
    // The first book's folder is BOOK_001, and its entry carries its GUID.
    EXPECT_EQ(list.Book(0).Path(), "BOOK_001");
    EXPECT_EQ(list.Book(0).Guid(), PushkinGuid);
    EXPECT_EQ(list.Book(1).Title(), "Nose");
    // The book's files are copied under their own names.
    EXPECT_EQ(QDir(dir.path() + "/out/BOOK_001").entryList(QDir::Files), QStringList({"1.mp3", "2.mp3"}));

    // A cancelled dialog writes nothing; an empty bucket turns the action off.
    ctx.fake->shown.clear();
    ctx.fake->fileNames = {""};
    form->ActionCartToXML->trigger();
    // A cancelled dialog shows nothing and writes nothing.
    EXPECT_TRUE(ctx.fake->shown.empty());
    form->Bucket()->ClearBucket();
    EXPECT_FALSE(form->ActionCartToXML->isEnabled());
}

TEST_F(BucketListsTest, WhileTheXmlFolderIsCopiedNothingChangesTheCatalogueTheSettingsOrTheBucket)
{
    AddFiles(fund, pushkin, 2);
    AddToBucket("Fund", pushkin);
    form->Bucket()->UpdateBucketSummary();
    // Handlers that do nothing, so these options actions count as enabled and must be switched off
    // during the copy.
    form->ConnectAction(form->ActionOptions, [] {});
    form->ConnectAction(form->mnuOptionsWizard, [] {});
    // The enabled action names, as one space-separated string.
    const QString before = EnabledActionNames(*form);
    ASSERT_TRUE(before.split(u' ').contains("ActionZLSToCart"));
    ASSERT_TRUE(before.split(u' ').contains("ActionOptions"));
    ASSERT_TRUE(before.split(u' ').contains("ActionSearch"));

    TFormProgress progress;
    Lists().Progress = &progress;
    QString during;
    bool dropTaken = true, cancelEnabled = false;
    Lists().OnRunStarting = [&](XmlFolderExport& run) {
        // Recorded each time a file starts, so the last file's state is what remains.
        QObject::connect(&run, &XmlFolderExport::FileStarted, &progress, [&] {
            during = EnabledActionNames(*form);
            dropTaken = form->Bucket()->AcceptsDropFrom(form->SimpleViewNew);
            cancelEnabled = progress.bnCancel->isEnabled();
        });
    };
    QTemporaryDir dir;
    ctx.fake->fileNames = {dir.path() + "/package"};
    form->ActionCartToXML->trigger();

    EXPECT_EQ(ctx.fake->texts(), QStringList({"Books recorded: 1"}));
    // During the copy, the enabled actions are exactly what EnabledWhileCopying leaves of the
    // earlier set.
    EXPECT_EQ(during.toStdString(), EnabledWhileCopying(before).toStdString());
    // Drops are refused during the copy, while cancel stays available.
    EXPECT_FALSE(dropTaken);
    EXPECT_TRUE(cancelEnabled);
    // Afterwards, every action and drops are as they were before the copy.
    EXPECT_EQ(EnabledActionNames(*form).toStdString(), before.toStdString());
    EXPECT_TRUE(form->Bucket()->AcceptsDropFrom(form->SimpleViewNew));
}

TEST_F(BucketListsTest, ACancelledXmlFolderKeepsTheBooksWrittenAndCountsThem)
{
    AddFiles(fund, pushkin, 1);
    AddFiles(fund, untitled, 2);
    AddFiles(other, gogolOther, 1);
    AddToBucket("Fund", pushkin);
    AddToBucket("Fund", untitled);
    AddToBucket("Other", gogolOther);
    TFormProgress progress;
    DuringRun seen;
    WatchRun(progress, seen);
    // Keeps the watching handler and chains it, so both run.
    const auto starting = Lists().OnRunStarting;
    // The cancel button's flag, set as the second book's second file begins.
    Lists().OnRunStarting = [&](XmlFolderExport& run) {
        starting(run);
        // A shared counter, so every copy of the handler counts the same files.
        auto files = std::make_shared<int>(0);
        QObject::connect(
            &run, &XmlFolderExport::FileStarted, &run,
            [&progress, files] {
                // Traced: file 1 belongs to the one-file book and files 2 and 3 to the two-file
                // book, so the third start cancels during the second book.
                if (++*files == 3)
                    progress.Cancelled = true;
            },
            Qt::DirectConnection);
    };
    QTemporaryDir dir;
    // Written directly, without the dialog.
    Lists().WriteXmlFolder(dir.path() + "/list.xml");

    // Only the book that was completed is counted.
    EXPECT_EQ(ctx.fake->texts(), QStringList({"Books recorded: 1"}));
    // The partly written second book leaves no folder, and only the first book's folder, its
    // playlist and the list remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"BOOK_001", "BOOK_001.m3u", "list.xml"}));
    EXPECT_EQ(GetVelmora_import(LoadXmlBookList(ctx.texts(), dir.path() + "/list.xml")).Count(), 1);
    // After the cancel, the form is no longer busy.
    EXPECT_FALSE(form->Busy());
}
