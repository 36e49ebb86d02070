#pragma once
// What the import sources put into a new queue row beyond the analysis of
// the book's files: the fields of an XML book list's element and the tag
// lines of a playlist. Both reach only the row's catalogue columns (the queue
// asks a filler for nothing else, and a validator sees nothing else), so a
// list or playlist can never steer where a task reads or writes.

#include "import/QueueDatabase.h"
#include "shared/catalogue/XmlBookList.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class ProgramContext;

// The answer to the add-date question, asked once per XML file.
enum class XmlAddDates { NotAsked, Skip, Import };

// One book element of an XML list being queued.
struct TXMLFieldData {
    TXMLBookType Book;
    QString BasePath;                // the target storage folder
    XmlAddDates* AddDates = nullptr; // the file's answer, shared by its books
};

// The value of Column for the queue row of the element: the child element
// named by the column in lower case, its text converted by the column's kind
// (ValueOfListText); an empty child gives NULL, or a blank for Title and
// Author, which the catalogue needs. A GUID that is no valid GUID gives none
// (the queue makes a new one). AddDate only when the librarian agreed, asked
// the first time a book of the file carries one. BasePath is always the
// target storage; a column without child is FillDefaultField's. Throws
// ETextDataError for a date or number that cannot be read.
QVariant FillXmlField(const QString& column, ColumnKind kind, const QueueTaskData& data, TXMLFieldData& xml,
                      ProgramContext& context);

// Applies the "#Name=value" lines of a playlist to the row: a column whose
// name matches (case ignored) takes the value. The names "File_num",
// "Total_size_KB", "Total_length_SEC", "ID", "AddDate", "Annotation" and an
// empty name are skipped as written (case kept), so "#total_size_kb=" still
// applies. A "#GUID=" that is no valid GUID is skipped; dates and numbers are
// read as ISO texts (ETextDataError for one that cannot be read).
void ApplyPlaylistTags(const QStringList& lines, BookEditRecord& row);
// The same with the lines of a playlist file.
void ApplyPlaylistTagsOfFile(const QString& playList, BookEditRecord& row);

// The braced upper-case form of a valid GUID text, "" for any other text.
QString CheckedGuidText(const QString& text);
