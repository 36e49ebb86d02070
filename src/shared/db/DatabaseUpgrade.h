#pragma once
// Schema upgrades of the databases at start-up: the generic column adder with
// its ini-shaped column lists, and the fixed steps that the settings load runs
// in this order:
//   UpgradeReadersAndStatisticsGuids(users, statistics)
//   EnsureDefaultReader(users)
//   UpgradeOrdersStorageColumns(statistics)
//   ConvertDurationColumn(default storage's books.mdb)
//   AddCatalogueColumns(books.mdb of every enabled storage, of the default
//                       storage, and statistics.mdb)
// Every step opens its own connection, checks and changes the schema inside
// one BEGIN IMMEDIATE transaction (two programs starting at once never add a
// column twice), and can run any number of times. Errors (a missing file
// included) propagate as DatabaseError.
//
// The old catalogues also had their Books.Annotation column switched to allow
// zero-length texts; a SQLite column always accepts '' so there is no step.

#include <QList>
#include <QPair>
#include <QString>

// Column lists: ini text; each section name is only a label, each key a
// column name, each value its type in the old engine's words.
extern const QString CatalogueColumnsList; // SubTitle, RecordSource, BookPrintInfo
extern const QString QueueColumnsList;     // AddDate, RecordDirection, ExportBookID, ExportFileName

// The declared SQLite type for a column type of the lists: "text(n)" ->
// "TEXT(n)", "text" -> "TEXT(255)", "memo" -> "TEXT" (never "memo", which
// would give the column numeric affinity and turn '0012' into 12),
// "DateTime" -> "DATETIME", "integer"/"int"/"long" -> "INTEGER",
// "bit" -> "BOOLEAN", "double" -> "REAL". Anything else throws ZelvorError.
QString MapJetColumnType(const QString& jetType);

// Adds to table Table of the database file every column of the list it does
// not have (names compared without regard to case), each with
// ALTER TABLE ... ADD COLUMN in a transaction of its own, in list order.
// True when a column was added. A missing file or table throws.
bool AddMissingColumns(const QString& databaseFile, const QString& table, const QString& columnList);
// The same with the list already read: (name, type) pairs in order.
bool AddMissingColumns(const QString& databaseFile, const QString& table,
                       const QList<QPair<QString, QString>>& columns);

// Readers and issue GUIDs: Users.GUID in the readers database (added when
// missing, and a new GUID for every row whose GUID is NULL or empty);
// Users.GUID, Orders.BookGUID and Orders.UserGUID in the statistics database
// (added when missing; rows not filled).
void UpgradeReadersAndStatisticsGuids(const QString& usersPath, const QString& statisticsPath);

// Adds the default reader (null GUID as GUID and code, "Default" names, year
// 0) when no reader has the null GUID. True when it was added.
bool EnsureDefaultReader(const QString& usersPath);

// Orders.BasePath and Orders.BaseAlias (TEXT(255)) when missing.
void UpgradeOrdersStorageColumns(const QString& statisticsPath);

// A catalogue that still has Total_length_MIN: Total_length_SEC added when
// missing, set to minutes * 60 on every row, and the minutes column dropped,
// all in one transaction. True when the conversion ran.
bool ConvertDurationColumn(const QString& booksPath);

// The catalogue column list on table "books" of the file (a catalogue or the
// statistics database). True when a column was added.
bool AddCatalogueColumns(const QString& databaseFile);
