// The main window's bucket over real storages: books enter from the
// catalogue tree once each, get a valid GUID in their row on the way in,
// leave by removal, clearing or deletion from the catalogue, and the panes'
// captions and spoken names follow.

#include "cards/GraphPlayer.h"
#include "common/CatalogueTestUtils.h"
#include "common/MainFormTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/SpeechTexts.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "common/WaitUntil.h"
#include "main/RollOutPanel.h"
#include "main/ZLVMainForm.h"
#include "main/bucket/MainBucket.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Paths.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/ProgramLanguage.h"
#include "shared/ui/SplashScreen.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{

class MainBucketTest : public ::testing::Test
{
protected:
    // Each test starts from an empty settings folder, so options from an earlier run cannot leak
    // in. The system root is the one that MountTableRoot provides.
    void SetUp() override
    {
        QDir(GetSettingsFolder()).removeRecursively();
        QDir().mkpath(GetSettingsFolder());
        ctx.context.Environment().SystemRoot = mounts.Root();
        WriteLanguageFile();
        // The storages are made before Start, so that books can be written into them before the
        // form lists the catalogue.
        fund = storages.Add("Fund");
        other = storages.Add("Other");
    }

    // Call after the books are written, because the form lists the catalogue when it is shown. The
    // settings name both storages, with Fund as the default.
    void Start()
    {
        QFile settings(GetSettingsFilePath());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // LibPath and Aliases are ";"-separated lists with a trailing ";". Paths and aliases are
        // paired by position.
        settings.write(
            ("[Common]\nLibPath=" + fund + ";" + other + ";\nAliases=Fund;Other;\nDefaultLibPath=" + fund + "\n")
                .toUtf8());
        settings.close();
        ASSERT_TRUE(ctx.context.CreateOptionsAtStart());
        ctx.texts().Set(EnglishDurationWords());
        // The patterns that the form fills. The captions and spoken names expected below are these
        // patterns with the counts, sizes and durations filled in.
        ctx.texts().Set({{"RollOut1Text", "Catalogue (%d books)"},
                         {"RollOut2Text", "Bucket (%d books, %s MB, %s)"},
                         {"SimpleViewAccText", "Catalogue, %d books"},
                         {"SimpleViewBucketAccText", "Bucket, %d books, size %s, duration %s"}});
        form = std::make_unique<TZLVMainForm>(ctx.context, QuietMainFormServices());
        ASSERT_TRUE(ShowListedMainForm(*form));
    }
    // Runs before the fixture's members are destroyed, so the form is still alive at this point.
    void TearDown() override { ReleaseSplashScreen(); }

    // The defaults are 1024 KB and 60 seconds. Two such books give "2.00 MB, 0:02:00" in the
    // bucket caption.
    qint64 Book(const QString& folder, const QString& author, const QVariant& guid, int sizeKB = 1024, int seconds = 60)
    {
        return TestStorages::Book(folder, {{"Author", author},
                                           {"Title", "T"},
                                           {"GUID", guid},
                                           {"Total_size_KB", sizeKB},
                                           {"Total_length_SEC", seconds}});
    }

    // Selects the catalogue row of the author and adds it as Ctrl+K does.
    void Add(const QString& author, const QString& base = "Fund")
    {
        // The first catalogue row whose author and storage alias both match is made current and
        // added.
        const BookTreeModel* catalogue = form->Views->CatalogueModel();
        for (int row = 0; row < catalogue->Count(); ++row)
            if (catalogue->NodeAt(row).Author == author && catalogue->NodeAt(row).Base == base) {
                form->SimpleViewNew->setCurrentIndex(catalogue->index(row, 0));
                // The catalogue tree must have focus: while the bucket tree has focus, the add
                // action is disabled.
                form->SimpleViewNew->setFocus();
                ASSERT_TRUE(form->ActionBucketAdd->isEnabled());
                form->ActionBucketAdd->trigger();
                return;
            }
        // Reached only when no row matched. FAIL ends this helper, not the calling test.
        FAIL() << "no row of " << author.toStdString();
    }

    QStringList BucketAuthors() const
    {
        QStringList authors;
        const BookTreeModel* bucket = form->Views->BucketModel();
        for (int row = 0; row < bucket->Count(); ++row)
            authors << bucket->NodeAt(row).Author + "@" + bucket->NodeAt(row).Base;
        return authors;
    }

    QString Guid(const QString& folder, qint64 id) const
    {
        // Reads the GUID stored in the storage's database directly, with the ID bound as a
        // parameter.
        return Database(folder + BooksDatabaseFileName)
            .QueryValue("SELECT GUID FROM BOOKS WHERE ID = ?", {id})
            .toString();
    }

    QString SpokenName(QTreeView* tree) const
    {
        // Only direct children of the tree are searched for the speech object.
        return tree->findChild<AccListSpeech*>(QString(), Qt::FindDirectChildrenOnly)->AccessibleName();
    }

    TestContext ctx;
    MountTableRoot mounts;
    TestStorages storages;
    QString fund;
    QString other;
    std::unique_ptr<TZLVMainForm> form;
};

} // namespace

TEST_F(MainBucketTest, AddingABookGivesItsRowAValidGuid)
{
    // The only value here that is a well-formed braced GUID.
    const QString valid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    struct Case {
        const char* author;
        QVariant guid;
        bool kept;
    };
    // Traced: null, empty, SQL-like text and a GUID without braces must all be replaced by a valid
    // GUID when the book is added. Only the braced one is kept as it is.
    const Case cases[] = {
        {"Null", QVariant(), false},
        {"Empty", QString(""), false},
        {"Junk", QString("'); DROP TABLE BOOKS; --"), false},
        {"Unbraced", QString("6F9619FF-8B86-D011-B42D-00C04FC964FE"), false},
        {"Valid", valid, true},
    };
    QHash<QString, qint64> ids;
    for (const Case& c : cases)
        ids[c.author] = Book(fund, c.author, c.guid);
    Start();
    for (const Case& c : cases) {
        Add(c.author);
        const QString guid = Guid(fund, ids[c.author]);
        // Every row must end up with a valid GUID. The kept flag decides whether that GUID equals
        // the given one or differs from it.
        EXPECT_TRUE(IsValidGuid(guid)) << c.author << ": " << guid.toStdString();
        if (c.kept)
            EXPECT_EQ(guid, c.guid.toString()) << c.author;
        else
            EXPECT_NE(guid, c.guid.toString()) << c.author;
    }
    // All five books enter the bucket, whatever GUID they had.
    EXPECT_EQ(BucketAuthors().size(), 5);
    // Adding leaves the focus on the catalogue tree.
    EXPECT_EQ(form->focusWidget(), form->SimpleViewNew);
}

TEST_F(MainBucketTest, ABookEntersOnceAndTheSameIdOfAnotherStorageToo)
{
    Book(fund, "Alpha", QVariant());
    // A fresh storage, so this book gets the same ID as the one in Fund.
    Book(other, "Alpha", QVariant()); // the same ID in the other storage
    Start();
    // Counts the texts shown so far, so only the texts from these adds are compared.
    const qsizetype told = ctx.fake->texts().size();
    Add("Alpha");
    Add("Alpha");
    Add("Alpha", "Other");
    // The second add of the Fund book changes nothing. The Other book still enters, because a book
    // is identified by its ID together with its storage path.
    EXPECT_EQ(BucketAuthors(), QStringList({"Alpha@Fund", "Alpha@Other"}));
    // The key that changed nothing says why.
    EXPECT_EQ(ctx.fake->texts().mid(told), QStringList{"The book \"T\" is already in the bucket"});
    MainBucket* bucket = form->Bucket();
    const TBookNode& first = form->Views->BucketModel()->NodeAt(0);
    EXPECT_EQ(first.BasePath, fund);
    EXPECT_TRUE(bucket->BookInBucket(first.ID, first.BasePath));
    // chopped(1) drops the last character of the path. A path that differs by one character is a
    // different storage.
    EXPECT_FALSE(bucket->BookInBucket(first.ID, first.BasePath.chopped(1)));
    EXPECT_FALSE(bucket->BookInBucket(first.ID + 1, first.BasePath));
}

TEST_F(MainBucketTest, SummaryCaptionsSpokenNamesAndExportActions)
{
    Book(fund, "Alpha", QVariant(), 1536, 3725);
    Book(fund, "Beta", QVariant(), 512, 10);
    Start();
    // The window gives both exports their work; the trees' contents enable them.
    EXPECT_EQ(form->SimpleViewRollOut->title(), "Catalogue (2 books)");
    EXPECT_EQ(SpokenName(form->SimpleViewNew), "Catalogue, 2 books");
    EXPECT_EQ(form->SimpleViewBucketRollOut->title(), "Bucket (0 books, 0.00 MB, 0:00:00)");
    // Bucket export is off while the bucket is empty. Catalogue export is on because the catalogue
    // has rows.
    EXPECT_FALSE(form->ActionExportBasketXML->isEnabled());
    EXPECT_TRUE(form->ActionExportXML->isEnabled());

    // The spoken size takes the decimal separator of the language shown.
    ApplyProgramLanguage(QStringLiteral("English"));
    Add("Alpha");
    Add("Beta");
    // 1536 + 512 KB = 2048 KB = 2.00 MB, and 3725 + 10 s = 3735 s = 1:02:15.
    EXPECT_EQ(form->SimpleViewBucketRollOut->title(), "Bucket (2 books, 2.00 MB, 1:02:15)");
    // The spoken size has no unit. The duration is spelled out with the words set by
    // EnglishDurationWords.
    EXPECT_EQ(SpokenName(form->SimpleViewBucketNew),
              "Bucket, 2 books, size 2.00, duration 1 hour,2 minutes,15 seconds");
    EXPECT_TRUE(form->ActionExportBasketXML->isEnabled());

    // Listing the catalogue again empties the bucket.
    form->Views->LoadCatalogue();
    EXPECT_EQ(form->SimpleViewBucketRollOut->title(), "Bucket (0 books, 0.00 MB, 0:00:00)");
    EXPECT_FALSE(form->ActionExportBasketXML->isEnabled());

    // In Russian the caption says the size as the list speaks it, with the
    // decimal comma.
    ApplyProgramLanguage(QStringLiteral("Русский"));
    Add("Alpha");
    // The same book alone: 1536 KB = 1.50 MB, written with a decimal comma, and 3725 s = 1:02:05.
    EXPECT_EQ(form->SimpleViewBucketRollOut->title(), "Bucket (1 books, 1,50 MB, 1:02:05)");
    EXPECT_TRUE(SpokenName(form->SimpleViewBucketNew).startsWith("Bucket, 1 books, size 1,50,"))
        << SpokenName(form->SimpleViewBucketNew).toStdString();
    // Restores English, so the decimal point is back for what runs afterwards.
    ApplyProgramLanguage(QStringLiteral("English"));
}

TEST_F(MainBucketTest, RemovingTakesTheSelectedBookOnlyFromTheFocusedBucket)
{
    Book(fund, "Alpha", QVariant());
    Book(fund, "Beta", QVariant());
    Start();
    Add("Alpha");
    Add("Beta");
    form->SimpleViewNew->setFocus();
    // With the catalogue focused, delete is off, and even a direct call to
    // RemoveSelectedFromBucket removes nothing.
    EXPECT_FALSE(form->ActionDelItem->isEnabled());
    form->Bucket()->RemoveSelectedFromBucket();
    EXPECT_EQ(BucketAuthors().size(), 2);

    form->SimpleViewBucketNew->setFocus();
    // Makes the first bucket row, the first book added, current in the focused bucket tree.
    form->SimpleViewBucketNew->setCurrentIndex(form->Views->BucketModel()->index(0, 0));
    EXPECT_TRUE(form->ActionDelItem->isEnabled());
    // While the bucket tree has focus, adding is disabled.
    EXPECT_FALSE(form->ActionBucketAdd->isEnabled());
    form->ActionDelItem->trigger();
    EXPECT_EQ(BucketAuthors(), QStringList({"Beta@Fund"}));
    // One book with the defaults remains: 1024 KB = 1.00 MB, and 60 s.
    EXPECT_EQ(form->SimpleViewBucketRollOut->title(), "Bucket (1 books, 1.00 MB, 0:01:00)");

    // Clearing empties the bucket, and the caption returns to zeros.
    form->ActionClearCart->trigger();
    EXPECT_TRUE(BucketAuthors().isEmpty());
    EXPECT_EQ(form->SimpleViewBucketRollOut->title(), "Bucket (0 books, 0.00 MB, 0:00:00)");
}

TEST_F(MainBucketTest, ABookDeletedFromTheCatalogueLeavesTheBucket)
{
    const qint64 alpha = Book(fund, "Alpha", QVariant());
    Book(other, "Alpha", QVariant());
    Book(fund, "Beta", QVariant());
    Start();
    Add("Alpha");
    Add("Alpha", "Other");
    Add("Beta");
    // RemoveBook takes an ID and a storage path. Only the Fund copy goes, and the book with the
    // same ID in Other stays.
    form->Bucket()->RemoveBook(int(alpha), fund);
    EXPECT_EQ(BucketAuthors(), QStringList({"Alpha@Other", "Beta@Fund"}));
    // Two books with the defaults remain: 2048 KB and 120 s.
    EXPECT_EQ(form->SimpleViewBucketRollOut->title(), "Bucket (2 books, 2.00 MB, 0:02:00)");
}

TEST_F(MainBucketTest, OnlyADragFromTheCatalogueIsTaken)
{
    Book(fund, "Alpha", QVariant());
    Start();
    // A catalogue row must be current for a drop from the catalogue to carry a book.
    form->SimpleViewNew->setCurrentIndex(form->Views->CatalogueModel()->index(0, 0));
    MainBucket* bucket = form->Bucket();
    // Drops from the bucket tree itself, from the detailed view, or from no source at all are
    // refused.
    EXPECT_FALSE(bucket->AcceptsDropFrom(form->SimpleViewBucketNew));
    EXPECT_FALSE(bucket->AcceptsDropFrom(form->DetailedView));
    EXPECT_FALSE(bucket->AcceptsDropFrom(nullptr));
    // Even when called directly, a drop from a refused source adds nothing.
    bucket->DropFrom(form->SimpleViewBucketNew);
    EXPECT_TRUE(BucketAuthors().isEmpty());
    EXPECT_TRUE(bucket->AcceptsDropFrom(form->SimpleViewNew));
    bucket->DropFrom(form->SimpleViewNew);
    EXPECT_EQ(BucketAuthors(), QStringList({"Alpha@Fund"}));
    // The same book dropped again is refused without a word.
    const QStringList told = ctx.fake->texts();
    bucket->DropFrom(form->SimpleViewNew);
    EXPECT_EQ(BucketAuthors(), QStringList({"Alpha@Fund"}));
    EXPECT_EQ(ctx.fake->texts(), told);
}

TEST_F(MainBucketTest, TheBucketStopsWatchingItsTreeBeforeTheWindowsPartsGo)
{
    Start();
    // A part of the window that goes before the trees (the first of its
    // children): an event that reaches the bucket's tree from then on must
    // find the tree on its own, not the bucket, which would ask a window
    // that is half gone.
    QWidget* first = new QWidget(form.get());
    // lower() moves the widget to the front of the form's children, so it is destroyed before the
    // trees.
    first->lower();
    QWidget* viewport = form->SimpleViewBucketNew->viewport();
    // A drag any item view takes on its own (its model's kind of data).
    QMimeData mime;
    // A MIME type that item views accept on their own, so an accepted event shows that the tree
    // handled it itself.
    mime.setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), QByteArray());
    bool reached = false, treeTookIt = false;
    QObject::connect(first, &QObject::destroyed, [&] {
        reached = true;
        // The event is marked ignored before sending, so isAccepted afterwards reflects only
        // whoever took it.
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QCoreApplication::sendEvent(viewport, &enter);
        treeTookIt = enter.isAccepted();
    });
    // Destroys the form, which runs the handler above in the middle of the form's teardown.
    form.reset();
    // reached shows that the event was sent during teardown, and treeTookIt shows that the tree
    // handled it alone.
    EXPECT_TRUE(reached);
    EXPECT_TRUE(treeTookIt);
}
