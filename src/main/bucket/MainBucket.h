#pragma once
// The main window's bucket: the books collected in the lower tree for one
// reader before they are recorded on the reader's card. Books enter from the
// catalogue tree (command or drag) once each, identified by ID and storage
// folder; on the way in each gets a valid GUID in its catalogue row, as the
// recorder finds books by GUID. Nothing of the bucket is stored: the window
// holds it, and listing the catalogue empties it.

#include <QObject>
#include <QString>

class BookTreeModel;
class ProgramContext;
class QTreeView;
class TZLVMainForm;
struct TBookNode;

class MainBucket : public QObject
{
    Q_OBJECT
public:
    // Connects the window's bucket actions (add, remove, clear), their
    // enabled rules, the drop on the bucket tree and the summary after every
    // catalogue listing.
    MainBucket(TZLVMainForm& form, ProgramContext& context);
    ~MainBucket() override;

    // The catalogue tree's selected book joins the bucket unless it is in it
    // already; its catalogue row gets a GUID when it has no valid one. False
    // when the book was in the bucket already.
    bool AddSelectedToBucket();
    bool BookInBucket(int id, const QString& basePath) const;
    // The bucket tree's selected books leave it when the bucket tree has the
    // focus.
    void RemoveSelectedFromBucket();
    void ClearBucket();
    // Takes a book out of the bucket (it was deleted from the catalogue).
    void RemoveBook(int id, const QString& basePath);
    // Roll-out captions, the trees' accessible names, the export actions.
    void UpdateBucketSummary();

    // A drag over the bucket tree is taken only from the catalogue tree;
    // dropping it adds the catalogue's selected book.
    bool AcceptsDropFrom(const QObject* source) const;
    void DropFrom(const QObject* source);

    // Gives the book's catalogue row a new GUID unless it holds a valid one.
    // Errors of reading the row count as no valid GUID; the write's errors
    // pass to the caller.
    static void RepairBookGuid(const TBookNode& node);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BookTreeModel& Bucket() const;
    BookTreeModel& Catalogue() const;
    // ActionBucketAdd and ActionDelItem follow the focused tree and its
    // selection.
    void UpdateActions();
    void WatchTree(QTreeView* tree);

    TZLVMainForm& FForm;
    ProgramContext& FContext;
};
