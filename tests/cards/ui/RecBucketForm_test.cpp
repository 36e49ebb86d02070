// The record dialog over a storage and a card folder of the test: books
// measured in playing order, the fit check, books already issued to the
// reader, deleting a book on the card, and what the dialog speaks.

#include "cards/CardLayout.h"
#include "cards/Mp3Fixture.h"
#include "cards/ui/RecBucketForm.h"
#include "common/SpeechTexts.h"
#include "common/TestContext.h"
#include "shared/base/Exceptions.h"
#include "shared/catalogue/Playlist.h"
#include "shared/ini/RegIniUtils.h"
#include "shared/ui/AccessibleControls.h"

#include <QDir>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Allocation unit handed to SetCard; every size expected on the card below is a whole number of
// these.
constexpr qint64 Cluster = 32768;

class RecBucketFormTest : public ::testing::Test
{
protected:
    // The MP3 body is built once for the whole suite and shared by every test, which only copies
    // it into files; TearDownTestSuite frees it.
    static void SetUpTestSuite() { mp3 = new QByteArray(RecordingFormatMp3(1.5)); }
    static void TearDownTestSuite() { delete mp3; }

    void SetUp() override
    {
        // The card folder is made before the form is bound to it, so each test starts from an
        // existing, empty card.
        QDir().mkpath(card());
        ctx.texts().Set(EnglishDurationWords());
        // The form fills the %s and %d marks; the tests compare against the filled texts, e.g.
        // "card %d, %s free" becomes "card 2, … free".
        ctx.texts().Set({{"NotEnoughSpaceText", "no space"},
                         {"txtBookAlreadyRecorded", "issued: %s"},
                         {"DeleteFromFlashConfirmationText", "delete %s?"},
                         {"CantDeleteBookText", "cannot delete %s: %s"},
                         {"BookDeleted", "deleted"},
                         {"RecSelectedBooksText", "record %d?"},
                         {"ErrorInBookText", "error in %s: %s"},
                         {"NoFilesInFolderText", "no files in %s"},
                         {"StatusBarText1", "bucket %d, %s"},
                         {"StatusBarText2", "card %d, %s free"},
                         {"ListBucketBooksAccText", "to record %d, %s bytes"},
                         {"ListRemovableBooksAccText", "on card %d, %s free"},
                         {"BookAccText", "Book"},
                         {"ByteAccText", "bytes"},
                         {"BookAddedToRecordAccText", "To record"},
                         {"BookAlreadyRecordedAccText", "On the card"},
                         {"TitleFieldName", "Title"}});
        form = std::make_unique<TRecBucketForm>(ctx.context);
        // The card gets 100 clusters of free space with Cluster as its unit; the spoken free space
        // later is 100 * Cluster less what was chosen.
        form->SetCard(card(), 100 * Cluster, Cluster);
    }

    // Ends in a slash because book folders and playlists are appended to it directly, as in
    // storage() + "7".
    QString storage() const { return dir.path() + "/store/"; }
    QString card() const { return dir.path() + "/card"; }

    // Book ID in the storage: its files, and a playlist listing them in the
    // given order when one is given.
    QString MakeBook(int id, const QStringList& files, const QStringList& playingOrder = {})
    {
        // Each listed name gets its own copy of the shared MP3 inside the folder storage()/id.
        const QString folder = storage() + QString::number(id);
        for (const QString& f : files)
            WriteBytes(folder + "/" + f, *mp3);
        // Without a playing order no playlist is written beside the folder.
        if (!playingOrder.isEmpty()) {
            QStringList entries;
            for (const QString& f : playingOrder)
                entries << QString::number(id) + "\\" + f;
            // The playlist lies next to the folder as "<id>.m3u", with the title tag first and
            // then the entries.
            WriteBytes(folder + ".m3u", EncodePlayListLines(QStringList{"#Title=B" + QString::number(id)} + entries));
        }
        return folder;
    }

    void AddBook(int id, int files = 1, bool issued = false)
    {
        QStringList names;
        for (int i = 1; i <= files; ++i)
            names << QString("%1.mp3").arg(i, 2, 10, QChar('0'));
        const QString folder = MakeBook(id, names);
        // The 500-character fifth argument is the tag text that the first test counts towards the
        // playlist cluster.
        form->AddBucketBook(id, storage(), "Book " + QString::number(id), folder, QString(500, 'x'), QString(),
                            folder + "/book.preview", issued);
    }

    // A book already on the card, as the recorder writes it.
    void CardBook(int number, const QString& title, qint64 sizeKB, qint64 seconds)
    {
        // The card folder name comes from CardLayout; the captions show number 1 as "BOOK_001".
        const QString name = CardLayout::BookFolderName(number);
        WriteBytes(card() + "/" + name + "/0001.mp3", *mp3);
        BookTagValues v;
        v.Title = title;
        v.File_num = 1;
        v.Total_size_KB = sizeKB;
        v.Total_length_SEC = seconds;
        PlaylistTags tags = BookTagsOf(v);
        // A size of 0 drops the Total_size_KB tag altogether rather than writing 0, so the form
        // has to fall back on the duration.
        if (sizeKB == 0)
            tags.erase(std::remove_if(tags.begin(), tags.end(),
                                      [](const PlaylistTag& t) { return t.Name == "Total_size_KB"; }),
                       tags.end());
        // The playlist sits beside the book folder and has a single entry for its one file.
        WriteBytes(card() + "/" + name + ".m3u", EncodeBookPlayList(tags, {name + "\\0001.mp3"}));
    }

    // Reduces entries to their captions, so the order of books can be compared in one line.
    QStringList Captions(const QList<RecBucketEntry>& entries) const
    {
        QStringList captions;
        for (const RecBucketEntry& e : entries)
            captions << e.Caption;
        return captions;
    }

    // Texts of every message box shown since the last clear of shown, in order.
    QStringList Shown() const { return ctx.fake->texts(); }

    static QByteArray* mp3;
    // Each test gets its own temporary tree, removed with the fixture; both the storage and the
    // card live under it.
    QTemporaryDir dir;
    TestContext ctx;
    std::unique_ptr<TRecBucketForm> form;
};

QByteArray* RecBucketFormTest::mp3 = nullptr;

} // namespace

// Three small files on 32 KB clusters: a cluster each, one for the folder
// and one for the playlist (19 x 3 + 500 characters of tags).
TEST_F(RecBucketFormTest, ABookIsMeasuredForTheCardInPlayingOrder)
{
    // The sum of five clusters holds only if each file fits in one cluster.
    ASSERT_LT(mp3->size(), Cluster);
    // The playing order c, a, b differs from the order of the names, so the file list shows which
    // of the two the form follows.
    const QString folder = MakeBook(7, {"a.mp3", "b.mp3", "c.mp3"}, {"c.mp3", "a.mp3", "b.mp3"});
    form->AddBucketBook(7, storage(), "Seven", folder, QString(500, 'x'), QString(), QString(), false);

    const QList<RecBucketEntry> books = form->BucketBooks();
    ASSERT_EQ(books.size(), 1);
    EXPECT_EQ(books[0].SizeOnCard, 5 * Cluster);
    // Files come in playlist order, each as a full path under the book folder.
    EXPECT_EQ(books[0].Files, QStringList({folder + "/c.mp3", folder + "/a.mp3", folder + "/b.mp3"}));
    EXPECT_EQ(books[0].ID, 7);
    EXPECT_EQ(books[0].BasePath, storage());
    EXPECT_EQ(form->ListBucketBooks->Items()->item(0, 1)->text(), FormatCardSize(5 * Cluster));

    // A book that cannot be measured names itself and stays out.
    QDir().mkpath(storage() + "8");
    try {
        form->AddBucketBook(8, storage(), "Eight", storage() + "8", QString(), QString(), QString(), false);
        FAIL() << "no error";
    } catch (const EExtraInfoException& e) {
        // The reason from NoFilesInFolderText is nested inside ErrorInBookText with the book's
        // caption.
        EXPECT_EQ(e.GetExtraInfo(), "error in Eight: no files in " + storage() + "8");
    }
    EXPECT_EQ(form->BucketBooks().size(), 1);
}

TEST_F(RecBucketFormTest, ABookFitsTheSpaceLeftToTheByte)
{
    AddBook(1);
    // Size of a one-file book: one cluster for the file, one for the folder and one for the
    // playlist.
    const qint64 size = form->BucketBooks()[0].SizeOnCard;
    struct Case {
        qint64 free;
        bool fits;
    };
    // One byte short is refused and an exact fit is taken, so the check is free >= size.
    for (const Case c : {Case{size - 1, false}, Case{size, true}}) {
        // Returns anything chosen in the previous round, so each round starts with the book back
        // in the bucket.
        form->RemoveAllBooksExecute();
        // Free space is set after the reset, so the space left checked below starts from c.free.
        form->Card().FreeSpace = c.free;
        // AddBookExecute acts on the current row, so the only bucket row is made current.
        form->ListBucketBooks->setCurrentIndex(form->ListBucketBooks->model()->index(0, 0));
        ctx.fake->shown.clear();
        form->AddBookExecute();
        EXPECT_EQ(form->ChosenBooks().size(), c.fits ? 1 : 0) << c.free;
        EXPECT_EQ(Shown(), c.fits ? QStringList() : QStringList{"no space"}) << c.free;
        // When the book fits, size - size leaves 0; when it is refused, the free space is
        // untouched.
        EXPECT_EQ(form->GetFreeSpaceLeft(), c.fits ? 0 : c.free);
    }
}

TEST_F(RecBucketFormTest, AddAllStopsAtTheFirstBookThatDoesNotFit)
{
    // Book 3 has three files, so it needs five clusters; the others need three.
    for (int id = 1; id <= 5; ++id)
        AddBook(id, id == 3 ? 3 : 1);
    const qint64 one = form->BucketBooks()[0].SizeOnCard;
    // The third book takes five clusters where four are left.
    form->Card().FreeSpace = 2 * one + 4 * Cluster;
    // Books 1 and 2 fit and leave four clusters; book 3 needs five, so adding stops there and
    // books 4 and 5 are not tried, though they would fit.
    form->AddAllBooksExecute();
    EXPECT_EQ(Captions(form->ChosenBooks()), QStringList({"Book 1", "Book 2"}));
    EXPECT_EQ(Captions(form->BucketBooks()), QStringList({"Book 3", "Book 4", "Book 5"}));
    EXPECT_EQ(Shown(), QStringList{"no space"});
    // Two chosen books, and the four clusters still left.
    EXPECT_EQ(form->CardStatusText(), "card 2, " + FormatCardSize(4 * Cluster) + " free");

    // Returned, the chosen books go to the end of the bucket in their order.
    form->RemoveAllBooksExecute();
    EXPECT_EQ(Captions(form->BucketBooks()), QStringList({"Book 3", "Book 4", "Book 5", "Book 1", "Book 2"}));
    // Giving the books back restores the free space to its value before they were added.
    EXPECT_EQ(form->GetFreeSpaceLeft(), 2 * one + 4 * Cluster);
}

TEST_F(RecBucketFormTest, ABookIssuedToTheReaderIsMarkedAndNeedsAYes)
{
    AddBook(1);
    AddBook(2, 1, true);
    AddBook(3);
    const QStandardItemModel* bucket = form->ListBucketBooks->Items();
    // The issued book (row 1) gets a light green background; the other rows have no brush.
    EXPECT_EQ(bucket->item(1, 0)->background().color(), QColor(0xC0, 0xDC, 0xC0));
    EXPECT_EQ(bucket->item(0, 0)->background().style(), Qt::NoBrush);

    // With all books, a No leaves the issued one behind and goes on.
    ctx.fake->answers = {TModalResult::mrNo};
    form->AddAllBooksExecute();
    EXPECT_EQ(Captions(form->ChosenBooks()), QStringList({"Book 1", "Book 3"}));
    EXPECT_EQ(Captions(form->BucketBooks()), QStringList({"Book 2"}));
    ASSERT_EQ(ctx.fake->shown.size(), 1u);
    EXPECT_EQ(ctx.fake->shown[0].text, "issued: Book 2");
    EXPECT_EQ(ctx.fake->shown[0].buttons, TMsgDlgButtons(mbYes | mbNo));

    // Closing the question counts as No; a Yes takes it, still marked.
    form->ListBucketBooks->setCurrentIndex(form->ListBucketBooks->model()->index(0, 0));
    // Cancel answers the first add and Yes the second.
    ctx.fake->answers = {TModalResult::mrCancel, TModalResult::mrYes};
    form->AddBookExecute();
    EXPECT_EQ(form->ChosenBooks().size(), 2);
    form->AddBookExecute();
    ASSERT_EQ(Captions(form->ChosenBooks()), QStringList({"Book 1", "Book 3", "Book 2"}));
    EXPECT_TRUE(form->ChosenBooks()[2].Issued);
    // The card is empty, so the chosen books are rows 0 to 2 of the card list, and the issued book
    // keeps its colour there in column 1.
    EXPECT_EQ(form->ListRemovableBooks->Items()->item(2, 1)->background().color(), QColor(0xC0, 0xDC, 0xC0));
}

TEST_F(RecBucketFormTest, TheCardListShowsTheCardBooksThenTheChosenOnes)
{
    // 2 KB and 3725 seconds, i.e. 1 hour, 2 minutes and 5 seconds.
    CardBook(1, "First", 2, 3725);
    CardBook(2, "", 0, 61); // no size: the duration takes the size column
    AddBook(5);
    form->FillRemovableBooks();
    form->AddAllBooksExecute();
    form->FillRemovableBooks(); // a refresh keeps the chosen book

    // Card books show their folder name with the title in brackets, or the bare name when the
    // title is empty; chosen books follow them.
    EXPECT_EQ(form->CardCaptions(), QStringList({"BOOK_001(First)", "BOOK_002", "Book 5"}));
    const QStandardItemModel* items = form->ListRemovableBooks->Items();
    // The size in KB is shown in bytes: 2 × 1024 = 2048.
    EXPECT_EQ(items->item(0, 1)->text(), FormatCardSize(2048));
    EXPECT_EQ(items->item(0, 2)->text(), "1:02:05");
    // 61 seconds is shown as 0:01:01 in the size column of the book without a size.
    EXPECT_EQ(items->item(1, 1)->text(), "0:01:01");
    EXPECT_TRUE(items->item(0, 0)->font().bold());
    EXPECT_FALSE(items->item(2, 0)->font().bold());
    EXPECT_EQ(Captions(form->ChosenBooks()), QStringList({"Book 5"}));

    // A card book's tip shows its playlist tags; a chosen book has no tip.
    const QString tip = form->CardBookTip(0);
    EXPECT_TRUE(tip.contains("Title=First")) << tip.toStdString();
    EXPECT_TRUE(form->CardBookTip(2).isEmpty());
}

TEST_F(RecBucketFormTest, DeletingABookOnTheCardClosesTheGap)
{
    CardBook(1, "A", 1, 1);
    CardBook(2, "B", 1, 1);
    CardBook(3, "C", 1, 1);
    form->FillRemovableBooks();
    form->ListRemovableBooks->setCurrentIndex(form->ListRemovableBooks->model()->index(1, 0));

    // Cancel on the confirmation deletes nothing.
    ctx.fake->answers = {TModalResult::mrCancel};
    form->DeleteBookExecute();
    EXPECT_EQ(form->CardCaptions(), QStringList({"BOOK_001(A)", "BOOK_002(B)", "BOOK_003(C)"}));

    ctx.fake->shown.clear();
    form->ListRemovableBooks->setCurrentIndex(form->ListRemovableBooks->model()->index(1, 0));
    // With no answer queued, the default button answers, and it lets the deletion go on.
    form->DeleteBookExecute();
    // The later book C is renumbered to BOOK_002 so no number is skipped.
    EXPECT_EQ(form->CardCaptions(), QStringList({"BOOK_001(A)", "BOOK_002(C)"}));
    EXPECT_EQ(Shown(), QStringList({"delete BOOK_002(B)?", "deleted"}));
    // The last folder is gone, and BOOK_002 now holds C's file.
    EXPECT_FALSE(QFileInfo::exists(card() + "/BOOK_003"));
    EXPECT_TRUE(QFileInfo::exists(card() + "/BOOK_002/0001.mp3"));
}

TEST_F(RecBucketFormTest, ActionsFollowTheListsAndRecordAsksWithTheCount)
{
    AddBook(1);
    AddBook(2);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->ListBucketBooks->SelectedRow(), 0);
    // Nothing is chosen yet, so Rec is off; the first row is current, so BookUp is off and
    // BookDown on.
    EXPECT_FALSE(form->Rec->isEnabled());
    EXPECT_FALSE(form->BookUp->isEnabled());
    EXPECT_TRUE(form->BookDown->isEnabled());
    EXPECT_TRUE(form->FormatFlash->isEnabled());

    form->BookDown->trigger();
    EXPECT_EQ(Captions(form->BucketBooks()), QStringList({"Book 2", "Book 1"}));
    // Book 1 is now the last row, so it cannot move down.
    EXPECT_FALSE(form->BookDown->isEnabled());

    form->AddBook->trigger();
    EXPECT_TRUE(form->Rec->isEnabled());
    EXPECT_TRUE(form->RemoveBook->isEnabled());
    // The card list holds only a chosen book and no book on the card, so there is nothing to
    // delete.
    EXPECT_FALSE(form->DeleteBook->isEnabled());

    ctx.fake->answers = {TModalResult::mrCancel};
    // The recording question is cancelled, so the dialog stays open.
    form->Rec->trigger();
    EXPECT_TRUE(form->isVisible());
    // With nothing queued, the default button answers and the dialog is accepted.
    form->Rec->trigger();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(Shown(), QStringList({"record 1?", "record 1?"}));
    EXPECT_EQ(Captions(form->ChosenBooks()), QStringList({"Book 1"}));
}

TEST_F(RecBucketFormTest, ListsSpeakTheirBooks)
{
    CardBook(1, "Old", 1, 3725);
    AddBook(1);
    form->FillRemovableBooks();
    const RecBucketEntry book = form->BucketBooks()[0];
    // Sizes are said as the lists and the status bar show them.
    const QString size = FormatCardSize(book.SizeOnCard);
    // From 1000 bytes on, the formatted size has digit groups, as with the 1024 below.
    ASSERT_GE(book.SizeOnCard, 1000);
    EXPECT_EQ(form->ListText(form->ListBucketBooks), "to record 1, " + size + " bytes");
    // The row: its kind, its title, then each column's caption (without its
    // unit and blanks) and value; no caption twice, no empty part first.
    const QString header1 = form->ListBucketBooks->ColumnCaption(1).section('(', 0, 0).trimmed();
    const QString header2 = form->ListBucketBooks->ColumnCaption(2).section('(', 0, 0).trimmed();
    // Hours and minutes are spoken even when they are zero.
    EXPECT_EQ(form->ItemText(form->ListBucketBooks, 0),
              "Book,Book 1," + header1 + "," + size + " bytes," + header2 + ",0 hours,0 minutes,1 second,");
    // 1 KB is spoken as 1024 bytes, grouped with a no-break space.
    EXPECT_EQ(form->ItemText(form->ListRemovableBooks, 0), "On the card,Old," + header1 + ",1" + QChar(0x00A0) +
                                                               "024 bytes," + header2 + ",1 hour,2 minutes,5 seconds,");
    // A row beyond the list gives only the separator.
    EXPECT_EQ(form->ItemText(form->ListRemovableBooks, 5), ",");

    form->AddAllBooksExecute();
    // Row 1 is the chosen book, after the one card book.
    EXPECT_TRUE(form->ItemText(form->ListRemovableBooks, 1).startsWith("To record,Book 1," + header1 + ","));
    EXPECT_EQ(form->ListText(form->ListRemovableBooks),
              "on card 2, " + FormatCardSize(100 * Cluster - book.SizeOnCard) + " free");

    // A language file of an earlier version says the plain bytes, still in
    // its own words.
    ctx.texts().Set({{"ListBucketBooksAccText", "older %d, %d bytes"}, {"ListRemovableBooksAccText", "older %d, %d"}});
    // With %d the free space is spoken as a plain number, without grouping.
    EXPECT_EQ(form->ListText(form->ListRemovableBooks), "older 2, " + QString::number(100 * Cluster - book.SizeOnCard));
}

TEST_F(RecBucketFormTest, TheSplitterAndColumnWidthsKeepTheirStateKeys)
{
    const QString stateFile = dir.path() + "/state.ini";
    // The state file is set before the form is shown, so showing reads the saved state from it.
    ctx.context.WindowStates().FileName = stateFile;
    {
        TExRegIniFile store(stateFile);
        // Written with a decimal comma, it is still read as 0.4.
        store.WriteString("RecBucketForm", "Splitter1Pos", "0,4"); // either decimal separator reads
        store.WriteInteger("RecBucketForm", "ListBucketBooksCol1", 123);
        store.WriteInteger("RecBucketForm", "ListRemovableBooksCol2", 77);
        store.UpdateFile();
    }
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->ListBucketBooks->columnWidth(1), 123);
    EXPECT_EQ(form->ListRemovableBooks->columnWidth(2), 77);
    // The first pane takes about 40 % of the form's width.
    EXPECT_NEAR(double(form->Splitter->sizes().value(0)) / form->width(), 0.4, 0.02);

    form->ListBucketBooks->setColumnWidth(0, 150);
    // Closing saves the state: the changed column and the untouched saved keys are all found
    // afterwards.
    form->reject();
    const TExRegIniFile after(stateFile);
    EXPECT_EQ(after.ReadInteger("RecBucketForm", "ListBucketBooksCol0", 0), 150);
    EXPECT_EQ(after.ReadInteger("RecBucketForm", "ListBucketBooksCol1", 0), 123);
    EXPECT_EQ(after.ReadInteger("RecBucketForm", "ListRemovableBooksCol2", 0), 77);
    EXPECT_NEAR(after.ReadString("RecBucketForm", "Splitter1Pos", "").toDouble(), 0.4, 0.02);
}
