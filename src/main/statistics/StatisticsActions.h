#pragma once
// The main window's statistics, reader and catalogue-export commands: the
// library statistics (Ctrl+W), one reader's statistics, new, edit and delete
// reader, and the export of the default storage's catalogue to a workbook
// (Ctrl+Y). Each builds its database's file name from the settings and hands
// over to the statistics windows, the reader operations or the export; what
// they raise reaches the main window's error handler.

#include "shared/ui/ReaderFlows.h"

#include <QObject>

#include <memory>

class ProgramContext;
class TStatisticsForm;
class TUserStatisticsForm;
class TZLVMainForm;

class StatisticsActions : public QObject
{
    Q_OBJECT
public:
    // Connects the six actions of Form and makes the two statistics windows
    // (localized with the main window).
    StatisticsActions(TZLVMainForm& form, ProgramContext& context);
    ~StatisticsActions() override;

    // The reader dialogs (the windows unless replaced, as tests do).
    void SetReaderDialogs(std::unique_ptr<ReaderDialogs> dialogs) { FDialogs = std::move(dialogs); }

    void ActionShowStatisticExecute();
    void ActionUserStatisticsExecute();
    void ActionNewUserExecute();
    void ActionEditUserExecute();
    void ActionDeleteUserExecute();
    void ActionExportToExcelExecute();

    TStatisticsForm* StatisticsForm() const { return FStatisticsForm; }
    TUserStatisticsForm* UserStatisticsForm() const { return FUserStatisticsForm; }

private:
    QString UsersFile() const;
    QString StatisticsFile() const;
    ReaderFlows Readers() const { return ReaderFlows(FContext, *FDialogs); }

    TZLVMainForm& FForm;
    ProgramContext& FContext;
    std::unique_ptr<ReaderDialogs> FDialogs;
    TStatisticsForm* FStatisticsForm;
    TUserStatisticsForm* FUserStatisticsForm;
};
