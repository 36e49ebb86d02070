// The result pop-up as the end-of-job handler and the librarian meet it:
// queued results, paging, closing, cards taken out, its place on the screen.

#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "recorder/PopupResultForm.h"
#include "shared/base/Exceptions.h"
#include "shared/ui/AccessibleControls.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

// Only the id and the drive are set; results are matched to cards by the drive, with or without a
// trailing slash.
TRecordParameters JobOn(const QString& drive)
{
    TRecordParameters job;
    job.JobID = QStringLiteral("{JOB}");
    job.Drive = drive;
    return job;
}

class PopupResultFormTest : public ::testing::Test
{
protected:
    // Members are initialized in declaration order, so media exists before the context takes it
    // and the context before the form; reordering the fields would break this.
    PopupResultFormTest() : media(std::make_shared<FakeRemovableMedia>()), test({}, media), form(test.context)
    {
        // Three cards, on disks sdb, sdc and sdd, mounted at CARD_A, CARD_B and CARD_C.
        media->Add(QStringLiteral("sdb"), QString(), QStringLiteral("/media/lib/CARD_A"));
        media->Add(QStringLiteral("sdc"), QString(), QStringLiteral("/media/lib/CARD_B"));
        media->Add(QStringLiteral("sdd"), QString(), QStringLiteral("/media/lib/CARD_C"));
    }

    // The card in this disk is taken out (the reader slot stays).
    void TakeOut(const QString& disk)
    {
        // Marks every card of that disk as absent and clears its mount path, which is how the form
        // sees a removal.
        for (RemovableCard& card : media->cards) {
            if (card.DiskName == disk) {
                card.MediumPresent = false;
                card.MountPath.clear();
            }
        }
    }

    QString Shown() const { return form.mmoMessage->toPlainText(); }

    std::shared_ptr<FakeRemovableMedia> media;
    TestContext test;
    TPopupResultForm form;
};

} // namespace

TEST_F(PopupResultFormTest, TheFirstResultIsShownAndLaterOnesQueueBehindIt)
{
    EXPECT_FALSE(form.isVisible());
    form.AddResult(QStringLiteral("Slot 1: done"), JobOn(QStringLiteral("/media/lib/CARD_A/")));
    form.AddResult(QStringLiteral("Slot 2: done"), JobOn(QStringLiteral("/media/lib/CARD_B/")));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Count(), 2);
    EXPECT_EQ(form.ItemIndex(), 0);
    EXPECT_EQ(Shown(), QStringLiteral("Slot 1: done"));
    // At the first of two results only Next is enabled; at the last only Prev is.
    EXPECT_TRUE(form.actNext->isEnabled());
    EXPECT_FALSE(form.actPrev->isEnabled());

    form.btnNext->click();
    EXPECT_EQ(Shown(), QStringLiteral("Slot 2: done"));
    EXPECT_FALSE(form.actNext->isEnabled());
    EXPECT_TRUE(form.actPrev->isEnabled());
    // A result arriving now waits; the shown one stays.
    form.AddResult(QStringLiteral("Slot 3: done"), JobOn(QStringLiteral("/media/lib/CARD_C/")));
    EXPECT_EQ(Shown(), QStringLiteral("Slot 2: done"));
    EXPECT_TRUE(form.actNext->isEnabled());
    form.btnPrev->click();
    EXPECT_EQ(Shown(), QStringLiteral("Slot 1: done"));

    // With three results the valid indexes are 0 to 2; an index out of range throws and leaves the
    // shown result as it was.
    EXPECT_THROW(form.ShowResult(3), ZelvorError);
    EXPECT_THROW(form.ShowResult(-1), ZelvorError);
    try {
        form.ShowResult(3);
    } catch (const ZelvorError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Index is out of bounds"));
    }
    EXPECT_EQ(Shown(), QStringLiteral("Slot 1: done"));
}

// After any close the form shows index 0: closing "one" at index 0 leaves "two" first, while
// closing index 1 or 2 leaves "one" first.
TEST_F(PopupResultFormTest, ClosingAResultShowsTheQueuesNewFirstAndTheLastCloseHidesTheWindow)
{
    struct Case {
        int shownBeforeClose;
        QString shownAfter;
    };
    // Closing the first of three shows the former second; closing the second
    // goes back to the first, not on to the third.
    const Case cases[] = {{0, QStringLiteral("two")}, {1, QStringLiteral("one")}, {2, QStringLiteral("one")}};
    for (const Case& k : cases) {
        // A fresh popup for each case, so the queue starts with exactly three results.
        TPopupResultForm popup(test.context);
        for (const char* text : {"one", "two", "three"})
            popup.AddResult(QString::fromLatin1(text), JobOn(QStringLiteral("/media/lib/CARD_A/")));
        popup.ShowResult(k.shownBeforeClose);
        popup.btnCloseWnd->click();
        EXPECT_EQ(popup.Count(), 2) << k.shownBeforeClose;
        EXPECT_EQ(popup.ItemIndex(), 0) << k.shownBeforeClose;
        EXPECT_EQ(popup.mmoMessage->toPlainText(), k.shownAfter) << k.shownBeforeClose;
        EXPECT_TRUE(popup.isVisible());

        // Two more closes empty the queue: the index becomes -1, the text is cleared, the window
        // hides and both arrows are disabled.
        popup.actCloseWnd->trigger();
        popup.actCloseWnd->trigger();
        EXPECT_EQ(popup.Count(), 0);
        EXPECT_EQ(popup.ItemIndex(), -1);
        EXPECT_EQ(popup.mmoMessage->toPlainText(), QString());
        EXPECT_FALSE(popup.isVisible());
        EXPECT_FALSE(popup.actNext->isEnabled());
        EXPECT_FALSE(popup.actPrev->isEnabled());
    }
}

TEST_F(PopupResultFormTest, TakingACardOutDropsItsResultsAndKeepsTheShownOneWhenItStays)
{
    form.AddResult(QStringLiteral("card A"), JobOn(QStringLiteral("/media/lib/CARD_A/")));
    form.AddResult(QStringLiteral("card B"), JobOn(QStringLiteral("/media/lib/CARD_B/")));
    form.AddResult(QStringLiteral("card C"), JobOn(QStringLiteral("/media/lib/CARD_C")));
    // Card C's result is shown at index 2.
    form.ShowResult(2);

    // Dropping card B's result moves card C's to index 1, and it stays shown.
    TakeOut(QStringLiteral("sdc")); // a card whose result is not shown
    form.DropResultsOfRemovedMedia();
    ASSERT_EQ(form.Count(), 2);
    EXPECT_EQ(Shown(), QStringLiteral("card C"));
    EXPECT_EQ(form.ItemIndex(), 1);

    // When the shown result's card goes, the form falls back to the first remaining result, card
    // A.
    TakeOut(QStringLiteral("sdd")); // the shown result's card
    form.DropResultsOfRemovedMedia();
    ASSERT_EQ(form.Count(), 1);
    EXPECT_EQ(Shown(), QStringLiteral("card A"));
    EXPECT_TRUE(form.isVisible());

    // The last card out empties the queue and hides the window.
    TakeOut(QStringLiteral("sdb"));
    form.DropResultsOfRemovedMedia();
    EXPECT_EQ(form.Count(), 0);
    EXPECT_EQ(form.ItemIndex(), -1);
    EXPECT_EQ(Shown(), QString());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(PopupResultFormTest, TheWindowNoticesARemovalByItselfAndThenDropsAResultWhoseCardWasAlreadyOut)
{
    // A 20 ms check interval, so the form's own polling notices removals within the wait below.
    form.MediaCheckIntervalMs = 20;
    // A card taken out before its result arrived: the result shows anyway.
    TakeOut(QStringLiteral("sdb"));
    form.AddResult(QStringLiteral("card A"), JobOn(QStringLiteral("/media/lib/CARD_A/")));
    form.AddResult(QStringLiteral("card B"), JobOn(QStringLiteral("/media/lib/CARD_B/")));
    form.AddResult(QStringLiteral("card C"), JobOn(QStringLiteral("/media/lib/CARD_C/")));
    EXPECT_EQ(Shown(), QStringLiteral("card A"));

    TakeOut(QStringLiteral("sdc"));
    // The first check after sdc is removed drops both card A's and card B's results, so 3 results
    // become 1.
    ASSERT_TRUE(WaitUntil([&] { return form.Count() == 1; }, 5000)) << form.Count();
    EXPECT_EQ(Shown(), QStringLiteral("card C"));

    TakeOut(QStringLiteral("sdd"));
    ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }, 5000));
    EXPECT_EQ(form.Count(), 0);
}

TEST_F(PopupResultFormTest, TheWindowSitsTwentyPixelsOffTheBottomRightOfTheAvailableArea)
{
    form.AddResult(QStringLiteral("done"), JobOn(QStringLiteral("/media/lib/CARD_A/")));
    const QRect area = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    // x + width is one past the frame's right edge, so the frame ends 20 pixels short of the
    // available area on the right and at the bottom.
    EXPECT_EQ(frame.x() + frame.width(), area.x() + area.width() - 20);
    EXPECT_EQ(frame.y() + frame.height(), area.y() + area.height() - 20);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(PopupResultFormTest, EveryControlIsNamedAndReachedByTab)
{
    form.AddResult(QStringLiteral("done"), JobOn(QStringLiteral("/media/lib/CARD_A/")));
    QStringList chain;
    QWidget* w = form.mmoMessage;
    // Walks the focus chain once around, from the message back to it, collecting only the widgets
    // that take tab focus.
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != form.mmoMessage);
    EXPECT_EQ(chain, QStringList({"mmoMessage", "btnPrev", "btnNext", "btnCloseWnd"}));
    for (QToolButton* b : {form.btnPrev, form.btnNext, form.btnCloseWnd})
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
    // The message box's own AccessibleName must be set too, not only the buttons' names.
    EXPECT_FALSE(form.mmoMessage->AccessibleName().isEmpty());
}
