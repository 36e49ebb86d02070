// The download window against a local HTTP server: the other windows are
// disabled while it is up and given back afterwards, Cancel ends the
// transfer with the designed text, and the bar follows the bytes.

#include "cards/ui/HttpDownloadForm.h"
#include "common/HttpTestServer.h"
#include "shared/base/Exceptions.h"
#include "shared/net/HttpDownload.h"
#include "shared/ui/AccessibleControls.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Members are built in declaration order and destroyed in reverse, so the form is destroyed before
// the window and the server it used. Each test gets a fresh server, folder and form.
class HttpDownloadFormTest : public ::testing::Test
{
protected:
    // Makes other the active window first, so each test can see it disabled during a download and
    // active again afterwards.
    void SetUp() override
    {
        ASSERT_TRUE(server.Running());
        other.setObjectName(QStringLiteral("OtherWindow"));
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    }
    QString target() const { return folder.filePath(QStringLiteral("firmware.zip")); }

    HttpTestServer server;
    QTemporaryDir folder;
    QWidget other;
    THttpDownloadForm form;
};

} // namespace

TEST_F(HttpDownloadFormTest, OtherWindowsWaitWhileTheFileArrives)
{
    // Both values start where a signal would change them, so the expectations also fail if
    // ProgressShown never fires. The flag stays true only if other was enabled at every signal.
    bool otherEnabledMeanwhile = true;
    int lastPercent = -1;
    QObject::connect(&form, &THttpDownloadForm::ProgressShown, [&] {
        otherEnabledMeanwhile = otherEnabledMeanwhile && other.isEnabled();
        lastPercent = form.DownloadProgressBar->value();
    });
    form.DownloadFile(QStringLiteral("Firmware update"), server.Url(QStringLiteral("/file")), target());

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Firmware update"));
    EXPECT_FALSE(otherEnabledMeanwhile);
    EXPECT_EQ(lastPercent, 100);
    // After the call, the label shows the final text with received bytes equal to the total.
    EXPECT_EQ(form.StatusLabel->text(), DownloadProgressText(server.Url(QStringLiteral("/file")),
                                                             HttpTestServer::FileSize, HttpTestServer::FileSize));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(other.isEnabled());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
    QFile file(target());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), HttpTestServer::Body(HttpTestServer::FileSize));
}

TEST_F(HttpDownloadFormTest, CancelEndsTheDownloadAndKeepsTheOlderFile)
{
    {
        QFile file(target());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("older firmware");
    }
    // The librarian presses Cancel once bytes are coming in.
    QObject::connect(&form, &THttpDownloadForm::ProgressShown, [&](qint64 received) {
        // Skips any signal with zero bytes, so Cancel is pressed while the body is arriving.
        if (received > 0)
            form.CancelButton->click();
    });
    QString error;
    try {
        form.DownloadFile(QStringLiteral("Firmware update"), server.Url(QStringLiteral("/slow")), target());
    } catch (const std::exception& e) {
        error = ExceptionText(e);
    }
    // The cancel surfaces as an exception whose text is DownloadCancelledText, and the earlier
    // file content survives it.
    EXPECT_EQ(error, DownloadCancelledText);
    EXPECT_TRUE(other.isEnabled());
    QFile file(target());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "older firmware");
}

TEST_F(HttpDownloadFormTest, AWindowDisabledBeforeStaysDisabled)
{
    QWidget disabled;
    disabled.setEnabled(false);
    disabled.show();
    // A failed request raises EExtraInfoException. The window that was disabled beforehand must
    // stay disabled when windows are given back, and no target file is left behind.
    EXPECT_THROW(form.DownloadFile(QStringLiteral("Firmware update"), server.Url(QStringLiteral("/missing")), target()),
                 EExtraInfoException);
    EXPECT_FALSE(disabled.isEnabled());
    EXPECT_TRUE(other.isEnabled());
    EXPECT_FALSE(QFile::exists(target()));
}
