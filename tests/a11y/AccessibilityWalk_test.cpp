// The accessibility walk: every window of the table, shown offscreen, looked
// at through Qt's accessibility interfaces as a screen reader gets it. On
// each page of the window (each tab, each stacked page, each wizard page):
// - every control that Tab can focus has a spoken name (a dimmed one too: a
//   screen reader reads those as well);
// - Tab and Shift+Tab, pressed as the librarian presses them, reach every
//   such control, and none keeps either key;
// - every list, table and tree speaks each of its rows, and so does the
//   list of every combo box.
// One test per window, so a failure names it; each problem names the control.
// A second test makes a forgotten window visible: every window class in the
// sources is in the table or excused below.

#include "WindowTable.h"

#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "main/ZLVMainForm.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDirIterator>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWizard>

#include <gtest/gtest.h>

#include <ostream>
#include <set>

// The window's name in gtest's messages.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << text.toStdString();
}

namespace
{

// Where the focus lands when a control is focused: the end of its chain of
// focus proxies.
QWidget* FocusTarget(QWidget* w)
{
    while (w->focusProxy())
        w = w->focusProxy();
    return w;
}

// A radio button of an exclusive group that is not checked while another
// is: Tab stops on the checked one only, the arrows move between them.
bool UncheckedInCheckedGroup(const QWidget* w)
{
    const auto* radio = qobject_cast<const QAbstractButton*>(w);
    if (!radio || !radio->isCheckable() || radio->isChecked())
        return false;
    if (const QButtonGroup* group = radio->group())
        return group->exclusive() && group->checkedButton();
    if (!radio->autoExclusive())
        return false;
    for (const QAbstractButton* sibling :
         radio->parentWidget()->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (sibling->autoExclusive() && sibling->isChecked())
            return true;
    return false;
}

// The controls the librarian can reach with Tab: shown, enabled, taking the
// focus by Tab, in this window.
QList<QWidget*> TabControls(QWidget* window)
{
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (ShownIn(w, window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
            !UncheckedInCheckedGroup(w))
            controls.append(w);
    }
    return controls;
}

QString SpokenName(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface)
        return QString();
    QString name = iface->text(QAccessible::Name).trimmed();
    // A tab bar is heard through its current tab, which a screen reader
    // names when the bar gets the focus.
    if (name.isEmpty())
        if (auto* bar = qobject_cast<QTabBar*>(w); bar && bar->currentIndex() >= 0)
            if (QAccessibleInterface* tab = iface->child(bar->currentIndex()))
                name = tab->text(QAccessible::Name).trimmed();
    return name;
}

class Walk
{
public:
    explicit Walk(QWidget* window) : FWindow(window) {}

    QStringList Problems;

    // Looks at the window as it shows now, named Where in the problems.
    void Check(const QString& where)
    {
        FWhere = where;
        for (QWidget* w : FWindow->findChildren<QWidget*>())
            if (ShownIn(w, FWindow) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && SpokenName(w).isEmpty())
                problem(w, QStringLiteral("has no spoken name"));
        const QList<QWidget*> controls = TabControls(FWindow);
        checkTab(controls);
        for (QAbstractItemView* view : FWindow->findChildren<QAbstractItemView*>())
            if (ShownIn(view, FWindow) && !qobject_cast<QHeaderView*>(view))
                checkRows(view);
        for (QComboBox* combo : FWindow->findChildren<QComboBox*>())
            if (ShownIn(combo, FWindow) && combo->count() > 0)
                checkRows(combo->view());
    }

    // Every page of every tab control, stacked control and wizard, each
    // looked at with the others as they are.
    void CheckPages()
    {
        ForEachOtherPage(FWindow, [this](const QString& where) { Check(where); });
    }

private:
    void problem(const QWidget* w, const QString& what)
    {
        Problems.append(FWhere + QStringLiteral(": ") + ControlName(w) + QStringLiteral(" ") + what);
    }

    // Presses Tab from the first control round the window, then Shift+Tab
    // round it the other way, and compares the controls the focus visited
    // with those it should visit. A control may keep a few presses to move
    // inside itself (the links of a label, the parts of a date); one that
    // keeps them all (a memo taking Tab as a character) is a trap for the
    // keyboard: reported, and that round ends.
    void checkTab(const QList<QWidget*>& controls)
    {
        std::set<QWidget*> expected;
        for (QWidget* w : controls)
            expected.insert(FocusTarget(w));
        if (expected.size() < 2)
            return;
        QWidget* first = nullptr;
        for (QWidget* w = FWindow->nextInFocusChain(); w != FWindow && !first; w = w->nextInFocusChain())
            if (expected.count(FocusTarget(w)))
                first = FocusTarget(w);
        if (!first)
            first = *expected.begin();
        for (const bool forward : {true, false}) {
            const QString key = forward ? QStringLiteral("Tab") : QStringLiteral("Shift+Tab");
            first->setFocus(Qt::TabFocusReason);
            if (QApplication::focusWidget() != first) {
                problem(first, QStringLiteral("takes no focus"));
                return;
            }
            std::set<QWidget*> offOnTheWay;
            const std::set<QWidget*> reached = goRound(first, forward, controls, offOnTheWay);
            for (QWidget* w : controls)
                if (!reached.count(FocusTarget(w)) && !offOnTheWay.count(w))
                    problem(w, QStringLiteral("is never reached by ") + key);
        }
    }

    // The controls the focus visits from First until it comes back.
    std::set<QWidget*> goRound(QWidget* first, bool forward, const QList<QWidget*>& controls,
                               std::set<QWidget*>& offOnTheWay)
    {
        const QString key = forward ? QStringLiteral("Tab") : QStringLiteral("Shift+Tab");
        constexpr int PressesInsideAControl = 20;
        std::set<QWidget*> reached{first};
        int inside = 0;
        for (int moves = 0; moves <= int(controls.size());) {
            QWidget* before = QApplication::focusWidget();
            // Shift+Tab comes as Backtab from the keyboard.
            if (forward)
                QTest::keyClick(before, Qt::Key_Tab);
            else
                QTest::keyClick(before, Qt::Key_Backtab, Qt::ShiftModifier);
            QWidget* after = QApplication::focusWidget();
            if (!after) {
                problem(before, QStringLiteral("sends the focus out of the window on ") + key);
                break;
            }
            if (after == before && ++inside < PressesInsideAControl)
                continue;
            if (after == before) {
                problem(before, QStringLiteral("keeps the ") + key + QStringLiteral(" key: the focus cannot leave it"));
                break;
            }
            inside = 0;
            ++moves;
            // A control whose state follows the focus (a command enabled only
            // while its list has the focus) is judged as the key finds it.
            for (QWidget* w : controls)
                if (!w->isEnabled() || !w->isVisible())
                    offOnTheWay.insert(w);
            if (after == first)
                break;
            reached.insert(after);
        }
        return reached;
    }

    // A view speaks its rows through the accessible cells of its first
    // column (a check list through its lines, check boxes that are its
    // children); a view without rows shows nothing of it.
    void checkRows(QAbstractItemView* view)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        QAccessibleTableInterface* table = iface ? iface->tableInterface() : nullptr;
        const bool checkLines =
            !table && iface && iface->childCount() > 0 && iface->child(0)->role() == QAccessible::CheckBox;
        if (!table && !checkLines) {
            problem(view, QStringLiteral("has no accessible table"));
            return;
        }
        const int rows = table ? table->rowCount() : iface->childCount();
        if (rows == 0 && view->model() && view->model()->rowCount(view->rootIndex()) == 0) {
            problem(view, QStringLiteral("has no rows to speak (give it made-up rows)"));
            return;
        }
        for (int row = 0; row < rows; ++row) {
            QAccessibleInterface* cell = table ? table->cellAt(row, 0) : iface->child(row);
            if (!cell || cell->text(QAccessible::Name).trimmed().isEmpty())
                problem(view, QStringLiteral("row %1 speaks no text").arg(row));
        }
    }

    QWidget* FWindow;
    QString FWhere;
};

class AccessibilityWalk : public ::testing::TestWithParam<QString>
{
protected:
    void SetUp() override { InstallLanguageFile(t.context); }
    void TearDown() override { CloseWindow(window); }

    TestContext t;
    Window window;
};

TEST_P(AccessibilityWalk, EveryControlIsNamedReachedByTabAndEveryListSpeaksItsRows)
{
    window = WindowTable().at(GetParam())(t.context);
    const QString failed = ShowFilled(window);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    QWidget* w = window.widget;

    Walk walk(w);
    walk.Check(QStringLiteral("as shown"));
    walk.CheckPages();
    EXPECT_TRUE(walk.Problems.isEmpty()) << GetParam().toStdString() << ":\n"
                                         << walk.Problems.join(u'\n').toStdString();
}

// The walk itself on a window made to fail it once in each way: an edit
// without a name, an edit that sends Tab past its neighbour, a memo that
// keeps Tab, a list row without text, and a tab page with an unnamed edit.
TEST(AccessibilityWalkItself, ReportsEachKindOfProblemWithTheControlsName)
{
    QDialog window;
    window.setObjectName(QStringLiteral("Broken"));
    auto* layout = new QVBoxLayout(&window);
    auto add = [&](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        layout->addWidget(w);
        return w;
    };
    auto* named = static_cast<QLineEdit*>(add(new QLineEdit, "edtNamed"));
    named->setAccessibleName(QStringLiteral("Named"));
    add(new QLineEdit, "edtUnnamed")->setAccessibleName(QString());
    add(new QPushButton(QStringLiteral("Skipped")), "bnSkipped");
    auto* memo = static_cast<QPlainTextEdit*>(add(new QPlainTextEdit, "memTrap"));
    memo->setAccessibleName(QStringLiteral("Memo"));
    auto* list = static_cast<QListWidget*>(add(new QListWidget, "lstRows"));
    list->setAccessibleName(QStringLiteral("Rows"));
    list->addItems({QStringLiteral("First"), QString()});
    auto* tabs = static_cast<QTabWidget*>(add(new QTabWidget, "pcPages"));
    tabs->addTab(new QLabel(QStringLiteral("Front")), QStringLiteral("Front"));
    auto* back = new QLineEdit;
    back->setObjectName(QStringLiteral("edtOnBackPage"));
    tabs->addTab(back, QStringLiteral("Back"));
    // Tab in the unnamed edit jumps over the button to the memo.
    struct JumpOver : QObject {
        QWidget* target;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Tab)
                return false;
            target->setFocus(Qt::TabFocusReason);
            return true;
        }
    } jump;
    jump.target = memo;
    window.findChild<QLineEdit*>(QStringLiteral("edtUnnamed"))->installEventFilter(&jump);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    Walk walk(&window);
    walk.Check(QStringLiteral("as shown"));
    walk.CheckPages();
    const QString problems = walk.Problems.join(u'\n');
    for (const char* expected :
         {"as shown: edtUnnamed has no spoken name", "as shown: bnSkipped is never reached by Tab",
          "as shown: memTrap keeps the Tab key", "as shown: lstRows row 1 speaks no text",
          "pcPages page Back: edtOnBackPage has no spoken name"})
        EXPECT_TRUE(problems.contains(QLatin1String(expected))) << expected << " not in:\n" << problems.toStdString();
    EXPECT_FALSE(problems.contains(QLatin1String("edtNamed"))) << problems.toStdString();
    EXPECT_FALSE(problems.contains(QLatin1String("row 0"))) << problems.toStdString();
}

std::vector<QString> WindowNames()
{
    std::vector<QString> names;
    for (const auto& [name, maker] : WindowTable())
        names.push_back(name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Windows, AccessibilityWalk, ::testing::ValuesIn(WindowNames()),
                         [](const ::testing::TestParamInfo<QString>& info) {
                             // Test names take letters, digits and "_" only.
                             QString name = info.param;
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
                             return name.toStdString();
                         });

// The catalogue's rows speak their column captions in the window's language
// (the shipped language file names the trees' columns; without it a Russian
// window spoke "Size" and "Duration" in every row).
TEST(AccessibilityWalkTexts, CatalogueRowsSpeakTheCaptionsOfTheWindowsLanguage)
{
    TestContext t;
    InstallLanguageFile(t.context);
    Window window = WindowTable().at(QStringLiteral("ZLVMainForm"))(t.context);
    // The window takes its language at the start-up that its first showing
    // runs, which ends by loading the catalogue.
    bool started = false;
    static_cast<TZLVMainForm*>(window.widget.data())->OnLoadCatalogue = [&started] { started = true; };
    window.widget->show();
    ASSERT_TRUE(WaitUntil([&] { return started; }));
    window.steps.at(QStringLiteral("fill"))({});
    auto* tree = window.widget->findChild<QAbstractItemView*>(QStringLiteral("SimpleViewNew"));
    ASSERT_TRUE(tree);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tree);
    ASSERT_TRUE(iface && iface->tableInterface() && iface->tableInterface()->rowCount() > 0);
    const QString row = iface->tableInterface()->cellAt(0, 0)->text(QAccessible::Name);
    EXPECT_TRUE(row.startsWith(QString::fromUtf8("Автор: ")) && row.contains(QString::fromUtf8(", Размер: ")) &&
                row.contains(QString::fromUtf8(", Длительность: ")))
        << row.toStdString();
    CloseWindow(window);
}

// ---- the guard ----

// Classes of the sources that derive from a window class but are no window
// of their own, each with the reason.
const std::map<QString, const char*>& NoWindows()
{
    static const std::map<QString, const char*> excused = {
        {"ZlvDialog", "the base of the dialogs"},
        {"ZlvMainWindow", "the base of the main windows"},
        {"StatisticsWindow", "the base of the two statistics windows"},
        {"StatisticPage", "a page of the statistics windows"},
        {"WizardControl", "the page control inside the start-values wizard"},
        {"SplashRule", "a rule drawn on the splash screen"},
        {"SearchDateRange", "the two date pickers of a row of the search window"},
        {"TTntFrame", "the base of the frames placed in windows"},
        {"TFieldsSetup", "a frame of the settings window and the wizard"},
    };
    return excused;
}

// The classes in the headers under src/ that derive, directly or through
// another such class, from a Qt window or widget class, with their namespace
// ("order::TAboutForm") as Qt names them.
std::set<QString> WindowClassesInSources()
{
    static const QRegularExpression lineComment(QStringLiteral("//[^\n]*"));
    static const QRegularExpression token(
        QStringLiteral(R"(\bnamespace\s+(\w+)\s*\{|\bclass\s+(\w+)\s*(?:final\s*)?:\s*public\s+(\w+)|([{}]))"));
    std::map<QString, QString> baseOf;
    QDirIterator it(QStringLiteral(ZLV_SOURCE_DIR "/src"), {QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The open namespaces with the brace depth inside each.
        QList<std::pair<QString, int>> namespaces;
        int depth = 0;
        const QString text = QString::fromUtf8(file.readAll()).remove(lineComment);
        for (const QRegularExpressionMatch& m : token.globalMatch(text)) {
            if (!m.captured(1).isEmpty()) {
                namespaces.append({m.captured(1), ++depth});
            } else if (!m.captured(2).isEmpty()) {
                QStringList scope;
                for (const auto& [name, inside] : namespaces)
                    scope.append(name);
                baseOf[(scope + QStringList{m.captured(2)}).join(QStringLiteral("::"))] = m.captured(3);
            } else if (m.captured(4) == QLatin1String("{")) {
                ++depth;
            } else {
                if (!namespaces.isEmpty() && namespaces.last().second == depth)
                    namespaces.removeLast();
                --depth;
            }
        }
    }
    std::set<QString> windows{QStringLiteral("QDialog"), QStringLiteral("QMainWindow"), QStringLiteral("QWidget"),
                              QStringLiteral("QWizard"), QStringLiteral("QFrame")};
    const std::set<QString> qtBases = windows;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [name, base] : baseOf) {
            // A base is written as seen from the class's namespace.
            const QString scope = name.section(QStringLiteral("::"), 0, -2);
            const bool window = windows.count(base) || (!scope.isEmpty() && windows.count(scope + "::" + base));
            if (window && windows.insert(name).second)
                grew = true;
        }
    }
    for (const QString& base : qtBases)
        windows.erase(base);
    return windows;
}

TEST(AccessibilityWalkTable, HoldsEveryWindowOfTheSources)
{
    TestContext t;
    InstallLanguageFile(t.context);
    std::set<QString> inTable;
    for (const auto& [name, maker] : WindowTable()) {
        Window window = maker(t.context);
        ASSERT_TRUE(window.widget) << name.toStdString();
        inTable.insert(QString::fromLatin1(window.widget->metaObject()->className()));
        CloseWindow(window);
    }
    const std::set<QString> found = WindowClassesInSources();
    // The scan must see the windows it is there for, and every class it
    // excuses (a class gone from the sources leaves the list).
    ASSERT_TRUE(found.count(QStringLiteral("TZLVMainForm")) && found.count(QStringLiteral("order::TAboutForm")));
    for (const auto& [name, reason] : NoWindows())
        EXPECT_TRUE(found.count(name)) << name.toStdString() << " is excused but not in the sources";
    QStringList missing;
    for (const QString& name : found)
        if (!inTable.count(name) && !NoWindows().count(name))
            missing.append(name);
    EXPECT_TRUE(missing.isEmpty()) << "windows missing from the table of WindowTable.cpp (or add them to NoWindows "
                                      "with the reason): "
                                   << missing.join(QStringLiteral(", ")).toStdString();
}

} // namespace
