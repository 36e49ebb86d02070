#pragma once
// The library statistics window: one tab page per report (by workstation,
// title, author, reader, subject and storage), each with its totals, over
// the period of the two pickers; the page shown goes into a workbook, and the
// issues of the period can be deleted after two questions. Every page sorts,
// exports, keeps its column widths and speaks its rows, the storage page
// included.

#include "main/statistics/StatisticsWindow.h"

#include <QTabWidget>

class TStatisticsForm : public StatisticsWindow
{
    Q_OBJECT
public:
    explicit TStatisticsForm(ProgramContext& context, QWidget* parent = nullptr);

    // Asks (the period, then that it is deleted for good; only Yes goes on),
    // deletes the issues of the period and refreshes every report.
    void bnDeleteStatsClick();

    TAccTntBitBtn* bnDeleteStats;
    QTabWidget* pcStats;

protected:
    StatisticReport RunReport(int page, const StatisticPeriod& period) override;
    StatisticPage* CurrentPage() const override;
};
