#pragma once
// The main window's saved bucket lists: ActionCartToZLS writes the bucket's
// books to a ".zls" file, ActionZLSToCart appends the books a file names to
// the bucket, each found by its GUID in the enabled storages, and
// ActionCartToXML writes the bucket as an XML folder for another library.

#include <QObject>

#include <functional>
#include <memory>

class ProgramContext;
class TFormProgress;
class TZLVMainForm;
class XmlFolderExport;

class BucketLists : public QObject
{
    Q_OBJECT
public:
    // Connects ActionCartToZLS (enabled while the bucket has books),
    // ActionZLSToCart and ActionCartToXML (the bucket summary enables it
    // while the bucket has books).
    BucketLists(TZLVMainForm& form, ProgramContext& context);
    ~BucketLists() override;

    void ActionCartToZLSExecute();
    void ActionZLSToCartExecute();
    void ActionCartToXMLExecute();
    // Saving and loading without the file dialogs.
    void SaveBucketList(const QString& fileName);
    void LoadBucketList(const QString& fileName);
    // The bucket's books copied beside the list FileName, with the progress
    // window; ends with the count of books copied in a box. Does nothing
    // while a recording or another copy runs.
    void WriteXmlFolder(const QString& fileName);

    // The program's progress window; one of this object's own when unset.
    TFormProgress* Progress = nullptr;
    // Called in the GUI thread before the export's worker starts.
    std::function<void(XmlFolderExport&)> OnRunStarting;

private:
    void UpdateActions();
    // One line of a loaded file; raises what stops that line. False when
    // its book was in the bucket already.
    bool LoadLine(const QString& line);
    TFormProgress& ProgressWindow();

    TZLVMainForm& FForm;
    ProgramContext& FContext;
    std::unique_ptr<TFormProgress> FOwnProgress;
};
