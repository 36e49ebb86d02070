// SQL literals, caption texts and the first-item selection of list views.

#include "common/LocaleGuard.h"

#include "shared/base/DateTimeUtils.h"
#include "shared/db/SqlUtils.h"
#include "shared/base/TextUtils.h"
#include "shared/ui/ListUtils.h"

#include <QListView>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTreeView>

#include <gtest/gtest.h>

#include <limits>

// QuoteSql only doubles each apostrophe and never wraps the result in quotes, so the caller adds
// the outer quotes itself; double quotes pass unchanged, and an empty text stays empty.
TEST(SqlUtils, QuoteSqlDoublesEveryApostropheAndAddsNoQuotes)
{
    struct Case { const char* text; const char* quoted; } cases[] = {
        {"O'Brien", "O''Brien"}, {"", ""}, {"'", "''"}, {"''", "''''"}, {"a'b'c", "a''b''c"}, {"plain", "plain"},
        {"\"x\"", "\"x\""},
    };
    // The streamed input names the failing case; for example "a'b'c" must become "a''b''c", with
    // each of its two apostrophes doubled on its own.
    for (const auto& c : cases)
        EXPECT_EQ(QuoteSql(QString::fromUtf8(c.text)), QString::fromUtf8(c.quoted)) << c.text;
    // Apostrophes are found per character, so the Cyrillic letters beside one survive unchanged.
    EXPECT_EQ(QuoteSql(QString::fromUtf8("д'Артаньян")), QString::fromUtf8("д''Артаньян"));
}

TEST(SqlUtils, FloatToSqlUsesAPointAndFifteenDigitsInEveryLocale)
{
    // The same cases run under the C locale and under a locale whose decimal separator is a comma,
    // so any locale-dependent formatting would show up as a comma.
    for (const char* locale : {"C", "ru_RU.UTF-8"}) {
        LocaleGuard guard(locale);
        // A locale the system lacks stops the test here, so the cases never pass under a locale
        // other than the one named.
        ASSERT_TRUE(guard.Ok()) << locale;
        // Fifteen significant digits, with no trailing ".0" on whole numbers: 1.0/3 gives fifteen
        // threes; 1e20 gives "1E20", with a capital E and no plus sign; 0.0001 stays fixed while
        // 0.00001 switches to "1E-5"; infinity gives "INF".
        struct Case { double value; const char* text; } cases[] = {
            {1.5, "1.5"},
            {-2.25, "-2.25"},
            {0, "0"},
            {100, "100"},
            {1e20, "1E20"},
            {0.0001, "0.0001"},
            {0.00001, "1E-5"},
            {1.0 / 3, "0.333333333333333"},
            {1234567.891, "1234567.891"},
            {EncodeDate(2016, 4, 25) + EncodeTime(14, 5, 9, 0), "42485.5869097222"},
            {std::numeric_limits<double>::infinity(), "INF"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(FloatToSql(c.value), QString(c.text)) << locale << " " << c.text;
    }
}

TEST(TextUtils, RemoveAmpersandDropsEveryAmpersand)
{
    EXPECT_EQ(RemoveAmpersand("&Record"), QString("Record"));
    // Every ampersand goes, including both halves of "&&", and nothing else changes, so "Save &&
    // &exit&" keeps its two spaces as "Save  exit".
    EXPECT_EQ(RemoveAmpersand("Save && &exit&"), QString("Save  exit"));
    EXPECT_EQ(RemoveAmpersand(""), QString(""));
    EXPECT_EQ(RemoveAmpersand(QString::fromUtf8("&Запись")), QString::fromUtf8("Запись"));
}

// One list view with extended selection passes through four states in turn, so each block depends
// on the selection the previous one left.
TEST(ListUtils, SelectFirstListItem)
{
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);

    // Empty list: nothing happens.
    SelectFirstListItem(&view);
    EXPECT_FALSE(view.selectionModel()->hasSelection());
    EXPECT_FALSE(view.currentIndex().isValid());

    // Nothing selected: row 0 is selected and current.
    model.setStringList({"a", "b", "c"});
    SelectFirstListItem(&view);
    ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.selectionModel()->selectedRows().first().row(), 0);
    EXPECT_EQ(view.currentIndex().row(), 0);

    // A selected row elsewhere keeps the selection and only gets the focus.
    view.selectionModel()->select(model.index(2), QItemSelectionModel::ClearAndSelect);
    // The current index is moved to row 0 without touching the selection, so the call must move it
    // to the selected row 2 and not keep row 0.
    view.selectionModel()->setCurrentIndex(model.index(0), QItemSelectionModel::NoUpdate);
    SelectFirstListItem(&view);
    ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.selectionModel()->selectedRows().first().row(), 2);
    EXPECT_EQ(view.currentIndex().row(), 2);

    // Several selected: the first of them in list order.
    view.selectionModel()->select(model.index(1), QItemSelectionModel::Select);
    SelectFirstListItem(&view);
    EXPECT_EQ(view.currentIndex().row(), 1);
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 2);
}

// A tree view selects by rows, so selecting the first row of this 2×3 model covers all three of
// its cells.
TEST(ListUtils, SelectFirstListItemSelectsAWholeRowOfATree)
{
    QStandardItemModel model(2, 3);
    QTreeView view;
    view.setModel(&model);
    SelectFirstListItem(&view);
    EXPECT_EQ(view.selectionModel()->selectedIndexes().size(), 3);
    EXPECT_EQ(view.currentIndex(), model.index(0, 0));

    // A null view is accepted and does nothing.
    SelectFirstListItem(nullptr); // no view, no crash
}
