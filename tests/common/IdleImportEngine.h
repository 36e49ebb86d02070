#pragma once
// An import engine that copies nothing and only counts the runs the import
// window starts: for tests of the window and what is plugged into it.

#include "import/ImportRunner.h"

class IdleImportEngine : public ImportRunner
{
public:
    void StartRun() override { ++Runs; }
    void Stop() override {}
    bool StopAndWait(int) override { return true; }
    bool Busy() const override { return false; }
    QString RunningGUID() const override { return {}; }
    int Runs = 0;
};
