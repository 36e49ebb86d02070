/*
 * Converts the texts of an XML book element and of a playlist's tag lines into values for a queue
 * row's columns. FillXmlField answers one column at a time: BasePath comes from the element's
 * data, and other columns come from the child element named by the lower-cased column and are
 * converted by ValueOfListText. GUID texts are normalised by CheckedGuidText. Add dates are gated
 * by one question per file, whose answer is shared through TXMLFieldData::AddDates.
 * ApplyPlaylistTags parses "#Name=value" lines and writes each one whose name matches a column of
 * a BookEditRecord, using the same conversion.
 */
#include "import/sources/SourceFields.h"

#include "cards/CardLayout.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/ExportQueue.h"
#include "shared/lang/MessageText.h"

namespace
{

bool isColumn(const QString& column, const char* name)
{
    // The comparison ignores case, so a column named "guid" or "Guid" matches "GUID".
    return column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The value of a text for a column of the row.
QVariant columnValue(const QString& column, ColumnKind kind, const QString& text)
{
    if (isColumn(column, "GUID")) {
        const QString guid = CheckedGuidText(text);
        // A text that is not a valid GUID gives a null value rather than an empty string.
        return guid.isEmpty() ? QVariant() : QVariant(guid);
    }
    return ValueOfListText(kind, text);
}

bool importAddDates(TXMLFieldData& xml, ProgramContext& context)
{
    XmlAddDates local = XmlAddDates::NotAsked;
    // Without a shared answer, a fresh local one is used, so the question is asked again for every
    // book that carries a date.
    XmlAddDates& answer = xml.AddDates ? *xml.AddDates : local;
    if (answer == XmlAddDates::NotAsked) {
        const QString question =
            MessageText(context.Texts(), QStringLiteral("ZlvImport.Messages.NeedImportAddDate"),
                        QString::fromUtf8("Список содержит даты добавления книг. Импортировать их?"));
        // The answer is written through the reference, so later books of the same file reuse it
        // without asking.
        answer = AskYesNo(context.Prompts(), question) ? XmlAddDates::Import : XmlAddDates::Skip;
    }
    return answer == XmlAddDates::Import;
}

} // namespace

QString CheckedGuidText(const QString& text)
{
    const std::optional<QUuid> guid = TryParseGuid(text.trimmed());
    // The text is trimmed first, so spaces around a valid GUID in the list do not make it fail.
    return guid ? GuidToString(*guid) : QString();
}

QVariant FillXmlField(const QString& column, ColumnKind kind, const QueueTaskData& data, TXMLFieldData& xml,
                      ProgramContext& context)
{
    if (isColumn(column, "BasePath"))
        return xml.BasePath;
    const QString child = column.toLower();
    // For example, the column "Title" reads the child element "title".
    bool fromList = xml.Book.HasChild(child);
    const QString text = fromList ? xml.Book.ChildText(child) : QString();
    // Only a non-empty AddDate raises the question. An empty one keeps fromList and gives NULL
    // below, and a refusal hands the column to FillDefaultField.
    if (fromList && isColumn(column, "AddDate") && !text.isEmpty())
        fromList = importAddDates(xml, context);
    if (!fromList)
        return FillDefaultField(column, data);
    if (text.isEmpty())
        return isColumn(column, "Title") || isColumn(column, "Author") ? QVariant(QStringLiteral(" ")) : QVariant();
    return columnValue(column, kind, text);
}

void ApplyPlaylistTags(const QStringList& lines, BookEditRecord& row)
{
    // The sizes and length are measured from the files, the ID and the add
    // date are the catalogue's, the annotation is the librarian's: the
    // playlists the system writes carry them, but they are not taken back.
    static const QStringList skipped = {QStringLiteral("File_num"),         QStringLiteral("Total_size_KB"),
                                        QStringLiteral("Total_length_SEC"), QStringLiteral("ID"),
                                        QStringLiteral("AddDate"),          QStringLiteral("Annotation")};
    for (const QString& line : lines) {
        if (!line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        // For "#Title=X", equals is 6 and the name is mid(1, 5), "Title". For "#=x" the name is
        // empty and the line is skipped.
        const QString name = line.mid(1, equals - 1);
        if (name.isEmpty() || skipped.contains(name, Qt::CaseSensitive))
            continue;
        // A name that is no column of the row gives -1, so unknown tags are ignored.
        const int index = row.FieldIndex(name);
        if (index < 0)
            continue;
        const ColumnInfo& column = row.Field(index);
        // The value is everything after the first '=', so "#Title=a=b" sets "a=b".
        const QString value = line.mid(equals + 1);
        // An invalid GUID is skipped rather than converted, so the row keeps its GUID; columnValue
        // would have written NULL.
        if (isColumn(column.Name, "GUID") && CheckedGuidText(value).isEmpty())
            continue;
        row.SetValue(index, columnValue(column.Name, column.Kind, value));
    }
}

void ApplyPlaylistTagsOfFile(const QString& playList, BookEditRecord& row)
{
    ApplyPlaylistTags(CardLayout::LoadPlayList(playList), row);
}
