#pragma once
// Rows of a record set written as one sheet of an .xlsx workbook: the
// captions as the first row, then one row per record with typed cells. The
// statistics windows and the catalogue export of the main window use it.

#include <QString>
#include <QStringList>

class Recordset;

// Writes DataSet into FileName, one caption of Columns per column in column
// order ("Invalid columns count" otherwise, before any file is touched). An
// empty SheetName gives "Лист1". The workbook is written beside FileName and
// renamed into place, so a failed export leaves the old file or none. With
// DeleteExisting an existing file is replaced; without it an existing file
// stays and EEXIST is raised, because an .xlsx cannot be appended to.
void ExportDataSetToExcel(const Recordset& dataSet, const QStringList& columns, const QString& fileName,
                          const QString& sheetName, bool deleteExisting);

// The same, with every CR LF in a text turned into LF, as Excel keeps line
// breaks inside a cell.
void ExportListToExcel(const Recordset& dataSet, const QStringList& columns, const QString& fileName,
                       const QString& sheetName, bool deleteExisting);
