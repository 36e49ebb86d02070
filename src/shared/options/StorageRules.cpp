/*
 * Checks storage names and folders before the storage list takes them. Each check gives a refusal
 * text, or an empty string when the value may be taken. Refusal reads each text from the language
 * file, falling back on the built-in text. The folder check compares folders through FolderForms
 * and NestingOf.
 */
#include "shared/options/StorageRules.h"

#include "shared/base/DelphiFormat.h"
#include "shared/base/Paths.h"
#include "shared/lang/Language.h"

#include <QDir>
#include <QFileInfo>

namespace
{

// The built-in texts, used when the language file has none.
const QString TextInvalid = QStringLiteral("A storage folder or name must not hold \";\" or a line break: %s");
const QString NameEmpty = QStringLiteral("A storage needs a name");
const QString NameTaken = QStringLiteral("Another storage is named %s already");
const QString FolderRoot =
    QStringLiteral("The root folder \"/\" cannot be a storage. Choose a folder of its own for the books.");
const QString FolderInside =
    QStringLiteral("The folder %s lies inside the storage %s (%s). A book folder must belong to one storage only.");
const QString FolderAround =
    QStringLiteral("The folder %s holds the storage %s (%s). A book folder must belong to one storage only.");

QString Refusal(const QString& key, const QString& builtIn, const QVariantList& args = {})
{
    // The language file is opened anew on every refusal.
    const QString format = TiniQuenbyLanguage(GetLanguageFilePath()).ReadText(key, builtIn);
    return FormatText(format, builtIn, args);
}

// The folder as written (tidied, ending in "/") and, when it exists, where
// its links lead.
QStringList FolderForms(const QString& folder)
{
    // The first form is always the written path, tidied and ending in "/": for example,
    // "/home/u/books/../lib" gives "/home/u/lib/". The trailing "/" keeps "/a/bc/" from counting
    // as inside "/a/b/".
    QStringList forms{IncludeTrailingPathDelimiter(QDir::cleanPath(folder))};
    // canonicalFilePath gives an empty string for a folder that does not exist, so only existing
    // folders get a second form, and only when it differs from the first.
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (!real.isEmpty() && !forms.contains(IncludeTrailingPathDelimiter(real)))
        forms.append(IncludeTrailingPathDelimiter(real));
    return forms;
}

enum class Nesting { None, Inside, Around };

Nesting NestingOf(const QStringList& folder, const QStringList& storage)
{
    // The same folder by its text is the caller's case; the same folder
    // reached through a link would list one catalogue twice.
    if (folder.first() == storage.first())
        return Nesting::None;
    // Every pair of forms is compared with a case-sensitive prefix test, testing Inside first. A
    // linked form equal to the other storage's written form therefore counts as Inside.
    for (const QString& a : folder) {
        for (const QString& b : storage) {
            if (a.startsWith(b))
                return Nesting::Inside;
            if (b.startsWith(a))
                return Nesting::Around;
        }
    }
    return Nesting::None;
}

} // namespace

QString StorageTextRefusal(const QString& text)
{
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return {};
    return Refusal(QStringLiteral("OptionsForm.Messages.StorageNameInvalid"), TextInvalid, {text});
}

QString StorageNameRefusal(const QString& alias, const QStringList& otherAliases)
{
    // The order is: empty (a name of spaces only counts as empty), then taken, then the kept
    // list's forbidden characters.
    if (alias.trimmed().isEmpty())
        return Refusal(QStringLiteral("OptionsForm.Messages.StorageNameEmpty"), NameEmpty);
    if (StorageAliasTaken(otherAliases, alias))
        return Refusal(QStringLiteral("OptionsForm.Messages.StorageNameTaken"), NameTaken, {alias});
    return StorageTextRefusal(alias);
}

QString StorageFolderRefusal(const QString& folder, const StorageList& others)
{
    const QStringList forms = FolderForms(folder);
    // Either form may be the root, so a link leading to "/" is refused too.
    if (forms.contains(QStringLiteral("/")))
        return Refusal(QStringLiteral("OptionsForm.Messages.StorageFolderRoot"), FolderRoot);
    if (const QString refusal = StorageTextRefusal(folder); !refusal.isEmpty())
        return refusal;
    for (const Storage& storage : others) {
        // The first other storage that nests with the folder decides the refusal.
        switch (NestingOf(forms, FolderForms(storage.Folder))) {
        case Nesting::None:
            break;
        case Nesting::Inside:
            return Refusal(QStringLiteral("OptionsForm.Messages.StorageFolderInside"), FolderInside,
                           {folder, storage.Alias, storage.Folder});
        case Nesting::Around:
            return Refusal(QStringLiteral("OptionsForm.Messages.StorageFolderAround"), FolderAround,
                           {folder, storage.Alias, storage.Folder});
        }
    }
    return {};
}
