#pragma once
// The import program's sources, plugged into its main window: an XML book
// list, one book folder, a playlist (also packed in a RAR archive), a chosen
// set of files, and the export of searched catalogue books as an XML list.
// Each asks for the target storage first, measures the book's files, refuses
// a book the catalogue already holds, lets the librarian complete the card
// where the source carries none, and queues one task per book. A source
// shows its own errors and never stops at one bad book of a list. A child of
// the window.

#include "import/QueueDatabase.h"
#include "import/sources/SourceFields.h"
#include "import/sources/TargetStorage.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ProgramContext;
class TMainImportForm;

struct ImportSourcesEnvironment {
    // Each empty: the program's own window.
    SelectLibPathDialog AskStorage;
    // The book card of a new row: true for OK (the row then holds the edits).
    std::function<bool(BookEditRecord& row)> EditBook;
    // The search window: the books found, or nothing when it was not closed
    // with OK.
    std::function<std::optional<BookRecordset>()> SearchBooks;
    QString QueuePath;     // empty: this computer's queue database
    QString ArchiveFolder; // where archives are unpacked; empty: the settings folder
};

class ImportSources : public QObject
{
    Q_OBJECT
public:
    using Environment = ImportSourcesEnvironment;

    // Sets the window's source hooks.
    ImportSources(ProgramContext& context, TMainImportForm& form, Environment environment = Environment());

    void ImportFromXml();
    void ImportFromFolder();
    void ImportFromPlaylist();
    void ImportFromFileList();
    void ExportSearchToXml();

    // The folder of the book being queued (where the folder dialog starts).
    const QString& SourceFolder() const { return FSourceFolder; }

private:
    QString ChooseTarget();
    void AnalizeMP3Files(TMP3FilesInfo& info, bool asList, const QString& playList);
    // Raises "ImportNode" when an enabled storage holds the book: by its GUID
    // at once; by file count and size when the librarian says it is the same.
    void CheckNotInCatalogue(const QString& guid, const TMP3FilesInfo& info);
    bool EditBookCard(BookEditRecord& row, const TMP3FilesInfo& info);
    // The playlist's tag lines into the row, then the card.
    bool PlaylistValidator(const QString& playList, BookEditRecord& row, const TMP3FilesInfo& info);
    // Queues the analysed book once the librarian accepted its card.
    void QueueWithCard(const QueueTaskData& data);
    void ImportXmlNode(const QString& listFile, TXMLFieldData& xml);
    void QueuePlaylist(const QString& target, const QString& playList);
    // Unpacks a RAR archive into a new folder and returns its first playlist
    // ("" when it holds none).
    QString UnpackArchive(const QString& archive);
    QueueDatabase Queue();
    void ShowCantAdd(const std::exception& e);

    ProgramContext& FContext;
    TMainImportForm& FForm;
    Environment FEnvironment;
    QString FSourceFolder;
};
