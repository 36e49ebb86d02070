// Return in every dialog of the table: the button a dialog presses for Return
// on a control that is no push button is the default it was built with (a
// wizard's Next or Finish), whatever push buttons had the focus before; a
// dialog built without one presses none. Shown offscreen, one test per window.

#include "WindowTable.h"

#include "common/TestContext.h"

#include <QDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QWizard>

#include <gtest/gtest.h>

#include <set>

namespace
{

// The push buttons of Window that are its default now; once it is shown,
// those that Return can press (a hidden one it cannot).
std::set<QPushButton*> defaults(QWidget* window)
{
    std::set<QPushButton*> found;
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->isDefault() && b->window() == window && (!window->isVisible() || ShownIn(b, window)))
            found.insert(b);
    return found;
}

// The buttons a wizard makes its default page by page.
bool wizardDefault(QPushButton* button)
{
    const QWizard* wizard = button->window()->findChild<QWizard*>();
    return wizard &&
           (button == wizard->button(QWizard::NextButton) || button == wizard->button(QWizard::FinishButton) ||
            button == wizard->button(QWizard::CommitButton));
}

QString names(const std::set<QPushButton*>& buttons)
{
    QStringList list;
    for (const QPushButton* b : buttons)
        list.append(ControlName(b));
    return list.join(QStringLiteral(", "));
}

class DialogDefaults : public ::testing::TestWithParam<QString>
{
protected:
    void SetUp() override { InstallLanguageFile(t.context); }
    void TearDown() override { CloseWindow(window); }

    TestContext t;
    Window window;
};

TEST_P(DialogDefaults, TheFocusOnOtherButtonsLeavesTheDefaultTheDialogWasBuiltWith)
{
    window = WindowTable().at(GetParam())(t.context);
    QWidget* w = window.widget;
    if (!qobject_cast<QDialog*>(w))
        GTEST_SKIP() << "not a dialog";
    std::set<QPushButton*> built = defaults(w);
    std::erase_if(built, wizardDefault);
    const QString failed = ShowFilled(window);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();

    QWidget* other = nullptr;
    QList<QPushButton*> buttons;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (!ShownIn(c, w) || !c->isEnabled() || !(c->focusPolicy() & Qt::TabFocus) || c->focusProxy())
            continue;
        if (auto* b = qobject_cast<QPushButton*>(c))
            buttons.append(b);
        else if (!other)
            other = c;
    }
    if (!other)
        GTEST_SKIP() << "no control but push buttons";
    QStringList problems;
    for (QPushButton* b : buttons) {
        b->setFocus(Qt::TabFocusReason);
        other->setFocus(Qt::TabFocusReason);
        std::set<QPushButton*> now = defaults(w);
        std::erase_if(now, [&built](QPushButton* d) { return built.count(d) || wizardDefault(d); });
        if (!now.empty())
            problems.append(
                QStringLiteral("after %1: %2 (built with: %3)").arg(ControlName(b), names(now), names(built)));
    }
    EXPECT_TRUE(problems.isEmpty()) << GetParam().toStdString() << ", Return on " << ControlName(other).toStdString()
                                    << " presses:\n"
                                    << problems.join(u'\n').toStdString();
}

// The dialogs are found among all windows of the table.
std::vector<QString> tableWindows()
{
    std::vector<QString> names;
    for (const auto& entry : WindowTable())
        names.push_back(entry.first);
    return names;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Windows, DialogDefaults, ::testing::ValuesIn(tableWindows()),
                         [](const ::testing::TestParamInfo<QString>& info) {
                             QString name = info.param;
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
                             return name.toStdString();
                         });
