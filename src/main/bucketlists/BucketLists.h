#pragma once
// The main window's saved bucket lists: ActionCartToZLS writes the bucket's
// books to a ".zls" file, ActionZLSToCart appends the books a file names to
// the bucket, each found by its GUID in the enabled storages.

#include <QObject>

class ProgramContext;
class TZLVMainForm;

class BucketLists : public QObject
{
    Q_OBJECT
public:
    // Connects ActionCartToZLS (enabled while the bucket has books) and
    // ActionZLSToCart.
    BucketLists(TZLVMainForm& form, ProgramContext& context);

    void ActionCartToZLSExecute();
    void ActionZLSToCartExecute();
    // Saving and loading without the file dialogs.
    void SaveBucketList(const QString& fileName);
    void LoadBucketList(const QString& fileName);

private:
    void UpdateActions();
    // One line of a loaded file; raises what stops that line.
    void LoadLine(const QString& line);

    TZLVMainForm& FForm;
    ProgramContext& FContext;
};
