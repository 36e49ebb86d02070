#pragma once
// The catalogue of one storage as the rows of a workbook: the columns checked
// in the Excel column choice of the settings, in its order. Column names come
// from the settings file, so each is looked up among the columns of the
// storage's BOOKS table before it is used, and a name the table lacks is
// skipped. The size and the playing time are computed here: megabytes to two
// decimals as the catalogue list shows them (SizeMb), and the playing time as
// an elapsed time that the workbook shows as h:mm:ss, hours counting on past
// 24.

#include "shared/db/Recordset.h"
#include "shared/options/OptionsValues.h"

#include <QString>
#include <QStringList>

class LocalizedTexts;

struct CatalogueExportRows {
    Recordset Rows;
    // One per column: its field caption, else its name; the size and the
    // playing time by what the workbook holds (megabytes, h:mm:ss).
    QStringList Captions;
};

// A playing time in seconds as a day fraction (3725 -> 01:02:05 elapsed).
double ExportElapsedDays(qint64 seconds);

// Reads the checked columns of every row of BOOKS in the catalogue
// database BooksPath, captioned in the language of Texts. Nothing checked
// (or nothing the table has): no columns and no rows.
CatalogueExportRows ReadCatalogueForExport(const QString& booksPath, const ColumnChoice& choice,
                                           const LocalizedTexts& texts);
