#include "main/bucket/MainBucket.h"

#include "main/ZLVMainForm.h"

MainBucket::MainBucket(TZLVMainForm& form, ProgramContext& context) : QObject(&form), FForm(form), FContext(context) {}

MainBucket::~MainBucket() = default;

void MainBucket::AddSelectedToBucket() {}

bool MainBucket::BookInBucket(int, const QString&) const
{
    return false;
}

void MainBucket::RemoveSelectedFromBucket() {}

void MainBucket::ClearBucket() {}

void MainBucket::RemoveBook(int, const QString&) {}

void MainBucket::UpdateBucketSummary() {}
