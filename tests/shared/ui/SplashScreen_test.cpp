// The splash window's lines and status line.

#include "common/WaitUntil.h"
#include "shared/ui/SplashScreen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

namespace
{
QPixmap picture(int w, int h)
{
    QPixmap p(w, h);
    p.fill(Qt::red);
    return p;
}
int bottomOf(const QWidget* w)
{
    return w->y() + w->height();
}
} // namespace

TEST(Splash, ManyLinesMoveTheLowerRuleAndStatusDownAndGrowTheWindow)
{
    CreateSplashScreen();
    TSplashScreen* s = SplashScreen();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size(), QSize(520, 479));
    const int ruleTop = s->LineBottom->y();

    SplashSetStatus("Localize", picture(16, 16));
    EXPECT_EQ(s->lbStatus->text(), QString("Localize"));
    for (int i = 0; i < 20; ++i)
        SplashAddLine(QString("Line %1").arg(i), picture(16, 16));
    ASSERT_EQ(s->Lines().size(), 20);

    // Lines stack downwards without overlapping, texts in one column.
    for (int i = 1; i < s->Lines().size(); ++i) {
        EXPECT_GE(s->Lines()[i].Image->y(), bottomOf(s->Lines()[i - 1].Image) + 5);
        EXPECT_EQ(s->Lines()[i].Label->x(), s->Lines()[0].Label->x());
    }
    const int lastBottom = bottomOf(s->Lines().last().Image);
    EXPECT_GT(s->LineBottom->y(), ruleTop);
    EXPECT_GE(s->LineBottom->y(), lastBottom + 5);
    EXPECT_GE(s->StatusImage->y(), bottomOf(s->LineBottom));
    EXPECT_GE(s->height(), bottomOf(s->StatusImage) + 5);
    EXPECT_GT(s->height(), 479);

    // The status line stays below the rule after it is replaced.
    SplashSetStatus("Create main form", picture(16, 16));
    EXPECT_EQ(s->StatusImage->y(), bottomOf(s->LineBottom) + 5);
    EXPECT_EQ(s->lbStatus->x(), s->StatusImage->x() + s->StatusImage->width() + 5);

    ReleaseSplashScreen();
    EXPECT_EQ(SplashScreen(), nullptr);
    // Reports after the release do nothing.
    SplashAddLine("late", picture(16, 16));
    SplashSetStatus("late", QPixmap());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Splash, TallPicturesCentreTheTextLowOnesStretchToIt)
{
    CreateSplashScreen();
    TSplashScreen* s = SplashScreen();
    SplashAddLine("tall", picture(30, 60));
    const auto tall = s->Lines().last();
    EXPECT_EQ(tall.Image->height(), 60);
    const int labelCentre = tall.Label->y() + tall.Label->height() / 2;
    EXPECT_NEAR(labelCentre, tall.Image->y() + 30, 1);

    SplashAddLine("low", picture(8, 2));
    const auto low = s->Lines().last();
    EXPECT_EQ(low.Image->height(), low.Label->height());
    EXPECT_EQ(low.Image->y(), low.Label->y());
    // The widest picture sets the text column.
    EXPECT_EQ(low.Label->x(), low.Image->x() + 30 + 5);

    // A report from a worker thread reaches the window through the event loop.
    QThread* worker = QThread::create([] { SplashSetStatus("from a thread", QPixmap()); });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_TRUE(WaitUntil([&] { return s->lbStatus->text() == "from a thread"; }, 5000));
    ReleaseSplashScreen();
}
