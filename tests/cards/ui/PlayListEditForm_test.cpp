// The playlist editor: the one move rule behind up, down and drag as a table,
// and the window's actions, enabled states and deletion over it.

#include "cards/ui/PlayListEditForm.h"
#include "common/TestContext.h"
#include "shared/ui/AccessibleControls.h"

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

QStringList Split(const char* text)
{
    return QString::fromLatin1(text).split(',', Qt::SkipEmptyParts);
}

} // namespace

TEST(PlayListMoveRule, MovesTheSelectionTogetherToTheTarget)
{
    const struct {
        const char* lines;
        QList<int> selected;
        int target;
        const char* expected;
        QList<int> moved;
    } cases[] = {
        {"a,B,c,d", {1}, 3, "a,c,B,d", {2}},           // down one
        {"a,B,c,d", {1}, 0, "B,a,c,d", {0}},           // up one
        {"a,B,c,D,e", {1, 3}, 0, "B,D,a,c,e", {0, 1}}, // gathered above a
        {"a,B,c,D,e", {3, 1}, 5, "a,c,e,B,D", {3, 4}}, // dragged below the last line
        {"A,B,c", {0, 1}, 3, "c,A,B", {1, 2}},
        {"a,B,c", {1}, 1, "a,B,c", {1}}, // onto itself
        {"a,B,c", {1}, 2, "a,B,c", {1}}, // just below itself
        {"a,B,c", {1}, 4, "a,B,c", {1}}, // outside: nothing
        {"a,B,c", {1}, -1, "a,B,c", {1}},
        {"a,b,c", {}, 0, "a,b,c", {}},
    };
    for (const auto& c : cases) {
        QStringList lines = Split(c.lines);
        const QList<int> moved = MoveLines(lines, c.selected, c.target);
        EXPECT_EQ(lines, Split(c.expected)) << c.lines << " to " << c.target;
        EXPECT_EQ(moved, c.moved) << c.lines << " to " << c.target;
    }
}

TEST(PlayListMoveRule, UpAndDownTargets)
{
    EXPECT_EQ(FileUpTarget({1}), 0);
    EXPECT_EQ(FileUpTarget({3, 1}), 0);
    EXPECT_EQ(FileUpTarget({0, 2}), -1);
    EXPECT_EQ(FileUpTarget({}), -1);
    EXPECT_EQ(FileDownTarget({1}, 4), 3);
    EXPECT_EQ(FileDownTarget({1, 2, 4}, 6), 4); // below the first run
    EXPECT_EQ(FileDownTarget({2}, 4), 4);       // the end at most
    EXPECT_EQ(FileDownTarget({1, 3}, 4), -1);   // the last line is selected
    EXPECT_EQ(FileDownTarget({}, 4), -1);
}

TEST(PlayListEditForm, ActionsMoveDeleteAndDragTheSelection)
{
    TestContext ctx;
    TPlayListEditForm form(ctx.context);
    form.SetLines(Split("a,B,c,D,e"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.SelectedLines(), QList<int>{0}); // the first line is current on showing
    EXPECT_FALSE(form.FileUp->isEnabled());
    EXPECT_TRUE(form.FileDown->isEnabled());

    form.SelectLines({1, 3});
    form.FileUp->trigger();
    EXPECT_EQ(form.Lines(), Split("B,D,a,c,e"));
    EXPECT_EQ(form.SelectedLines(), QList<int>({0, 1}));
    EXPECT_FALSE(form.FileUp->isEnabled());

    form.FileDown->trigger();
    EXPECT_EQ(form.Lines(), Split("a,B,D,c,e"));

    form.FilesBoxDragDrop(-1);
    EXPECT_EQ(form.Lines(), Split("a,c,e,B,D"));
    EXPECT_FALSE(form.FileDown->isEnabled());
    EXPECT_TRUE(form.FilesBoxDragOver(form.FilesBox));
    EXPECT_FALSE(form.FilesBoxDragOver(&form));

    form.SelectLines({1, 3});
    form.DeleteFile->trigger();
    EXPECT_EQ(form.Lines(), Split("a,e,D"));
    EXPECT_FALSE(form.DeleteFile->isEnabled());

    // Every control has its name and a place in the Tab order.
    QStringList order;
    QWidget* w = form.FilesBox;
    for (int i = 0; i < 6; ++i) {
        order << w->objectName();
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
    }
    EXPECT_EQ(order, QStringList({"FilesBox", "bnFileUp", "bnDeleteFile", "bnFileDown", "bnOK", "bnCancel"}));
}
