#pragma once
// The statistics of one reader: the title report of the books issued to the
// reader in the period of the two pickers, with its totals and its export.

#include "main/statistics/StatisticsWindow.h"
#include "shared/catalogue/UserDatabase.h"

class TUserStatisticsForm : public StatisticsWindow
{
    Q_OBJECT
public:
    explicit TUserStatisticsForm(ProgramContext& context, QWidget* parent = nullptr);

    // Execute for a copy of the reader's record.
    void Execute(const QString& FileName, const TUserData& Reader);
    void Prepare(const QString& FileName, const TUserData& Reader);

    StatisticPage* BookStat;

protected:
    StatisticReport RunReport(int page, const StatisticPeriod& period) override;
    StatisticPage* CurrentPage() const override { return BookStat; }

private:
    TUserData FReader;
};
