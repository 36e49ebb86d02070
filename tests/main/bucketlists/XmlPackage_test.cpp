// The numbered book folders of an XML package.

#include "main/bucketlists/XmlPackage.h"
#include "shared/base/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(XmlPackageTest, ANewBookFolderFollowsTheFoldersOfAnEarlierExport)
{
    QTemporaryDir dir;
    const QString out = dir.path() + "/out";
    QDir().mkpath(out + "/BOOK_001");
    QDir().mkpath(out + "/BOOK_002");
    QFile earlier(out + "/BOOK_002/part1.mp3");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    // A file of a folder's name takes that number too.
    QFile blocker(out + "/BOOK_004");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_EQ(CreateNextBookFolder(out), out + "/BOOK_003");
    EXPECT_EQ(CreateNextBookFolder(out + "/"), out + "/BOOK_005");
    EXPECT_TRUE(QFileInfo(out + "/BOOK_003").isDir());
    EXPECT_EQ(QDir(out + "/BOOK_002").entryList(QDir::Files), QStringList({"part1.mp3"}));
    // A list in a folder not made yet gets BOOK_001.
    EXPECT_EQ(CreateNextBookFolder(dir.path() + "/new/deep"), dir.path() + "/new/deep/BOOK_001");
}

TEST(XmlPackageTest, AFolderThatCannotBeMadeRaises)
{
    QTemporaryDir dir;
    QFile file(dir.path() + "/plain");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(CreateNextBookFolder(dir.path() + "/plain"), FileSystemError);
}

TEST(XmlPackageTest, FilesOfOneNameInTwoSubFoldersKeepTheirSubPaths)
{
    const QString book = "/s/12";
    EXPECT_EQ(PackageFileNames(book, {"/s/12/a.mp3", "/s/12/cd1/01.mp3", "/s/12/cd2/01.MP3", "/s/12/cd2/02.mp3"}),
              QStringList({"a.mp3", "cd1/01.mp3", "cd2/01.MP3", "02.mp3"}));
    EXPECT_EQ(PackageFileNames(book + "/", {"/s/12/x/1.mp3"}), QStringList({"1.mp3"}));
    // A file of another folder of the storage, as a playlist may name it,
    // never leads out of the book's folder.
    EXPECT_EQ(PackageFileNames(book, {"/s/12/cd1/01.mp3", "/s/13/01.mp3", "/s/13/02.mp3"}),
              QStringList({"cd1/01.mp3", "13/01.mp3", "02.mp3"}));
}

TEST(XmlPackageTest, NamesAreWhatACp866PlaylistAndAWindowsFolderCanHold)
{
    const struct {
        QString name, packaged;
    } cases[] = {
        {QString::fromUtf8("Глава ёЁ №1.mp3"), QString::fromUtf8("Глава ёЁ №1.mp3")},
        {QString::fromUtf8("Глава — 1.mp3"), QString::fromUtf8("Глава _ 1.mp3")},
        {QString::fromUtf8("café.mp3"), "caf_.mp3"},
        {"a:b?c*d\\e|f\"g<h>.mp3", "a_b_c_d_e_f_g_h_.mp3"},
        {QString("x") + QChar(0x01) + QString::fromUcs4(U"\U0001F600") + ".mp3", "x__.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackageName(c.name), c.packaged) << c.name.toStdString();
    // Names that become one keep their sub-paths, also as changed.
    EXPECT_EQ(PackageFileNames("/s/12", {QString::fromUtf8("/s/12/x—1/a—b.mp3"), QString::fromUtf8("/s/12/y/a–b.mp3")}),
              QStringList({"x_1/a_b.mp3", "y/a_b.mp3"}));
}
