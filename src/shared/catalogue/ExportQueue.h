#pragma once
// The export queue writer: turns catalogue rows into export tasks of the
// import program (one Queue row per book, with the list of the book's files)
// and the XML book list that describes the same books. The import program
// copies the files later, when it picks the rows up.

#include "shared/catalogue/Catalogue.h"

class PromptService;
class ProgramContext;

#include <QString>

struct ExportOptions {
    QString PlayListFileExt = QStringLiteral(".m3u"); // the configured playlist extension
    StorageList Storages;                             // names the storages in the messages
};

// Queues an export of Books (catalogue rows with the storage folder in the
// column "basepath"; "ID", "File_num" and the other catalogue columns as the
// catalogue gives them, dates as day numbers or ISO texts) into the queue
// database QueueDatabasePath, and writes the XML book list ListFileName.
//
// Every question (an existing list file, a book already queued, a file
// count that differs from the playlist, a missing file) is asked before
// anything is written. Then all rows are added in one short transaction; the
// list is written to a temporary file first and takes its name only after the
// commit. The result is a complete export (rows and list) and true, or
// nothing at all and false when the user stopped it. Errors (the queue
// database, an unreadable playlist, a playlist line outside the storage) are
// exceptions, and also leave nothing behind.
bool QueueXmlExport(ProgramContext& context, const QString& listFileName, const QString& queueDatabasePath,
                    const BookRecordset& books, const ExportOptions& options);

// The save dialog for the list's name (filter "XML|*.xml", extension ".xml"
// added when none is typed); "" when cancelled. Overwriting is asked by
// QueueXmlExport.
QString AskExportFileName(PromptService& prompts);

// The value an XML book list's text gives a column of that kind: date and
// time columns take an ISO date-time, date or time as a day number,
// floating-point columns an ISO number; other kinds keep the text. Throws
// ETextDataError for a text that is no such value.
QVariant ValueOfListText(ColumnKind kind, const QString& text);

// The alias of the storage FindStorageByFolder finds for Folder, or the folder
// itself when no storage has it (the message must still name the storage).
QString GetStorageAlias(const StorageList& storages, const QString& folder);
