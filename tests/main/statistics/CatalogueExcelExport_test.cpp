// The catalogue's rows for the workbook: only checked columns the BOOKS table
// has, in the order of the choice, with their captions; sizes in megabytes
// to two decimals as the catalogue list shows them and playing times as
// elapsed times.

#include "main/statistics/CatalogueExcelExport.h"

#include "common/CatalogueTestUtils.h"
#include "shared/db/FieldCaptions.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/LocalizedTexts.h"

namespace
{

class CatalogueExportTest : public ::testing::Test
{
protected:
    CatalogueExportTest()
    {
        storage = storages.Add("Фонд");
        TestStorages::Book(storage, {{"Title", "Война и мир"},
                                     {"Author", "Толстой"},
                                     {"Total_size_KB", 15360},
                                     {"Total_length_SEC", 3725},
                                     {"AddDate", 45356.5}});
        TestStorages::Book(storage, {{"Title", "Нос"}, {"Author", QVariant()}, {"Total_size_KB", 1535}});
        // Captions as the language file gives them; a column without one is
        // headed by its name.
        TMemIniFile language;
        language.WriteString("English", "books.mdb.BOOKS.Title", "Title of the book");
        language.WriteString("English", "books.mdb.BOOKS.Author", "Author of the book");
        for (const char* field : {"Title", "Author", "Total_size_KB", "Total_length_SEC"})
            AddFieldCaption(language, "English", "books.mdb", "BOOKS", field);
    }

    TestStorages storages;
    QString storage;
};

} // namespace

TEST(CatalogueExportValues, TimesAreDays)
{
    EXPECT_DOUBLE_EQ(ExportElapsedDays(3725) * 86400, 3725);
    EXPECT_DOUBLE_EQ(ExportElapsedDays(90061), 90061.0 / 86400);
}

TEST_F(CatalogueExportTest, OnlyCheckedColumnsOfTheTableInTheOrderOfTheChoice)
{
    const ColumnChoice choice{{"total_size_kb", true},
                              {"Publisher", false},
                              {"Author", true},
                              {"Title", true},
                              {"Title", true},
                              {"NoSuchColumn", true},
                              {"Title\" FROM BOOKS; DROP TABLE BOOKS; --", true},
                              {"Total_length_SEC", true}};
    // The size and the playing time are headed by what the workbook holds,
    // from the language's texts or else the built-in ones.
    LocalizedTexts texts;
    texts.Set({{"CatalogueExport.Columns.SizeMB", "Размер (МБ)"}});
    const CatalogueExportRows rows = ReadCatalogueForExport(StorageDatabasePath(storage), choice, texts);
    EXPECT_EQ(rows.Rows.ColumnNames(), (QStringList{"Total_size_KB", "Author", "Title", "Total_length_SEC"}));
    EXPECT_EQ(rows.Captions,
              (QStringList{"Размер (МБ)", "Author of the book", "Title of the book", "Duration (h:mm:ss)"}));
    ASSERT_EQ(rows.Rows.RecordCount(), 2);
    EXPECT_EQ(rows.Rows.GetValue(0, 0), QVariant(15.0));
    EXPECT_EQ(rows.Rows.GetValue(1, 0), QVariant(1.5));
    EXPECT_EQ(rows.Rows.Kind(3), ColumnKind::DateTime);
    EXPECT_DOUBLE_EQ(rows.Rows.GetDouble(0, 3), 3725.0 / 86400);
    EXPECT_TRUE(rows.Rows.IsNull(1, 3));
    EXPECT_TRUE(rows.Rows.IsNull(1, 1));
    EXPECT_EQ(TestStorages::Book(storage, {{"Title", "still there"}}), 3);
}

TEST_F(CatalogueExportTest, NothingCheckedGivesNoColumns)
{
    const CatalogueExportRows rows =
        ReadCatalogueForExport(StorageDatabasePath(storage), {{"Title", false}, {"Gone", true}}, LocalizedTexts());
    EXPECT_TRUE(rows.Captions.isEmpty());
    EXPECT_EQ(rows.Rows.ColumnCount(), 0);
}
