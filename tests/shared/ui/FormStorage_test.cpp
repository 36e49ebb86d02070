// Window placement in the window-state file: per screen size, per window,
// merged with what other windows and programs write meanwhile.

#include "common/TestContext.h"
#include "shared/base/Paths.h"
#include "shared/ini/RegIniUtils.h"
#include "shared/ui/FormStorage.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// A window whose close can be refused through refuse, used to show that a refused close stores
// nothing.
class RefusingWindow : public QWidget
{
public:
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        if (refuse)
            e->ignore();
        else
            e->accept();
    }
};

// Fixture that points the context's window-state file into folders of a fresh temporary directory
// that do not exist yet. The screen size is set to 1920x1080, which gives keys ending in
// (1920x1080).
class FormStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        stateFile = dir.filePath("Varnholt/Zelvor/state.ini");
        ctx.context.WindowStates().FileName = stateFile;
        ctx.context.WindowStates().ScreenSize = QSize(1920, 1080);
    }

    QString read(const QString& section, const QString& key)
    {
        TExRegIniFile store(stateFile);
        return store.ReadString(section, key, "<none>");
    }

    // A sizeable window of 400 x 300 with its storage, shown.
    RefusingWindow* open()
    {
        // The storage is attached before show, because placement is applied when the window is
        // shown (the OnRestore test sees its value only after show).
        auto* w = new RefusingWindow;
        w->setObjectName("RecBucketForm");
        w->resize(400, 300);
        new TFormStorage(w, ctx.context);
        w->show();
        return w;
    }

    QTemporaryDir dir;
    QString stateFile;
    TestContext ctx;
};

} // namespace

TEST_F(FormStorageTest, PlacementRoundTripPerScreenSize)
{
    // First time at this size: centred, nothing written by reading.
    RefusingWindow* w = open();
    EXPECT_FALSE(QFile::exists(stateFile));
    w->setGeometry(100, 120, 500, 350);
    ASSERT_TRUE(w->close());
    delete w;
    // Geometry 100,120 with size 500x350 is stored as left, top, right, bottom: 100+500=600 and
    // 120+350=470. WindowState 0 is the normal state.
    EXPECT_EQ(read("RecBucketForm", "NormPos(1920x1080)"), QString("100,120,600,470"));
    EXPECT_EQ(read("RecBucketForm", "WindowState"), QString("0"));

    // Another screen size: its own key beside the first.
    ctx.context.WindowStates().ScreenSize = QSize(1280, 1024);
    w = open();
    // There is no key for 1280x1024 yet, so the window keeps the 400x300 that open gave it.
    EXPECT_EQ(w->size(), QSize(400, 300));
    w->setGeometry(10, 20, 300, 200);
    w->close();
    delete w;
    EXPECT_EQ(read("RecBucketForm", "NormPos(1280x1024)"), QString("10,20,310,220"));
    EXPECT_EQ(read("RecBucketForm", "NormPos(1920x1080)"), QString("100,120,600,470"));

    // Back at the first size the window opens where it was.
    ctx.context.WindowStates().ScreenSize = QSize(1920, 1080);
    w = open();
    // The stored 100,120,600,470 turns back into a rectangle at 100,120 sized 500x350.
    EXPECT_EQ(w->geometry(), QRect(100, 120, 500, 350));
    delete w;
}

TEST_F(FormStorageTest, SavingKeepsWhatOtherWindowsAndProgramsWroteMeanwhile)
{
    // OnRestore and OnStore receive the open store and the section, which is the window's object
    // name, so a window can keep extra values, such as a splitter position, beside its placement.
    auto* w = new QWidget;
    w->setObjectName("ZLVMainForm");
    auto* storage = new TFormStorage(w, ctx.context);
    int restoredWith = 0;
    storage->OnRestore = [&](TExRegIniFile& s, const QString& section) {
        EXPECT_EQ(section, QString("ZLVMainForm"));
        restoredWith = s.ReadInteger(section, "Splitter", -1);
    };
    storage->OnStore = [](TExRegIniFile& s, const QString& section) { s.WriteInteger(section, "Splitter", 250); };
    {
        TExRegIniFile before(stateFile);
        before.WriteInteger("ZLVMainForm", "Splitter", 180);
        before.UpdateFile();
    }
    w->show();
    EXPECT_EQ(restoredWith, 180);

    // While the window is open, another program saves its window, and another
    // store of this program adds a key to the same section.
    {
        // Two stores opened on the same file each write and update while the window is open. The
        // close afterwards keeps both their keys, so a save merges with what is in the file at
        // that moment.
        TExRegIniFile import(stateFile);
        import.WriteString("MainImportForm", "NormPos(1920x1080)", "1,2,3,4");
        TExRegIniFile mine(stateFile);
        mine.WriteInteger("ZLVMainForm", "Tree.Column[0]", 77);
        import.UpdateFile();
        mine.UpdateFile();
    }
    w->close();
    delete w;
    EXPECT_EQ(read("MainImportForm", "NormPos(1920x1080)"), QString("1,2,3,4"));
    EXPECT_EQ(read("ZLVMainForm", "Tree.Column[0]"), QString("77"));
    EXPECT_EQ(read("ZLVMainForm", "Splitter"), QString("250"));
    // Only the existence of the placement key is checked here.
    EXPECT_NE(read("ZLVMainForm", "NormPos(1920x1080)"), QString("<none>"));
}

TEST_F(FormStorageTest, RefusedCloseAndInactiveStorageWriteNothingAndReadingNeverWrites)
{
    auto* w = new RefusingWindow;
    w->setObjectName("OptionsForm");
    auto* storage = new TFormStorage(w, ctx.context);
    w->show();
    w->refuse = true;
    // A refused close returns false, leaves the window shown and creates no file.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(QFile::exists(stateFile));

    // With the storage switched off, even an accepted close writes nothing.
    storage->SetActive(false);
    w->refuse = false;
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(QFile::exists(stateFile));
    delete w;

    // A store only read from never writes the file.
    {
        TExRegIniFile s(stateFile);
        s.WriteInteger("A", "x", 1);
        s.UpdateFile();
    }
    // The time stamp and bytes are taken now, so that a store used only for reads can be shown to
    // leave the file untouched.
    const QDateTime stamp = QFileInfo(stateFile).lastModified();
    const QByteArray bytes = [&] {
        QFile f(stateFile);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    {
        TExRegIniFile s(stateFile);
        EXPECT_EQ(s.ReadInteger("A", "x", 0), 1);
        // Section and key lookups ignore case: "a"/"X" finds A/x.
        EXPECT_TRUE(s.ValueExists("a", "X"));
        EXPECT_FALSE(s.ValueExists("A", "y"));
        EXPECT_EQ(s.ReadInteger("A", "y", 5), 5);
    }
    QFile f(stateFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    EXPECT_EQ(QFileInfo(stateFile).lastModified(), stamp);

    // Storage on a widget that is no window stays inactive.
    QWidget window;
    auto* child = new QWidget(&window);
    // The child is not a window, so the storage never becomes active.
    TFormStorage onChild(child, ctx.context);
    EXPECT_FALSE(onChild.Active());
}

TEST_F(FormStorageTest, FixedDialogKeepsItsSizeAndMaximizedWindowKeepsItsNormalPlace)
{
    {
        TExRegIniFile s(stateFile);
        // AboutForm's stored rectangle (850x840) is larger than the dialog's fixed 320x200, so
        // only its position 50,60 is applied. Saving then gives 50+320=370 and 60+200=260.
        s.WriteString("AboutForm", "NormPos(1920x1080)", "50,60,900,900");
        s.WriteString("SearchForm", "NormPos(1920x1080)", "30,x,530,440");
        s.WriteInteger("SearchForm", "WindowState", 2);
        s.UpdateFile();
    }
    QDialog about;
    about.setObjectName("AboutForm");
    about.setFixedSize(320, 200);
    new TFormStorage(&about, ctx.context);
    about.show();
    EXPECT_EQ(about.geometry(), QRect(50, 60, 320, 200));
    about.accept(); // a dialog that finishes saves too
    EXPECT_EQ(read("AboutForm", "NormPos(1920x1080)"), QString("50,60,370,260"));

    QWidget search;
    search.setObjectName("SearchForm");
    search.setGeometry(5, 7, 100, 100);
    new TFormStorage(&search, ctx.context);
    search.show();
    EXPECT_TRUE(search.windowState() & Qt::WindowMaximized);
    // The item that is no number kept the window's current top.
    EXPECT_EQ(search.normalGeometry(), QRect(30, 7, 500, 433));
    search.close();
    EXPECT_EQ(read("SearchForm", "WindowState"), QString("2"));
    // The maximized window saves state 2 and its normal rectangle, not its maximized one.
    EXPECT_EQ(read("SearchForm", "NormPos(1920x1080)"), QString("30,7,530,440"));
}

// A program that starts its window minimized (the import program started by
// the main program) finds it minimized, whatever state it was closed in.
TEST_F(FormStorageTest, AWindowShownMinimizedStaysMinimizedAtItsStoredPlace)
{
    // Both a normal (0) and a maximized (2) stored state. showMinimized wins in each case, the
    // maximized flag follows the stored state, and the stored 40,50,640,450 becomes 600x400 at
    // 40,50 when normal.
    for (const int stored : {0, 2}) {
        SCOPED_TRACE(stored);
        {
            TExRegIniFile s(stateFile);
            s.WriteString("MainImportForm", "NormPos(1920x1080)", "40,50,640,450");
            s.WriteInteger("MainImportForm", "WindowState", stored);
            s.UpdateFile();
        }
        QWidget window;
        window.setObjectName("MainImportForm");
        new TFormStorage(&window, ctx.context);
        window.showMinimized();
        EXPECT_TRUE(window.isMinimized());
        EXPECT_EQ(bool(window.windowState() & Qt::WindowMaximized), stored == 2);
        if (stored == 0) {
            EXPECT_EQ(window.geometry(), QRect(40, 50, 600, 400));
        }
    }
}

TEST_F(FormStorageTest, StoredTextsReadBackAsWritten)
{
    // Texts with leading or trailing spaces, quotes, an = sign, or nothing at all, each of which
    // an INI line could alter. They must come back the same from the store's copy and from the
    // file.
    const QStringList texts = {" lead", "trail ", " ", "\"quoted\"", "'single'", "a \"b\" c", "\"", "x=y", ""};
    auto key = [](int i) { return QString("Text%1").arg(i); };
    {
        TExRegIniFile store(stateFile);
        for (int i = 0; i < texts.size(); ++i)
            store.WriteString("ZLVMainForm", key(i), texts[i]);
        // The store's own copy answers as the file will.
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_EQ(store.ReadString("ZLVMainForm", key(i), "<none>"), texts[i]) << i;
        store.UpdateFile();
    }
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(read("ZLVMainForm", key(i)), texts[i]) << i;
}

TEST_F(FormStorageTest, ADoubledSectionAppliesThePlacementThatWasSaved)
{
    // The parent folders are made first so that the raw write below can open the file.
    QDir().mkpath(QFileInfo(stateFile).absolutePath());
    {
        QFile f(stateFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[RecBucketForm]\r\nNormPos(1920x1080)=10,20,410,320\r\nWindowState=0\r\n\r\n"
                "[RecBucketForm]\r\nNormPos(1920x1080)=30,40,430,340\r\nWindowState=0\r\n\r\n");
    }
    QWidget* w = open();
    // The file holds the section twice, and the first one's 10,20,410,320 is applied: 400x300 at
    // 10,20.
    EXPECT_EQ(w->geometry(), QRect(10, 20, 400, 300));
    w->setGeometry(200, 210, 500, 350);
    ASSERT_TRUE(w->close());
    delete w;

    // Reopening shows 200,210,500,350, so the save reached the section that the next read uses.
    w = open();
    EXPECT_EQ(w->geometry(), QRect(200, 210, 500, 350));
    delete w;
}
