// Copying book files onto a card: chunks, progress, cancel, and whole books
// that are either complete or gone.

#include "Mp3Fixture.h"
#include "cards/BookCopier.h"
#include "cards/CardLayout.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

    // The card's entries, hidden ones included, but for the holds file that
    // stays on a card once a book was written.
    QStringList cardNames() const
    {
        QStringList names =
            QDir(card()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeOne(BookHoldsFileName);
        return names;
    }

    // The title of a placed book, read from its playlist.
    QString titleOf(int number) const
    {
        const QString playList = layout->BookPlayListPath(number);
        if (!layout->IsValidBookPlayList(playList))
            return {};
        return CardLayout::LoadPlayList(playList).first();
    }

    QTemporaryDir dir;
    std::unique_ptr<CardLayout> layout;
    QStringList files;
    LocalizedTexts texts;
};

// The variables that make a desktop session and its user: set for a test,
// put back as they were at its end.
class SessionEnvironment
{
public:
    SessionEnvironment()
    {
        for (const char* name : Names)
            FSaved.append(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
    }
    ~SessionEnvironment()
    {
        for (int i = 0; i < int(std::size(Names)); ++i)
            if (FSaved[i])
                qputenv(Names[i], *FSaved[i]);
            else
                qunsetenv(Names[i]);
    }
    // Another session of another user: its own runtime folder and home.
    static void Enter(const QString& runtime, const QString& home)
    {
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
        qputenv("XDG_STATE_HOME", (home + "/.local/state").toUtf8());
    }

private:
    static constexpr const char* Names[] = {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"};
    QList<std::optional<QByteArray>> FSaved;
};

// One byte through a pipe, waited for at most 30 s; false on time-out or
// when the other end closed.
bool WaitForByte(int fd)
{
    pollfd wait{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&wait, 1, 30000) == 1 && ::read(fd, &byte, 1) == 1;
}

void SendByte(int fd)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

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
              QStringList({BookHoldsFileName, "BOOK_001.m3u", "BOOK_003.m3u"}));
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
    EXPECT_TRUE(cardNames().isEmpty());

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

// The recorder's job and the main program's in-process recording on one
// card at once: the one that starts second finishes what killed writers
// left, as each does before it writes, while the first is in the middle of
// a book. The first book stays, its number is not taken again, and both
// books end up whole under their own numbers.
TEST_F(BookCopierTest, TwoWritersAtOnceKeepTheirNumbersAndNeitherRemovesTheOthersBook)
{
    std::promise<void> firstMidBook, secondDone;
    std::shared_future<void> secondDoneFuture = secondDone.get_future().share();
    bool waited = false;
    CopyCallbacks pauseOnce{[&](const CopyProgress&) {
                                if (waited)
                                    return;
                                waited = true;
                                firstMidBook.set_value();
                                secondDoneFuture.wait_for(std::chrono::seconds(30));
                            },
                            {}};
    std::future<int> first = std::async(std::launch::async, [&] {
        FinishInterruptedBooks({card()}, ".m3u");
        return WriteBookToCard(*layout, texts, files, tags("First"), {}, pauseOnce);
    });
    ASSERT_EQ(firstMidBook.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(cardNames(), QStringList({".zlv-BOOK_001"}));

    int second = 0;
    try {
        FinishInterruptedBooks({card() + "/"}, ".m3u");
        EXPECT_TRUE(QFileInfo::exists(onCard(".zlv-BOOK_001/0001.mp3")));
        second = WriteBookToCard(*layout, texts, {files[2]}, tags("Second"), {});
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    secondDone.set_value();
    int firstNumber = 0;
    try {
        firstNumber = first.get();
    } catch (const ZelvorError& e) {
        FAIL() << "the first book failed: " << e.Message().toStdString();
    }

    EXPECT_EQ(firstNumber, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(titleOf(1), QString("#Title=First"));
    EXPECT_EQ(titleOf(2), QString("#Title=Second"));
    EXPECT_EQ(ReadBytes(onCard("BOOK_001/0003.mp3")), ReadBytes(files[2]));
    EXPECT_EQ(ReadBytes(onCard("BOOK_002/0001.mp3")), ReadBytes(files[2]));
    EXPECT_EQ(cardNames(), QStringList({"BOOK_001", "BOOK_001.m3u", "BOOK_002", "BOOK_002.m3u"}));
}

// A book whose number was taken while it was written moves to the next free
// number, but not to one that another writer is writing a book under.
TEST_F(BookCopierTest, ABookMovedAtItsEndPassesOverANumberAnotherWriterHolds)
{
    CardBookWriter one(*layout, texts), two(*layout, texts);
    ASSERT_EQ(one.Begin(), 1);
    ASSERT_EQ(two.Begin(), 2);
    // Meanwhile a book was put under number 1 by other means.
    WriteBytes(onCard("BOOK_001/0001.mp3"), "foreign");
    WriteBytes(onCard("BOOK_001.m3u"), "#Title=Foreign\r\n#Author=X\r\nBOOK_001\\0001.mp3\r\n");
    for (CardBookWriter* writer : {&one, &two}) {
        writer->CopyFiles({files[0]});
        writer->WritePlayList(tags(writer == &one ? "One" : "Two"));
    }
    one.Finish();
    two.Finish();
    EXPECT_EQ(one.BookNumber(), 3);
    EXPECT_EQ(two.BookNumber(), 2);
    EXPECT_EQ(titleOf(2), QString("#Title=Two"));
    EXPECT_EQ(titleOf(3), QString("#Title=One"));
    EXPECT_TRUE(CardLayout::LoadPlayList(onCard("BOOK_003.m3u")).contains("BOOK_003\\0001.mp3"));
}

// A writer in another process holds its half-written book while it runs;
// killed with SIGKILL it holds nothing, and the next start removes the half
// book and writes under its number.
TEST_F(BookCopierTest, AHalfBookOfAKilledWriterGoesAndOneOfALiveWriterStays)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        try {
            CardBookWriter writer(*layout, texts);
            writer.Begin();
            writer.CopyFiles({files[0]});
            const char byte = 1;
            if (::write(ready[1], &byte, 1) == 1)
                for (;;)
                    ::pause();
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    const bool childWrites = ::poll(&wait, 1, 30000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    FinishInterruptedBooks({card()}, ".m3u");
    const QStringList whileAlive = cardNames();
    CardBookWriter other(*layout, texts);
    const int otherNumber = childWrites ? other.Begin() : 0;
    other.Abort();
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(childWrites);
    EXPECT_EQ(whileAlive, QStringList({".zlv-BOOK_001"}));
    EXPECT_EQ(otherNumber, 2);

    ASSERT_EQ(cardNames(), QStringList({".zlv-BOOK_001"}));
    FinishInterruptedBooks({card()}, ".m3u");
    EXPECT_TRUE(cardNames().isEmpty());
    EXPECT_EQ(WriteBookToCard(*layout, texts, files, tags("Next"), {}), 1);
    EXPECT_EQ(titleOf(1), QString("#Title=Next"));
}

// Writers of two desktop sessions (another user, or a session started
// aside) do not share a runtime folder or a home. A writer of one session is
// in the middle of a book when the other runs its clean-up and writes a
// book of its own on the same card: the half book stays, its number is not
// taken, and both end up whole.
TEST_F(BookCopierTest, AWriterOfAnotherSessionKeepsItsHalfBookAndItsNumber)
{
    QTemporaryDir otherRuntime, otherHome;
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        SessionEnvironment::Enter(otherRuntime.path(), otherHome.path());
        int number = 100;
        try {
            CardBookWriter writer(*layout, texts);
            writer.Begin();
            writer.CopyFiles({files[0]});
            SendByte(ready[1]);
            WaitForByte(go[0]);
            writer.CopyFiles({files[1]});
            writer.WritePlayList(tags("Other session"));
            writer.Finish();
            number = writer.BookNumber();
        } catch (...) {
        }
        ::_exit(number);
    }
    ::close(ready[1]);
    ::close(go[0]);
    const bool childWrites = WaitForByte(ready[0]);
    ::close(ready[0]);

    int mine = 0;
    if (childWrites) {
        try {
            FinishInterruptedBooks({card()}, ".m3u");
            EXPECT_TRUE(QFileInfo::exists(onCard(".zlv-BOOK_001/0001.mp3")));
            mine = WriteBookToCard(*layout, texts, {files[2]}, tags("This session"), {});
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    SendByte(go[1]);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(childWrites);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(mine, 2);
    EXPECT_EQ(titleOf(1), QString("#Title=Other session"));
    EXPECT_EQ(titleOf(2), QString("#Title=This session"));
    EXPECT_EQ(cardNames(), QStringList({"BOOK_001", "BOOK_001.m3u", "BOOK_002", "BOOK_002.m3u"}));
}

// A writer ended between giving its folder the book's name and giving the
// playlist its name, and its pending issue is in a home the next clean-up
// does not see: the clean-up finishes the book instead of removing its
// playlist. A moved book's hidden playlist goes to the folder it names.
TEST_F(BookCopierTest, ABookPlacedWithoutItsPlayListIsFinishedNotTakenApart)
{
    const QByteArray entries = "#Title=Moved\r\n#Author=A\r\n#Zelvor OEM\r\nBOOK_003\\0001.mp3\r\n";
    WriteBytes(onCard("BOOK_003/0001.mp3"), "placed");
    WriteBytes(onCard(".zlv-BOOK_001.m3u"), entries);
    // A hidden playlist whose folder was never placed goes with the folder,
    // and one that names a missing book file goes alone.
    WriteBytes(onCard(".zlv-BOOK_002/0001.mp3"), "half");
    WriteBytes(onCard(".zlv-BOOK_002.m3u"), "#Title=Half\r\nBOOK_002\\0001.mp3\r\n");
    WriteBytes(onCard("BOOK_004/0001.mp3"), "placed");
    WriteBytes(onCard(".zlv-BOOK_004.m3u"), "#Title=Short\r\nBOOK_004\\0001.mp3\r\nBOOK_004\\0002.mp3\r\n");

    FinishInterruptedBooks({card()}, ".m3u");
    EXPECT_EQ(cardNames(), QStringList({"BOOK_003", "BOOK_003.m3u", "BOOK_004"}));
    EXPECT_EQ(ReadBytes(onCard("BOOK_003.m3u")), entries);
}

// Where the holds are kept depends on no folder of the session: neither a
// missing runtime folder nor anything in one stops a recording.
TEST_F(BookCopierTest, NoRuntimeFolderOfTheSessionIsNeededToHoldANumber)
{
    SessionEnvironment environment;
    struct stat root;
    ASSERT_EQ(::stat(card().toUtf8().constData(), &root), 0);
    const QString numberLock = QString("%1-%2-BOOK_001.lock").arg(quint64(root.st_dev), 0, 16).arg(quint64(root.st_ino), 0, 16);
    const bool rootHadFolder = QFileInfo::exists("/Varnholt-Zelvor-books");
    const struct {
        const char* what;
        std::function<void(const QString& runtime)> make;
    } cases[] = {
        {"no runtime folder at all",
         [](const QString& runtime) {
             // Qt's own runtime folder cannot be made where a file is.
             qunsetenv("XDG_RUNTIME_DIR");
             qputenv("TMPDIR", runtime.toUtf8());
             const passwd* user = ::getpwuid(::getuid());
             ASSERT_NE(user, nullptr);
             WriteBytes(runtime + "/runtime-" + QString::fromLocal8Bit(user->pw_name), "file");
         }},
        {"a file where the holds folder would be",
         [](const QString& runtime) {
             qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
             WriteBytes(runtime + "/Varnholt-Zelvor-books", "file");
         }},
        {"a folder where a number's hold would be",
         [&](const QString& runtime) {
             qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
             ASSERT_TRUE(QDir().mkpath(runtime + "/Varnholt-Zelvor-books/" + numberLock));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir runtime;
        c.make(runtime.path());
        if (QString(c.what) == "no runtime folder at all" &&
            QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).isEmpty()) {
            EXPECT_EQ(GetRuntimeFolder(), QString());
        }
        try {
            EXPECT_EQ(WriteBookToCard(*layout, texts, {files[0]}, tags(c.what), {}), 1);
        } catch (const std::exception& e) {
            ADD_FAILURE() << UserErrorText(texts, e).toStdString();
        }
        EXPECT_EQ(titleOf(1), QString("#Title=") + c.what);
        EXPECT_EQ(QFileInfo::exists("/Varnholt-Zelvor-books"), rootHadFolder);
        layout->DeleteCardBook("BOOK_001");
    }
}

// The holds file cannot be made or opened: the writer is refused with the
// reason, not with a missing file. An empty folder in the file's place is
// cleared away.
TEST_F(BookCopierTest, AHoldsFileThatCannotBeMadeRefusesTheBookWithItsOwnReason)
{
    const QString holds = onCard(BookHoldsFileName);
    ASSERT_TRUE(QDir().mkpath(holds));
    EXPECT_EQ(WriteBookToCard(*layout, texts, {files[0]}, tags("One"), {}), 1);
    EXPECT_TRUE(QFileInfo(holds).isFile());

    ASSERT_TRUE(QFile::remove(holds));
    WriteBytes(holds + "/someone's file", "kept");
    try {
        WriteBookToCard(*layout, texts, {files[0]}, tags("Two"), {});
        ADD_FAILURE() << "no error";
    } catch (const CardFileError& e) {
        EXPECT_EQ(e.ErrorCode(), EISDIR);
        const QString text = UserErrorText(texts, e);
        EXPECT_TRUE(text.contains(QString::fromUtf8("На месте файла находится папка."))) << text.toStdString();
        EXPECT_TRUE(text.contains(holds)) << text.toStdString();
    }
    EXPECT_EQ(ReadBytes(holds + "/someone's file"), QByteArray("kept"));
    EXPECT_EQ(cardNames(), QStringList({"BOOK_001", "BOOK_001.m3u"}));
    ASSERT_TRUE(QDir(holds).removeRecursively());

    // A card mounted read-only, in a mount namespace of a child process.
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(result[0]);
        QByteArray answer = "skip";
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        bool isolated = ::unshare(CLONE_NEWNS) == 0;
        if (!isolated && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            WriteBytes("/proc/self/setgroups", "deny");
            WriteBytes("/proc/self/uid_map", QByteArray::number(uid) + " " + QByteArray::number(uid) + " 1");
            WriteBytes("/proc/self/gid_map", QByteArray::number(gid) + " " + QByteArray::number(gid) + " 1");
            isolated = true;
        }
        const QByteArray path = card().toUtf8();
        if (isolated && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0 &&
            ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
            try {
                WriteBookToCard(*layout, texts, {files[0]}, tags("Read-only"), {});
                answer = "written";
            } catch (const CardFileError& e) {
                answer = QByteArray::number(e.ErrorCode()) + "\n" + UserErrorText(texts, e).toUtf8();
            } catch (...) {
                answer = "other";
            }
        }
        [[maybe_unused]] const ssize_t n = ::write(result[1], answer.constData(), size_t(answer.size()));
        ::_exit(0);
    }
    ::close(result[1]);
    QByteArray answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, n);
    ::close(result[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (answer == "skip")
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(answer.left(answer.indexOf('\n')), QByteArray::number(EROFS)) << answer.toStdString();
    EXPECT_TRUE(QString::fromUtf8(answer).contains(QString::fromUtf8("Диск доступен только для чтения.")))
        << answer.toStdString();
    EXPECT_FALSE(QFileInfo::exists(holds));
}

// A pending issue of this user names a book that moved to number 3 at its
// end; a folder BOOK_003 is there, and a running writer holds number 3 (it
// is giving its own book that number). The entry and its hidden playlist
// wait until the number is free: the running writer's book is not given
// another's playlist.
TEST_F(BookCopierTest, APendingIssueLeavesANumberAnotherWriterHoldsAlone)
{
    const QString entry = PendingIssueFolder() + "moved-book.json";
    ASSERT_TRUE(QDir().mkpath(PendingIssueFolder()));
    WriteBytes(entry, QString("{\"CardRoot\": \"%1\", \"TempFolder\": \".zlv-BOOK_001\", "
                              "\"TempPlayList\": \".zlv-BOOK_001.m3u\", \"Number\": 3, "
                              "\"StatisticDatabaseFile\": \"%2/none.mdb\", \"Workstation\": \"WS\", "
                              "\"Issued\": \"45000.5\", \"Reader\": {}, \"Book\": {\"GUID\": \"{G}\"}}")
                          .arg(card(), dir.path())
                          .toUtf8());
    WriteBytes(onCard("BOOK_003/0001.mp3"), "placed");
    const QByteArray moved = "#Title=Moved\r\n#GUID={G}\r\n#Zelvor OEM\r\nBOOK_003\\0001.mp3\r\n";
    WriteBytes(onCard(".zlv-BOOK_001.m3u"), moved);

    {
        BookNumberHold running;
        ASSERT_TRUE(running.TryTake(card(), 3));
        FinishInterruptedBooks({card()}, ".m3u");
        EXPECT_EQ(cardNames(), QStringList({".zlv-BOOK_001.m3u", "BOOK_003"}));
        EXPECT_TRUE(QFileInfo::exists(entry));
    }
    // Free again: the book is given its playlist (its issue row cannot be
    // written here, so the entry stays for a later start).
    FinishInterruptedBooks({card()}, ".m3u");
    EXPECT_EQ(cardNames(), QStringList({"BOOK_003", "BOOK_003.m3u"}));
    EXPECT_EQ(ReadBytes(onCard("BOOK_003.m3u")), moved);
    QFile::remove(entry);
}
