// The about boxes' system figures, from the texts the kernel prints.

#include "shared/base/SystemInfo.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <sys/utsname.h>

TEST(SystemInfo, MemAvailableIsReadInKB)
{
    const struct {
        const char* meminfo;
        std::optional<quint64> expected;
    } cases[] = {
        {"MemTotal:       16318540 kB\nMemFree:         1203456 kB\nMemAvailable:    2097152 kB\n", 2097152},
        // Only the exact field counts, wherever it stands.
        {"MemAvailable:         0 kB\n", 0},
        {"MemFree: 5 kB\nMemAvailableX: 7 kB\n", std::nullopt},
        {"MemTotal: 5 kB\n", std::nullopt},
        {"MemAvailable: lots\n", std::nullopt},
        {"MemAvailable: 2048 MB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemAvailableKB(c.meminfo), c.expected) << c.meminfo;
    // This machine has the field (kernels since 3.14).
    EXPECT_TRUE(ReadMemAvailableKB().has_value());
}

TEST(SystemInfo, TheSystemLineNamesTheSystemAndItsKernelReleaseAsAPersonReadsThem)
{
    const struct {
        const char *name, *release, *expected;
    } cases[] = {
        {"Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm) (Build 6.1.0-18-amd64)"},
        // No distribution's name: the kernel's is not said twice.
        {"Linux 6.1.0-18-amd64", "6.1.0-18-amd64", "Linux 6.1.0-18-amd64"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OperatingSystemText(c.name, c.release), c.expected) << c.name;
    // This machine: its name and release, without the kernel's own build
    // text ("#1 SMP PREEMPT_DYNAMIC ...").
    const QString line = ReadOperatingSystemText();
    EXPECT_TRUE(line.startsWith(QSysInfo::prettyProductName())) << line.toStdString();
    EXPECT_TRUE(line.contains(QSysInfo::kernelVersion())) << line.toStdString();
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_FALSE(line.contains(QString::fromLocal8Bit(names.version))) << line.toStdString();
    EXPECT_FALSE(line.contains(u'#')) << line.toStdString();
}

TEST(SystemInfo, TheVersionHasFourNumbers)
{
    const QRegularExpression fourNumbers(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"));
    EXPECT_TRUE(fourNumbers.match(ProgramVersionText()).hasMatch()) << ProgramVersionText().toStdString();
}
