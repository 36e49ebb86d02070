/*
 * Builds the state each catalogue-view test runs on. SetUp empties the settings and default
 * library folders, gives the context a one-entry mount table and writes the language file. A test
 * then adds storages to `storages` and calls Start, which writes a settings file naming them,
 * loads options from it, sets the spoken texts, and builds a window holding the four panes before
 * creating CatalogueViews over them. Every storages.Add must come before Start, because the
 * settings file lists only the storages present when Start runs.
 */
#pragma once
// A main window's catalogue panes over real storages: a settings file that
// lists the test's storages, a program context that loaded it, and the four
// panes the frame would give the views.

#include "common/CatalogueTestUtils.h"
#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "common/TestFiles.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "main/catalogue/TSearchForm.h"
#include "shared/base/Paths.h"
#include "shared/ini/IniFilesW.h"
#include "shared/ui/AccessibleControls.h"

#include <QFile>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

class CatalogueViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removed before each test so that settings or books left by an earlier test cannot show
        // up in this one.
        QDir(GetSettingsFolder()).removeRecursively();
        QDir(GetDefaultLibraryRoot()).removeRecursively();
        mounts.Write(QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"));
        // Pointing the system root at the written table makes the context read this one mount
        // rather than the machine's.
        ctx.context.Environment().SystemRoot = mounts.Root();
        // Recreated after the removal above, because QFile does not create folders and Start's
        // open of the settings file would fail without it.
        QDir().mkpath(GetSettingsFolder());
        WriteLanguageFile();
    }

    // Loads the settings with the storages added so far (the first is the
    // default one) and makes the panes and the views.
    void Start()
    {
        QString folders;
        QString aliases;
        // The two lists are built side by side, so position n in both belongs to the same storage,
        // e.g. "F1;F2;" with "A1;A2;".
        for (const Storage& s : storages.List) {
            folders += s.Folder + u';';
            aliases += s.Alias + u';';
        }
        QFile settings(GetSettingsFilePath());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // value(0) yields a default Storage instead of failing when no storage was added.
        settings.write(("[Common]\nLibPath=" + folders + "\nAliases=" + aliases +
                        "\nDefaultLibPath=" + storages.List.value(0).Folder + "\n")
                           .toUtf8());
        settings.close();
        // Reads the file just written, so it must come after close() has flushed it.
        ASSERT_TRUE(ctx.context.CreateOptionsAtStart());
        // The tests' expected spoken strings, such as "Catalogue, 2 books" or "1 hour,2 minutes,5
        // seconds", are built from these values.
        ctx.texts().Set({{"MbAccText", "megabytes"},
                         {"Hour1AccText", "hour"},
                         {"Hour2AccText", "hours"},
                         {"Hour3AccText", "hours"},
                         {"Minute1AccText", "minute"},
                         {"Minute2AccText", "minutes"},
                         {"Minute3AccText", "minutes"},
                         {"Second1AccText", "second"},
                         {"Second2AccText", "seconds"},
                         {"Second3AccText", "seconds"},
                         {"SimpleViewAccText", "Catalogue, %d books"},
                         {"SimpleViewBucketAccText", "Bucket, %d books, size %s, duration %s"},
                         {"DetailedViewAccText", "Book details"},
                         {"AnnotationWindowAccText", "Annotation"},
                         {"LibNameFieldName", "Storage"}});

        // Every pane below is a child of this window, so destroying the window frees them and the
        // views.
        window = std::make_unique<QWidget>();
        window->setObjectName("ZLVMainForm");
        auto* layout = new QVBoxLayout(window.get());
        panes.DetailedView = new TAccTntListView(window.get());
        panes.DetailedView->setObjectName("DetailedView");
        // Two columns, caption and value, which DetailRows reads back as columns 0 and 1.
        panes.DetailedView->SetColumns({"", ""});
        panes.AnnotationWindow = new TAccTntMemo(window.get());
        panes.AnnotationWindow->setObjectName("AnnotationWindow");
        panes.SimpleViewRollOut = new QWidget(window.get());
        panes.SimpleViewRollOut->setFocusPolicy(Qt::StrongFocus);
        // The tree sits inside the focusable roll-out widget, and it is the roll-out, not the
        // tree, that is added to the layout.
        panes.SimpleViewNew = new QTreeView(panes.SimpleViewRollOut);
        panes.SimpleViewNew->setObjectName("SimpleViewNew");
        panes.SimpleViewBucketNew = new QTreeView(window.get());
        panes.SimpleViewBucketNew->setObjectName("SimpleViewBucketNew");
        // The casts give the braced list a single element type, QWidget*.
        for (QWidget* w : {static_cast<QWidget*>(panes.DetailedView), static_cast<QWidget*>(panes.AnnotationWindow),
                           panes.SimpleViewRollOut, static_cast<QWidget*>(panes.SimpleViewBucketNew)})
            layout->addWidget(w);
        views = new CatalogueViews(ctx.context, panes, window.get());
        // Russian collation, so the model's author order matches the QCollator sort that the tests
        // compute themselves.
        views->CatalogueModel()->SetCollationLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // A short delay keeps the waits for details after typing brief.
        views->SetIncrementalSearchDelay(100);
    }

    QStringList Authors(const BookTreeModel* model) const
    {
        QStringList authors;
        for (int r = 0; r < model->Count(); ++r)
            authors.append(model->NodeAt(r).Author);
        return authors;
    }

    // Caption and value of every detail row.
    QStringList DetailRows() const
    {
        QStringList rows;
        const QStandardItemModel* items = panes.DetailedView->Items();
        for (int r = 0; r < items->rowCount(); ++r)
            rows.append(items->item(r, 0)->text() + u'=' + items->item(r, 1)->text());
        return rows;
    }

    TestContext ctx;
    MountTableRoot mounts;
    TestStorages storages;
    // Holds non-owning pointers to the window's children.
    CataloguePanes panes;
    // Declared after ctx, so it is destroyed before it: the window deletes the views and panes
    // while the context they were built over still exists.
    std::unique_ptr<QWidget> window;
    CatalogueViews* views = nullptr;
};
