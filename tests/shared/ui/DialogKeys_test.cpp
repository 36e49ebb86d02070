// Return in a dialog presses the button the dialog was built with as its
// default (or the focused push button), never the one that last had the focus.

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWizard>

#include <gtest/gtest.h>

namespace
{

void focus(QWidget* widget)
{
    widget->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([widget] { return widget->hasFocus(); }));
}

void showActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

} // namespace

TEST(DialogReturnKey, PressesTheDefaultFromACheckBoxAfterAnotherButtonHadTheFocus)
{
    // With and without a default of the dialog's own: a button that had the
    // focus is never pressed by Return from elsewhere.
    for (const bool withDefault : {true, false}) {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* browse = new QPushButton(QStringLiteral("Browse..."), &dialog);
        auto* box = new QCheckBox(QStringLiteral("Without a reader"), &dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        layout->addWidget(browse);
        layout->addWidget(box);
        layout->addWidget(ok);
        ok->setDefault(withDefault);
        QSignalSpy browsed(browse, &QPushButton::clicked);
        QSignalSpy accepted(ok, &QPushButton::clicked);
        showActive(&dialog);

        focus(browse);
        focus(box);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(browsed.count(), 0) << "with a default: " << withDefault;
        EXPECT_EQ(accepted.count(), withDefault ? 1 : 0) << "with a default: " << withDefault;

        // Return on a focused push button presses it.
        focus(browse);
        QTest::keyClick(browse, Qt::Key_Return);
        EXPECT_EQ(browsed.count(), 1) << "with a default: " << withDefault;
        EXPECT_EQ(accepted.count(), withDefault ? 1 : 0) << "with a default: " << withDefault;
    }
}

TEST(DialogReturnKey, ReturnOnAWizardPageInsideAFormGoesToTheNextPageThenFinishes)
{
    QDialog form;
    auto* wizard = new QWizard(&form);
    // Inside the form, as the start-values wizard is (a dialog makes itself
    // a window until told otherwise).
    wizard->setWindowFlags(Qt::Widget);
    wizard->setWizardStyle(QWizard::ClassicStyle);
    auto* first = new QWizardPage(wizard);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), first);
    auto* box = new QCheckBox(QStringLiteral("Without a reader"), first);
    auto* pageLayout = new QVBoxLayout(first);
    pageLayout->addWidget(browse);
    pageLayout->addWidget(box);
    auto* last = new QWizardPage(wizard);
    auto* lastBox = new QCheckBox(QStringLiteral("Forbid deleting"), last);
    (new QVBoxLayout(last))->addWidget(lastBox);
    wizard->addPage(first);
    wizard->addPage(last);
    (new QVBoxLayout(&form))->addWidget(wizard);
    wizard->show();
    QSignalSpy browsed(browse, &QPushButton::clicked);
    QSignalSpy finished(wizard, &QWizard::accepted);
    showActive(&form);

    // The back button and a button of the page have had the focus.
    focus(browse);
    focus(box);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(wizard->currentPage(), last);
    focus(wizard->button(QWizard::BackButton));
    focus(lastBox);
    QTest::keyClick(lastBox, Qt::Key_Return);
    EXPECT_EQ(wizard->currentPage(), last);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(browsed.count(), 0);
}
