#pragma once
// The main window's bucket: the books collected in the lower tree for one
// reader before they are recorded on the reader's card. Books enter from the
// catalogue tree (command or drag) once each, identified by ID and storage
// folder; on the way in each gets a valid GUID in its catalogue row, as the
// recorder finds books by GUID.

#include <QObject>
#include <QString>

class TZLVMainForm;
class ProgramContext;

class MainBucket : public QObject
{
    Q_OBJECT
public:
    // Connects the window's bucket actions (add, remove, clear) and the drop
    // on the bucket tree.
    MainBucket(TZLVMainForm& form, ProgramContext& context);
    ~MainBucket() override;

    void AddSelectedToBucket();
    bool BookInBucket(int id, const QString& basePath) const;
    void RemoveSelectedFromBucket();
    void ClearBucket();
    // Takes a book out of the bucket (it was deleted from the catalogue).
    void RemoveBook(int id, const QString& basePath);
    // Roll-out captions, the trees' accessible names, the export actions.
    void UpdateBucketSummary();

private:
    TZLVMainForm& FForm;
    ProgramContext& FContext;
};
