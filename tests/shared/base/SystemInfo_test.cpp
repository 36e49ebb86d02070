// The about boxes' system figures, from the texts the kernel prints.

#include "shared/base/SystemInfo.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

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

TEST(SystemInfo, TheSystemLineNamesTheReleaseAndTheBuild)
{
    EXPECT_EQ(OperatingSystemText("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "#1 SMP Debian 6.1.76-1"),
              "Debian GNU/Linux 12 (bookworm) (Build 6.1.0-18-amd64: #1 SMP Debian 6.1.76-1)");
    EXPECT_EQ(OperatingSystemText("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", ""),
              "Debian GNU/Linux 12 (bookworm) (Build 6.1.0-18-amd64)");
    EXPECT_TRUE(ReadOperatingSystemText().contains(QStringLiteral(" (Build ")));
}

TEST(SystemInfo, TheVersionHasFourNumbers)
{
    const QRegularExpression fourNumbers(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"));
    EXPECT_TRUE(fourNumbers.match(ProgramVersionText()).hasMatch()) << ProgramVersionText().toStdString();
}
