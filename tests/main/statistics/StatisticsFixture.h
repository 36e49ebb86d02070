#pragma once
// A statistics file for the window tests, written straight into a copy of the
// template: three books, two readers and the default one, issues on two days
// from two workstations and two storages.

#include "common/ReaderTestUtils.h"
#include "common/StatisticTestUtils.h"
#include "common/TestContext.h"
#include "shared/base/DateTimeUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class StatisticsFileTest : public ::testing::Test
{
protected:
    StatisticsFileTest()
    {
        statistics = dir.path() + "/statistics.mdb";
        CreateDatabaseFromTemplate(StatisticsDatabaseFileName, statistics);
        SetTexts();
    }

    // The texts the windows speak and ask (again after a settings load,
    // which reads them from the language file).
    void SetTexts()
    {
        tc.texts().Set({{"txtTotalAcc", "Итого"},
                        {"UnknownUserText", "Неизвестный читатель"},
                        {"UserRecStatsAcc", "Книги, выданные читателю"},
                        {"StatisticsForm.Messages.SureTODropStatistics", "Удалить статистику за %s - %s?"},
                        {"StatisticsForm.Messages.StatisticsWillDropped", "Безвозвратно!"}});
    }

    // Fills the file: day one has four issues, day two one.
    void AddIssues()
    {
        Database db(statistics);
        AddStatBook(db, {"{B1}", "Война и мир", "Толстой", "Роман", 10, 1536, 5400});
        AddStatBook(db, {"{B2}", "Детство", "Толстой", "Повесть", 2, 512, 1800});
        AddStatBook(db, {"{B3}", "Нос", "Гоголь", "Повесть", 1, 1024, 90000});
        AddStatUser(db, {NullGuidString, NullGuidString, "Default", "Default", "Default"});
        AddStatUser(db, {"{U1}", "A1", "Иванов", "Иван", "Петрович"});
        AddStatUser(db, {"{U2}", "B2", "Сидоров", "Олег", ""});
        const auto order = [&](const QString& book, const QString& user, TDateTime when, const QString& ws,
                               const QString& alias) { AddStatOrder(db, book, user, when, ws, alias); };
        order("{B1}", "{U1}", day, "Зал", "Фонд");
        order("{B2}", "{U1}", day + 0.5, "Зал", "Фонд");
        order("{B3}", NullGuidString, day + 0.6, "Абонемент", "Архив");
        order("{B1}", "{U2}", day + 0.99, "Абонемент", "Фонд");
        order("{B2}", "{U2}", day + 1.25, "Зал", "Фонд");
    }

    qint64 Issues() const { return CountRows(statistics, "Orders"); }

    QTemporaryDir dir;
    TestContext tc;
    QString statistics;
    const TDateTime day = EncodeDate(2024, 3, 15);
    const QDate firstDay{2024, 3, 15};
};
