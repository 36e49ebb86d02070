// The tag lines of a book the main program writes itself: the catalogue row
// as it comes, in the table's column order.

#include "common/CatalogueTestUtils.h"
#include "main/recording/BookTagText.h"
#include "shared/base/Exceptions.h"

#include <gtest/gtest.h>

// The tag text writes "#column=value" with CR LF, in the table's column order. Subject, an empty
// text, gets no line, and Total_size_KB, a null, is written as 0. Annotation and AddDate have
// values in the row but get no line either.
TEST(BookTagText, TheRowInColumnOrderWithoutEmptyTextsAndWithZeroForMissingNumbers)
{
    TestStorages storages;
    const QString folder = storages.Add("A");
    const qint64 id = TestStorages::Book(folder, {{"AddDate", 46000.5},
                                                  {"Title", QString::fromUtf8("Война и мир")},
                                                  {"Author", "Tolstoy"},
                                                  {"Subject", ""},
                                                  {"Annotation", "Long text"},
                                                  {"File_num", 3},
                                                  {"Total_size_KB", QVariant()},
                                                  {"Total_length_SEC", 125},
                                                  {"GUID", "{8C3A7B1E-0000-4000-8000-000000000001}"},
                                                  {"BookPrintInfo", "line1\r\nline2"}});

    // Each CR and each LF inside BookPrintInfo becomes a space, so "line1\r\nline2" stays on one
    // tag line as "line1  line2".
    EXPECT_EQ(BuildBookTagText(int(id), folder), QString::fromUtf8("#Title=Война и мир\r\n"
                                                                   "#Author=Tolstoy\r\n"
                                                                   "#File_num=3\r\n"
                                                                   "#Total_size_KB=0\r\n"
                                                                   "#Total_length_SEC=125\r\n"
                                                                   "#GUID={8C3A7B1E-0000-4000-8000-000000000001}\r\n"
                                                                   "#BookPrintInfo=line1  line2\r\n"));
}

TEST(BookTagText, AnUnknownBookIsAnError)
{
    TestStorages storages;
    const QString folder = storages.Add("A");
    // The fresh storage has no row with ID 42, so BuildBookTagText throws instead of returning an
    // empty text.
    EXPECT_THROW(BuildBookTagText(42, folder), ZelvorError);
}
