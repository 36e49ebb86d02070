// The catalogue views over real storages: listing, incremental search, the
// detail list, spoken texts, focus moves, and searches made in the search
// window (typed text and date ranges reach the catalogue as values).

#include "CatalogueViewsFixture.h"

#include "common/TimeZoneGuard.h"
#include "common/WaitUntil.h"
#include "shared/base/DateTimeUtils.h"
#include "shared/options/Options.h"
#include "shared/ui/ProgramLanguage.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace
{

// Typed letters as the keyboard sends them (QTest sends Latin-1 only).
void Type(QWidget* widget, const QString& text)
{
    // Each character is sent as a press and a release with no key code and the character as its
    // text. sendEvent delivers synchronously, so every letter has been handled by the time Type
    // returns.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

QVariantMap Row(const QString& author, const QString& title, const QVariantMap& more = {})
{
    // The extra fields are copied first, so Author and Title set below replace any same-named keys
    // in them.
    QVariantMap row = more;
    row.insert("Author", author);
    row.insert("Title", title);
    return row;
}

} // namespace

TEST_F(CatalogueViewsTest, ACatalogueOfTwelveStoragesListsFullyInAuthorOrder)
{
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        const QString folder = storages.Add(QStringLiteral("S%1").arg(i + 1));
        // Each storage gets one capitalised author starting with Ё and one lower-case author
        // starting with а, so the expected order depends on the locale and not on code points or
        // case.
        for (const QString& author : {QStringLiteral("Ёлкин %1").arg(i), QStringLiteral("абрамов %1").arg(i)}) {
            TestStorages::Book(folder, Row(author, "T"));
            expected.append(author);
        }
    }
    Start();
    QSignalSpy listed(views, &CatalogueViews::CatalogueListed);
    views->LoadCatalogue();

    // Sorted with the same Russian locale the fixture gives the model, so the listing must agree
    // with this order row for row.
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        return QCollator(QLocale(QLocale::Russian, QLocale::Russia)).compare(a, b) < 0;
    });
    EXPECT_EQ(Authors(views->CatalogueModel()), expected);
    QSet<QString> bases;
    for (int r = 0; r < views->CatalogueModel()->Count(); ++r) {
        const TBookNode& n = views->CatalogueModel()->NodeAt(r);
        bases.insert(n.Base);
        // Each node's alias must be the one belonging to the storage found through its path.
        EXPECT_EQ(StorageAliasByPath(storages.List, n.BasePath), n.Base);
    }
    // Twelve distinct aliases show that every storage was listed.
    EXPECT_EQ(bases.size(), 12);
    EXPECT_GE(listed.count(), 1);
    EXPECT_EQ(panes.SimpleViewNew->currentIndex().row(), 0);
    // After listing, the first row is current and the tree shows its sort indicator on the author
    // column.
    EXPECT_EQ(panes.SimpleViewNew->header()->sortIndicatorSection(), int(ColAuthor));
}

TEST_F(CatalogueViewsTest, TypingFindsTheAuthorAndShowsItsDetailsOnceTypingStops)
{
    const QString folder = storages.Add("Aye");
    for (const QString author : {"Шолохов", "Каверин", "Кобо", "Королёв", "кочетов"})
        TestStorages::Book(folder, Row(author, "Книга", {{"Annotation", "О книге " + author}}));
    Start();
    views->LoadCatalogue();
    window->show();
    panes.SimpleViewNew->setFocus();
    QSignalSpy details(views, &CatalogueViews::DetailsShown);
    std::vector<QString> stops;
    // Records the current author each time the views stop the preview, so the test can count
    // exactly one stop per typing pause.
    views->SetStopPreview([&] { stops.push_back(panes.SimpleViewNew->currentIndex().data().toString()); });

    // In the collated order Каверин, Кобо, Королёв, кочетов, Шолохов, the first author starting
    // with "ко" is Кобо. The selection moves at once, while details wait for the search delay.
    Type(panes.SimpleViewNew, "ко");
    EXPECT_EQ(panes.SimpleViewNew->currentIndex().data().toString(), "Кобо");
    EXPECT_EQ(details.count(), 0) << "no details while typing";
    // wait runs the event loop for up to 5000 ms, long enough for the 100 ms delay to run out and
    // the details to be shown.
    ASSERT_TRUE(details.wait(5000));
    EXPECT_EQ(details.count(), 1);
    EXPECT_EQ(panes.AnnotationWindow->toPlainText(), "О книге Кобо");
    EXPECT_EQ(stops.size(), 1u);

    // Typed after the pause, these letters start a new search instead of extending "ко". Matching
    // ignores case, so "КОЧ" finds "кочетов".
    Type(panes.SimpleViewNew, "КОЧ");
    EXPECT_EQ(panes.SimpleViewNew->currentIndex().data().toString(), "кочетов");
    ASSERT_TRUE(details.wait(5000));
    EXPECT_EQ(details.count(), 2);
    EXPECT_EQ(panes.AnnotationWindow->toPlainText(), "О книге кочетов");
}

TEST_F(CatalogueViewsTest, TheDetailListFollowsTheColumnChoicesAndSkipsEmptyValues)
{
    const QString folder = storages.Add("Aye");
    TestStorages::Book(
        folder, Row("Толстой", "Война и мир",
                    {{"Total_size_KB", 1536}, {"Total_length_SEC", 3725}, {"Publisher", ""}, {"Annotation", "Роман"}}));
    Start();
    // The choice order sets the row order. Author is switched off and Publisher is empty, giving
    // four rows: 3725 s shows as 1:02:05 and 1536 KB as 1.5.
    ctx.context.Settings().SetColumnChoice(ColumnChoiceKind::BookColumns, {{"Title", true},
                                                                           {"Total_length_SEC", true},
                                                                           {"Publisher", true},
                                                                           {"Author", false},
                                                                           {"LibNameFieldName", true},
                                                                           {"Total_size_KB", true}});
    // Renamed before loading, so the detail row takes "Duration" as its caption.
    views->CatalogueModel()->setHeaderData(ColDuration, Qt::Horizontal, "Duration");
    views->LoadCatalogue();
    EXPECT_EQ(DetailRows(), QStringList({"Title=Война и мир", "Duration=1:02:05", "Storage=Aye", "Size=1.5"}));
    EXPECT_EQ(panes.AnnotationWindow->toPlainText(), "Роман");

    // A filter that matches nothing must clear both the detail list and the annotation.
    views->RunCatalogueSearch(CatalogueSearchRequest::Rows(CatalogueFilter().Contains("Title", "нет такой")));
    EXPECT_TRUE(DetailRows().isEmpty());
    EXPECT_TRUE(panes.AnnotationWindow->toPlainText().isEmpty());
}

TEST_F(CatalogueViewsTest, TheDetailListShowsADateAsTheTreeDoes)
{
    // A date field is shown as a date and local time, not as its stored day
    // number, and the same as the tree's column.
    const TimeZoneGuard zone("Europe/Berlin");
    const QString folder = storages.Add("Aye");
    TestStorages::Book(folder,
                       Row("Толстой", "Война и мир", {{"AddDate", EncodeDate(2024, 7, 1) + EncodeTime(14, 5, 9, 0)}}));
    Start();
    ctx.context.Settings().SetColumnChoice(ColumnChoiceKind::BookColumns, {{"Title", true}, {"AddDate", true}});
    views->LoadCatalogue();
    const QString shown = views->CatalogueModel()->data(views->CatalogueModel()->index(0, ColAddDate)).toString();
    // Only minutes and seconds are checked, because the date layout and the hour's form follow the
    // system locale.
    EXPECT_TRUE(shown.contains(":05:09")) << shown.toStdString();
    const QStringList rows = DetailRows();
    ASSERT_EQ(rows.size(), 2) << rows.join('|').toStdString();
    // The second detail row must end with exactly the tree's text for the same cell.
    EXPECT_TRUE(rows[1].endsWith('=' + shown)) << rows[1].toStdString();
}

TEST_F(CatalogueViewsTest, RowsAndPanesSpeakTheirTexts)
{
    const QString folder = storages.Add("Aye");
    TestStorages::Book(folder, Row("Толстой", "Война и мир", {{"Total_size_KB", 1536}, {"Total_length_SEC", 3725}}));
    TestStorages::Book(folder, Row("Чехов", "Дама", {{"Total_size_KB", 1024}, {"Total_length_SEC", 60}}));
    Start();
    // Although the header reads "Size (MB)", the spoken text is expected to say "Size:" followed
    // by the megabytes word.
    views->CatalogueModel()->setHeaderData(ColSize, Qt::Horizontal, "Size (MB)");
    views->LoadCatalogue();

    const QModelIndex first = views->CatalogueModel()->index(0, 0);
    // The size with the decimal separator of the language shown.
    ApplyProgramLanguage(QStringLiteral("Русский"));
    // Russian uses a comma as its decimal separator, so 1536 KB is spoken as "1,50".
    EXPECT_TRUE(first.data(Qt::AccessibleTextRole).toString().contains("Size: 1,50 megabytes, "));
    ApplyProgramLanguage(QStringLiteral("English"));
    // Each value after its caption; the other cells say only what they show.
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(),
              "Author: Толстой, Title: Война и мир, Base: Aye, Size: 1.50 megabytes, Duration: 1 hour,2 minutes,5 "
              "seconds");
    // Only column 0 carries the row's spoken text; each other column returns an invalid value.
    for (int column = 1; column < BookColumnCount; ++column)
        EXPECT_FALSE(first.siblingAtColumn(column).data(Qt::AccessibleTextRole).isValid()) << column;
    QString text;
    views->DetailedViewGetListItemTextToSpeak(panes.SimpleViewNew, text);
    EXPECT_EQ(text, first.data(Qt::AccessibleTextRole).toString()) << "the selected book";
    panes.SimpleViewNew->selectionModel()->clearSelection();
    views->DetailedViewGetListItemTextToSpeak(panes.SimpleViewNew, text);
    // With no selection, the item text is expected to be just ",".
    EXPECT_EQ(text, ",");

    auto listText = [&](QObject* sender) {
        QString spoken = "unchanged";
        views->DetailedViewGetListTextToSpeak(sender, spoken);
        return spoken;
    };
    EXPECT_EQ(listText(panes.SimpleViewNew), "Catalogue, 2 books");
    for (int r = 0; r < 2; ++r)
        views->BucketModel()->AppendNode(views->CatalogueModel()->NodeAt(r));
    // The size is told in megabytes, as the text names them (2560 KB).
    EXPECT_EQ(listText(panes.SimpleViewBucketNew),
              "Bucket, 2 books, size 2" + QLocale().decimalPoint() + "50, duration 1 hour,3 minutes,5 seconds");
    EXPECT_EQ(listText(panes.DetailedView), "Book details");
    EXPECT_EQ(listText(panes.AnnotationWindow), "Annotation");
    // A sender that is none of the four panes leaves the text untouched.
    EXPECT_EQ(listText(window.get()), "unchanged");

    panes.DetailedView->setCurrentIndex(panes.DetailedView->model()->index(0, 0));
    text.clear();
    views->DetailedViewGetListItemTextToSpeak(panes.DetailedView, text);
    // A detail row is spoken as "caption: value", which is the fixture's "caption=value" form with
    // '=' replaced.
    EXPECT_EQ(text, DetailRows().value(0).replace('=', ": "));
}

TEST_F(CatalogueViewsTest, FocusActionsMoveBetweenThePanes)
{
    const QString folder = storages.Add("Aye");
    TestStorages::Book(folder, Row("Толстой", "Война и мир"));
    Start();
    views->LoadCatalogue();
    // Shown so that the actions can actually move keyboard focus.
    window->show();
    // Each case gives an action, its expected shortcut, the widget that should get focus, and
    // whether a selected book should then be reported.
    struct Case {
        QAction* action;
        QKeySequence keys;
        QWidget* target;
        bool node;
    } cases[] = {
        {views->ActionMoveToDetailedView, QKeySequence("Ctrl+G"), panes.DetailedView, false},
        {views->ActionMoveToAnnotation, QKeySequence("Ctrl+H"), panes.AnnotationWindow, false},
        {views->ActionMoveToSimpleView, QKeySequence("Ctrl+I"), panes.SimpleViewNew, true},
        {views->ActionMoveToSimpleViewBucket, QKeySequence("Ctrl+J"), panes.SimpleViewBucketNew, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.action->shortcut(), c.keys);
        c.action->trigger();
        EXPECT_EQ(window->focusWidget(), c.target) << c.target->objectName().toStdString();
        const TBookNode* node = views->ActiveTreeSelectedNode();
        EXPECT_EQ(node != nullptr, c.node) << c.target->objectName().toStdString();
        if (node) {
            EXPECT_EQ(node->Author, "Толстой");
        }
    }
}

// What the librarian types is a value: a quote is a character of it, and a
// text that reads like SQL finds what holds that text.
TEST_F(CatalogueViewsTest, TypedSearchTextIsAValueNeverSql)
{
    const QString folder = storages.Add("Aye");
    TestStorages::Book(folder, Row("А", "Сказка \"о рыбаке\""));
    TestStorages::Book(folder, Row("Б", "Сказки"));
    // A title that itself reads like an SQL condition, so a match on it proves the typed text is
    // compared as literal characters.
    TestStorages::Book(folder, Row("В", "x\" OR \"1\"=\"1"));
    Start();
    TSearchForm* form = views->SearchForm();
    form->RefreshStorages();
    form->ResetConditions();
    form->RowCombo(1)->setCurrentIndex(form->RowCombo(1)->findText("Title"));
    auto search = [&](const QString& typed) {
        // For a text field, the row's value widget is a QLineEdit.
        static_cast<QLineEdit*>(form->RowValue(1))->setText(typed);
        views->RunCatalogueSearch(CatalogueSearchRequest::Rows(form->BuildFilter()));
        return Authors(views->CatalogueModel());
    };
    EXPECT_EQ(search("\"о рыбаке\""), QStringList({"А"}));
    EXPECT_EQ(search("\" OR \"1\"=\"1"), QStringList({"В"}));
    // Nothing holds this text, so the result must be empty rather than every book.
    EXPECT_EQ(search("\") OR (1=1"), QStringList());
    // Matching ignores case and finds parts of titles, so "СКАЗК" finds both "Сказка…" and
    // "Сказки".
    EXPECT_EQ(search("СКАЗК"), QStringList({"А", "Б"}));
}

// A date range holds its last day up to, not including, the next midnight.
TEST_F(CatalogueViewsTest, ADateRangeEndsBeforeTheNextMidnight)
{
    const QString folder = storages.Add("Aye");
    const QDate from(2024, 5, 1);
    const QDate to(2024, 5, 3);
    // One second as a fraction of a day, since stored dates count in days.
    const double second = 1.0 / 86400;
    // Four books sit on the borders: one second before the first day, its first moment, the last
    // second of the last day, and the next midnight.
    TestStorages::Book(folder, Row("before", "", {{"AddDate", DateOf(from) - second}}));
    TestStorages::Book(folder, Row("first moment", "", {{"AddDate", DateOf(from)}}));
    TestStorages::Book(folder, Row("last second", "", {{"AddDate", DateOf(to) + 1 - second}}));
    TestStorages::Book(folder, Row("next midnight", "", {{"AddDate", DateOf(to) + 1}}));
    Start();
    TSearchForm* form = views->SearchForm();
    form->RefreshStorages();
    form->ResetConditions();
    form->RowCombo(1)->setCurrentIndex(form->RowCombo(1)->findText("AddDate"));
    // A date field gets a SearchDateRange as its value widget; qobject_cast gives null for any
    // other widget.
    auto* range = qobject_cast<SearchDateRange*>(form->RowValue(1));
    ASSERT_NE(range, nullptr);
    range->From->setDate(from);
    range->To->setDate(to);
    views->RunCatalogueSearch(CatalogueSearchRequest::Rows(form->BuildFilter()));
    QStringList found = Authors(views->CatalogueModel());
    // Sorted because this test checks which books are found, not the order they are listed in.
    found.sort();
    EXPECT_EQ(found, QStringList({"first moment", "last second"}));
}

TEST_F(CatalogueViewsTest, DuplicateListsAndTheBaseColumn)
{
    const QString a = storages.Add("Aye");
    const QString b = storages.Add("Bee");
    TestStorages::Book(a, Row("Толстой", "Война и мир", {{"GUID", "{11111111-1111-1111-1111-111111111111}"}}));
    // The same author and title as in Aye, differing only in case, stored in another storage and
    // with a different GUID.
    TestStorages::Book(b, Row("ТОЛСТОЙ", "война и мир", {{"GUID", "{22222222-2222-2222-2222-222222222222}"}}));
    TestStorages::Book(b, Row("Чехов", "Дама"));
    Start();
    views->RunCatalogueSearch(
        CatalogueSearchRequest::Duplicates(CatalogueSearchRequest::Kind::DuplicatesByAuthorTitle));
    // The two Толстой books pair up despite the case difference, and Чехов has no partner, giving
    // 2.
    EXPECT_EQ(views->CatalogueModel()->Count(), 2);
    views->RunCatalogueSearch(CatalogueSearchRequest::Duplicates(CatalogueSearchRequest::Kind::DuplicatesByGUID));
    // No GUID occurs twice, so nothing is listed.
    EXPECT_EQ(views->CatalogueModel()->Count(), 0);

    views->ShowBaseColumn(false);
    EXPECT_TRUE(panes.SimpleViewNew->isColumnHidden(ColBase));
    EXPECT_TRUE(panes.SimpleViewBucketNew->isColumnHidden(ColBase));
    views->ShowBaseColumn(true);
    EXPECT_FALSE(panes.SimpleViewNew->isColumnHidden(ColBase));
}

// The search action end to end: the window's conditions list their books
// on "Search"; "Cancel" leaves the list as it was.
TEST_F(CatalogueViewsTest, TheSearchActionListsWhatTheWindowAsksFor)
{
    const QString folder = storages.Add("Aye");
    TestStorages::Book(folder, Row("А", "Сказка о рыбаке"));
    TestStorages::Book(folder, Row("Б", "Повесть"));
    Start();
    views->LoadCatalogue();
    TSearchForm* form = views->SearchForm();
    form->ResetConditions();
    form->RowCombo(1)->setCurrentIndex(form->RowCombo(1)->findText("Title"));
    static_cast<QLineEdit*>(form->RowValue(1))->setText("сказка");

    // The click is queued with a zero-delay timer, so it fires only once SearchNodeClick is
    // running and the event loop turns.
    QTimer::singleShot(0, form->bnCancel, &QPushButton::click);
    views->SearchNodeClick();
    // Cancel leaves both books listed, as LoadCatalogue had them.
    EXPECT_EQ(Authors(views->CatalogueModel()), QStringList({"А", "Б"}));

    QTimer::singleShot(0, form->bnSearch, &QPushButton::click);
    views->SearchNodeClick();
    // Lower-case "сказка" still finds "Сказка о рыбаке".
    EXPECT_EQ(Authors(views->CatalogueModel()), QStringList({"А"}));
}

// A book whose storage went away since the listing: choosing it reports the
// error, and the details stay empty.
TEST_F(CatalogueViewsTest, ABookThatCannotBeReadReportsItsErrorAndShowsNoDetails)
{
    const QString aye = storages.Add("Aye");
    const QString bee = storages.Add("Bee");
    TestStorages::Book(aye, Row("А", "Первая", {{"Annotation", "О первой"}}));
    TestStorages::Book(bee, Row("Б", "Вторая", {{"Annotation", "О второй"}}));
    Start();
    views->LoadCatalogue();
    ASSERT_EQ(panes.AnnotationWindow->toPlainText(), "О первой");
    // Cleared so that the count below covers only the messages caused by the step that follows.
    ctx.fake->shown.clear();

    ASSERT_TRUE(QFile::remove(bee + BooksDatabaseFileName));
    // Row 1 is Б, the book from Bee, since А sorts first.
    panes.SimpleViewNew->setCurrentIndex(views->CatalogueModel()->index(1, 0));
    EXPECT_TRUE(DetailRows().isEmpty());
    EXPECT_TRUE(panes.AnnotationWindow->toPlainText().isEmpty());
    ASSERT_EQ(ctx.fake->shown.size(), 1u);
    // Exactly one message is expected, and it must be an error.
    EXPECT_EQ(ctx.fake->shown[0].type, TMsgDlgType::mtError);
}

TEST_F(CatalogueViewsTest, ADoubleClickRunsTheEditActionWhenItIsEnabled)
{
    TestStorages::Book(storages.Add("Aye"), Row("А", "Первая"));
    Start();
    views->LoadCatalogue();
    QAction edit;
    views->SetEditAction(&edit);
    QSignalSpy runs(&edit, &QAction::triggered);
    const QModelIndex book = views->CatalogueModel()->index(0, 0);
    // While the action is enabled, each of the two trees' double-clicks triggers it once; while it
    // is disabled, neither does, so the total is 2.
    for (bool enabled : {true, false}) {
        edit.setEnabled(enabled);
        Q_EMIT panes.SimpleViewNew->doubleClicked(book);
        Q_EMIT panes.SimpleViewBucketNew->doubleClicked(book);
    }
    EXPECT_EQ(runs.count(), 2);
}
