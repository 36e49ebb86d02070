#include "main/importing/ExportDataSet.h"

#include "shared/base/IsoText.h"
#include "shared/catalogue/Storage.h"
#include "shared/db/Database.h"

#include <map>
#include <memory>

namespace
{

// How a value of a catalogue column reaches the dataset.
enum class Conversion { None, Date, Time, DateTime, Float };

Conversion ConversionOf(const ColumnInfo* column)
{
    if (!column)
        return Conversion::None;
    if (column->Kind == ColumnKind::Float)
        return Conversion::Float;
    if (column->Kind != ColumnKind::DateTime)
        return Conversion::None;
    // DATE and TIME columns hold a day number too, but only their part of
    // it means anything.
    const QString type = column->DeclaredType.trimmed().toUpper();
    if (type == QLatin1String("DATE"))
        return Conversion::Date;
    if (type == QLatin1String("TIME"))
        return Conversion::Time;
    return Conversion::DateTime;
}

QVariant Converted(Conversion conversion, const QVariant& value)
{
    // A text found in a date or number column is kept as it is: it already is
    // what the list will say.
    const bool number = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong;
    if (conversion == Conversion::None || value.isNull() || !number)
        return value;
    const double v = value.toDouble();
    switch (conversion) {
    case Conversion::Date:
        return DateToISOText(v);
    case Conversion::Time:
        return TimeToISOText(v);
    case Conversion::DateTime:
        return DateTimeToISOText(v);
    case Conversion::Float:
        return FloatToISOText(15, 1, v);
    case Conversion::None:
        break;
    }
    return value;
}

// The catalogue of one storage, opened once for all its books of a tree.
struct StorageRows {
    StorageRows(const QString& folder, const BookRecordset& dataset)
        : Db(std::make_unique<Database>(StorageDatabasePath(folder), Database::OpenMode::ReadOnly)),
          Row(std::make_unique<Statement>(
              Db->Prepare(QStringLiteral("SELECT * FROM %1 WHERE \"ID\" = ?").arg(QuoteIdentifier(BooksTableName)))))
    {
        const QList<ColumnInfo> columns = Db->Columns(BooksTableName);
        for (const QString& name : Row->ColumnNames()) {
            Target.append(dataset.ColumnIndex(name));
            Conversions.append(ConversionOf(FindColumnInfo(columns, name)));
        }
    }

    // Fills the dataset's columns of Values from the row of ID; false when
    // the storage has no such row.
    bool Read(qint32 id, QVariantList& values)
    {
        Row->Reset();
        Row->Bind(1, id);
        const bool found = Row->Step();
        if (found)
            for (int c = 0; c < Target.size(); ++c)
                if (Target[c] >= 0)
                    values[Target[c]] = Converted(Conversions[c], Row->GetValue(c));
        Row->Reset();
        return found;
    }

    std::unique_ptr<Database> Db;
    std::unique_ptr<Statement> Row; // goes before its connection
    QList<int> Target;              // the dataset column of each column of Row, -1 for none
    QList<Conversion> Conversions;
};

} // namespace

std::optional<BookRecordset> BuildExportDataSet(const std::vector<TBookNode>& nodes, const QString& defaultStorage,
                                                ExportProgress* progress)
{
    // The dataset's columns: the default storage's table, whatever the
    // other storages have.
    QStringList names;
    QList<ColumnKind> kinds;
    {
        Database templateDb(StorageDatabasePath(defaultStorage), Database::OpenMode::ReadOnly);
        for (const ColumnInfo& column : templateDb.Columns(BooksTableName)) {
            names.append(column.Name);
            kinds.append(ConversionOf(&column) == Conversion::None ? column.Kind : ColumnKind::Text);
        }
    }
    names.append(ExportBasePathColumn);
    kinds.append(ColumnKind::Text);
    BookRecordset dataset(names, kinds);
    const int idColumn = dataset.ColumnIndex(QStringLiteral("ID"));
    const int basePathColumn = int(names.size()) - 1;

    std::map<QString, StorageRows> storages;
    for (const TBookNode& node : nodes) {
        if (progress && progress->Cancelled)
            return std::nullopt;
        auto storage = storages.find(node.BasePath);
        if (storage == storages.end())
            storage = storages.try_emplace(node.BasePath, node.BasePath, dataset).first;
        QVariantList values(names.size());
        if (!storage->second.Read(node.ID, values) && idColumn >= 0)
            values[idColumn] = node.ID;
        values[basePathColumn] = node.BasePath;
        dataset.AppendRow(values);
        if (progress)
            ++progress->Done;
    }
    return dataset;
}
