// The default language file shipped with the programs: complete for every key
// the code reads, in both languages, and copied for a user who has none.

#include "shared/base/Paths.h"
#include "shared/lang/Language.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace
{

const QString Ru = QString::fromUtf8("Русский");
const QString En = QStringLiteral("English");
const QString SourceLanguageFile = QStringLiteral(ZLV_SOURCE_DIR "/data/locals.ini");

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keys passed as literals to the calls that read language texts.
QSet<QString> LiteralKeys(const QString& source)
{
    static const QRegularExpression call(
        QStringLiteral(R"re(\b(?:(?:ReadText|LangText|LanguageText|Text|TextOr)\s*\(|)re"
                       R"re(MessageText\s*\(\s*(?:[\w.>()-]+\s*,)?)\s*)re"
                       R"re((?:QStringLiteral\s*\(\s*|QString\s*\(\s*|QLatin1String\s*\(\s*|QStringView\s*\(\s*)?)re"
                       R"re(u?"((?:[^"\\]|\\.)+)")re"));
    QSet<QString> keys;
    for (auto it = call.globalMatch(source); it.hasNext();)
        keys.insert(it.next().captured(1));
    return keys;
}

QSet<QString> KeysReadBySources()
{
    QSet<QString> keys;
    QDirIterator it(QStringLiteral(ZLV_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        keys.unite(LiteralKeys(QString::fromUtf8(ReadBytes(it.next()))));
    return keys;
}

// The format placeholders of a text, in order: both languages must take the
// same arguments.
QStringList Placeholders(const QString& text)
{
    static const QRegularExpression spec(QStringLiteral(R"(%(?:\d+:)?-?\d*(?:\.\d+)?[dusefgnmpxDUSEFGNMPX%])"));
    QStringList found;
    for (auto it = spec.globalMatch(text); it.hasNext();)
        found.append(it.next().captured().toLower());
    return found;
}

QStringList BuiltInKeys()
{
    TMemIniFile additions;
    additions.SetStrings(SplitIniLines(BuiltInLanguageAdditions()));
    return additions.ReadSection(Ru);
}

} // namespace

TEST(DefaultLanguageFile, TheScannerFindsLiteralKeys)
{
    const QSet<QString> keys = LiteralKeys(R"(x = texts.Text("Plain"); lang.ReadText(QStringLiteral("Dotted.Key"), " ");
        LangText(u"Wide"); texts.Text(key); ReadText(QString("Q\"x"), ""); // FTexts.Text ("Spaced")
        NotText("Other"); MessageText(FContext.Texts(), QStringLiteral("Msg"), "default");
        MessageText(texts, "Short"); texts.TextOr(QLatin1String("Or"), fallback);)");
    EXPECT_EQ(keys, QSet<QString>({"Plain", "Dotted.Key", "Wide", "Q\\\"x", "Spaced", "Msg", "Short", "Or"}));
}

TEST(DefaultLanguageFile, HoldsEveryKeyTheCodeReadsInBothLanguages)
{
    ASSERT_TRUE(QFile::exists(SourceLanguageFile));
    TIniFileW ini(SourceLanguageFile);
    EXPECT_EQ(ini.ReadString("Common", "Default", ""), Ru);
    EXPECT_EQ(GetLanguageList(SourceLanguageFile), QStringList({Ru, En}));

    QSet<QString> keys = KeysReadBySources();
    for (const QString& key : LocalizedTexts::Keys())
        keys.insert(key);
    for (const QString& key : BuiltInKeys())
        keys.insert(key);
    for (const QString& key : keys) {
        const QString ru = ini.ReadString(Ru, key, ""), en = ini.ReadString(En, key, "");
        EXPECT_FALSE(ru.trimmed().isEmpty()) << "no Russian text for " << key.toStdString();
        EXPECT_FALSE(en.trimmed().isEmpty()) << "no English text for " << key.toStdString();
        EXPECT_EQ(Placeholders(ru), Placeholders(en)) << key.toStdString();
    }
}

// The Russian texts of the built-in additions stand in the file as released;
// the English ones are worded anew there (the released ones are not
// English), with the same placeholders.
TEST(DefaultLanguageFile, CarriesTheBuiltInAdditionsRussianAsReleasedEnglishReworded)
{
    TMemIniFile additions;
    additions.SetStrings(SplitIniLines(BuiltInLanguageAdditions()));
    ASSERT_EQ(additions.ReadSections(), QStringList({Ru, En}));
    TIniFileW ini(SourceLanguageFile);
    for (const QString& language : {Ru, En}) {
        const QStringList keys = additions.ReadSection(language);
        EXPECT_EQ(keys.size(), 43);
        for (const QString& key : keys) {
            const QString text = ini.ReadString(language, key, "<none>");
            if (language == Ru) {
                EXPECT_EQ(text, additions.ReadString(language, key, "")) << key.toStdString();
                continue;
            }
            EXPECT_EQ(Placeholders(text), Placeholders(additions.ReadString(language, key, ""))) << key.toStdString();
            // An English text in Latin letters only.
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\p{Cyrillic}")))) << key.toStdString();
        }
    }
}

TEST(DefaultLanguageFile, IsCopiedForANewUserAndNeedsNoCompletion)
{
    const QString installed = GetProgramFolder() + "locals.ini";
    ASSERT_TRUE(QFile::exists(installed)) << "the build copies data/locals.ini beside the programs";
    EXPECT_EQ(ReadBytes(installed), ReadBytes(SourceLanguageFile));

    QDir(GetSettingsFolder()).removeRecursively();
    ASSERT_TRUE(EnsureLanguageFile());
    const QString user = GetLanguageFilePath();
    EXPECT_EQ(ReadBytes(user), ReadBytes(installed));

    // Nothing is missing: the first start writes nothing.
    EXPECT_FALSE(CheckAndAddIniData(user, BuiltInLanguageAdditions()));
    LocalizedTexts texts;
    texts.Load();
    EXPECT_EQ(ReadBytes(user), ReadBytes(installed));
    EXPECT_EQ(texts.Text("Hour2AccText"), QString::fromUtf8("часа"));
    EXPECT_EQ(texts.Text("CantClearFlashText"), QString::fromUtf8("Не удалось отформатировать карту: "));

    // The user's own file is never replaced.
    TIniFileW(user).WriteString(Ru, "TitleFieldName", "Mine");
    const QByteArray own = ReadBytes(user);
    EXPECT_TRUE(EnsureLanguageFile());
    EXPECT_EQ(ReadBytes(user), own);
    EXPECT_TRUE(own.startsWith("\xFF\xFE")); // the first write made it UTF-16
    QDir(GetSettingsFolder()).removeRecursively();
}
