// Test main shared by every test program: each test gets its own empty HOME
// and XDG folders (no test touches the real user's files, and none sees what
// a test before it left there) and an offscreen QApplication.

#include "shared/ui/DialogKeys.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{

// HOME and the XDG folders below Root; the runtime folder is made, private.
void UseHome(const QString& root)
{
    const QByteArray home = root.toUtf8();
    const QByteArray runtime = home + "/run";
    QDir().mkpath(QString::fromUtf8(runtime));
    QFile::setPermissions(QString::fromUtf8(runtime), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
}

// A test run with others in one process starts in a home as empty as the one
// it has when CTest runs it alone: settings, queues and logs that a test
// before it wrote never decide its outcome.
class HomePerTest : public ::testing::EmptyTestEventListener
{
public:
    explicit HomePerTest(QString root) : FRoot(std::move(root)) {}

    void OnTestStart(const ::testing::TestInfo&) override
    {
        FHome = std::make_unique<QTemporaryDir>(FRoot + QStringLiteral("/test-XXXXXX"));
        // Without a folder of its own the test runs in the process's home.
        if (FHome->isValid())
            UseHome(FHome->path());
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        UseHome(FRoot);
        FHome.reset();
    }

private:
    QString FRoot;
    std::unique_ptr<QTemporaryDir> FHome;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/zlv-test-XXXXXX"));
    UseHome(home.path());
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QApplication app(argc, argv);
    // Return in dialogs as the programs have it.
    InstallDialogReturnKey(app);
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HomePerTest(home.path()));
    return RUN_ALL_TESTS();
}
