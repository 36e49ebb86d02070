// Copying book files onto a card: chunks, progress, cancel, and whole books
// that are either complete or gone.

#include "Mp3Fixture.h"
#include "cards/BookCopier.h"
#include "cards/CardLayout.h"
#include "shared/base/Exceptions.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace
{

class BookCopierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(card());
        layout = std::make_unique<CardLayout>(card(), ".m3u");
        // Three files of a storage book, one with an upper-case extension.
        for (int i = 1; i <= 3; ++i) {
            QByteArray bytes(300'000 + i, char('a' + i));
            const QString name = i == 2 ? "0002.MP3" : QString("000%1.mp3").arg(i);
            WriteBytes(source(name), bytes);
            files.append(source(name));
        }
        WriteBytes(source("book.preview"), "preview");
    }

    QString card() const { return dir.path() + "/card"; }
    QString source(const QString& name) const { return dir.path() + "/lib/12/" + name; }
    QString onCard(const QString& rel) const { return card() + "/" + rel; }

    static PlaylistTags tags(const QString& title)
    {
        BookTagValues v;
        v.Title = title;
        v.Author = "Author";
        v.File_num = 3;
        return BookTagsOf(v);
    }

    QTemporaryDir dir;
    std::unique_ptr<CardLayout> layout;
    QStringList files;
    LocalizedTexts texts;
};

} // namespace

TEST_F(BookCopierTest, CopyBookFileReportsEveryChunkAndReplacesTheTarget)
{
    const QString target = onCard("x.mp3");
    WriteBytes(target, QByteArray(2'000'000, 'z')); // longer than the copy
    std::vector<CopyProgress> reports;
    CopyBookFile(files[0], target, {[&](const CopyProgress& p) { reports.push_back(p); }, {}}, 65536);
    EXPECT_EQ(ReadBytes(target), ReadBytes(files[0]));
    EXPECT_EQ(QFileInfo(target).lastModified(), QFileInfo(files[0]).lastModified());

    ASSERT_EQ(reports.size(), 1u + (300'001 + 65535) / 65536);
    EXPECT_EQ(reports.front().FileCopied, 0);
    EXPECT_EQ(reports.front().FileSize, 300'001);
    qint64 sum = 0;
    for (const CopyProgress& p : reports)
        sum += p.Delta;
    EXPECT_EQ(sum, 300'001);
    EXPECT_EQ(reports.back().FileCopied, 300'001);

    // A missing source raises and leaves no target behind.
    try {
        CopyBookFile(source("none.mp3"), onCard("none.mp3"));
        FAIL() << "no error";
    } catch (const CardFileError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
    EXPECT_FALSE(QFileInfo::exists(onCard("none.mp3")));
}

TEST_F(BookCopierTest, WritesABookIntoTheFirstNumberNoFolderOrPlayListHas)
{
    // BOOK_001 is a book; BOOK_002 is a folder whose playlist was lost: it
    // must not be written into.
    WriteBookToCard(*layout, texts, {files[0]}, tags("First"), {});
    WriteBytes(onCard("BOOK_002/0001.mp3"), "someone's file");

    const int n = WriteBookToCard(*layout, texts, files, tags(QString::fromUtf8("Книга")), source("book.preview"));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ReadBytes(onCard("BOOK_002/0001.mp3")), QByteArray("someone's file"));
    EXPECT_EQ(ReadBytes(onCard("BOOK_003/0002.MP3")), ReadBytes(files[1]));
    EXPECT_EQ(ReadBytes(onCard("BOOK_003/book.preview")), QByteArray("preview"));
    EXPECT_EQ(CardLayout::LoadPlayList(onCard("BOOK_003.m3u")),
              QStringList({QString::fromUtf8("#Title=Книга"), "#Author=Author", "#File_num=3", "#Total_size_KB=0",
                           "#Total_length_SEC=0", "#GUID=", "#Zelvor OEM", "BOOK_003\\0001.mp3", "BOOK_003\\0002.MP3",
                           "BOOK_003\\0003.mp3"}));
    EXPECT_TRUE(layout->IsValidBookPlayList(onCard("BOOK_003.m3u")));
    // No temporary playlist is left beside the books.
    EXPECT_EQ(QDir(card()).entryList({"*.m3u*", ".*"}, QDir::Files | QDir::Hidden),
              QStringList({"BOOK_001.m3u", "BOOK_003.m3u"}));
}

TEST_F(BookCopierTest, CancelMidBookLeavesTheEarlierBooksIntact)
{
    WriteBookToCard(*layout, texts, files, tags("First"), source("book.preview"));
    const QString before = TreeDigest(card());

    int reports = 0;
    CopyCallbacks cancelLater{[&](const CopyProgress&) { ++reports; }, [&] { return reports >= 5; }};
    try {
        WriteBookToCard(*layout, texts, files, tags("Second"), {}, cancelLater);
        FAIL() << "no error";
    } catch (const CopyCancelled& e) {
        EXPECT_EQ(e.ErrorCode(), ECANCELED);
        EXPECT_TRUE(e.Message().endsWith(QString::fromLocal8Bit(std::strerror(ECANCELED))));
    }
    EXPECT_GE(reports, 5);
    EXPECT_EQ(TreeDigest(card()), before);
    EXPECT_EQ(layout->FindFreeBookNumber(), 2);

    // A failure after the files (the issue row) removes the book too, and
    // leaves no pending issue.
    BookIssue issue{dir.path() + "/no-statistics.mdb", "WS", {}, {}, 0};
    issue.Reader.GUID = "{00000000-0000-0000-0000-000000000001}";
    issue.Book.GUID = "{00000000-0000-0000-0000-000000000002}";
    EXPECT_THROW(WriteBookToCard(*layout, texts, files, tags("Third"), {}, {}, &issue), ZelvorError);
    EXPECT_EQ(TreeDigest(card()), before);
    EXPECT_TRUE(QDir(PendingIssueFolder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

TEST_F(BookCopierTest, StepsInTheInProcessOrderAndAbortOnDestruction)
{
    {
        CardBookWriter writer(*layout, texts);
        EXPECT_EQ(writer.Begin(), 1);
        writer.CopyFiles(files);
        EXPECT_EQ(writer.Entries().size(), 3);
        writer.WritePlayList(tags("Book"));
        // Until Finish nothing of the card's layout shows: the book is
        // hidden from the player, the card list and the next writer.
        EXPECT_TRUE(QDir(card()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_EQ(layout->FindFreeBookNumber(), 1);
        // Leaving without Finish: the book goes.
    }
    EXPECT_TRUE(QDir(card()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    CardBookWriter writer(*layout, texts);
    writer.Begin();
    writer.CopyFiles({files[2]});
    writer.WritePlayList(tags("Book"));
    writer.Finish();
    EXPECT_EQ(QDir(card()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"BOOK_001", "BOOK_001.m3u"}));
}

TEST_F(BookCopierTest, FullCardOrMissingCardRefusesTheBook)
{
    texts.Set({{"NotEnoughSpaceText", "no room"}});
    for (int n = 1; n <= 999; ++n)
        QDir().mkdir(onCard(CardLayout::BookFolderName(n)));
    try {
        WriteBookToCard(*layout, texts, files, tags("Late"), {}, {}, {}, "Late book");
        FAIL() << "no error";
    } catch (const EExtraInfoException& e) {
        EXPECT_EQ(e.ExtraInfo, QString("no room"));
    }
    EXPECT_TRUE(QDir(onCard("BOOK_999")).isEmpty());

    // A card that is no longer mounted: its mount point is not recreated.
    CardLayout gone(dir.path() + "/unmounted");
    EXPECT_THROW(WriteBookToCard(gone, texts, files, tags("X"), {}), CardFileError);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/unmounted"));
}
