#pragma once
// The block of localized texts: message and caption texts by key, loaded in
// one pass from the language file at start-up and at every settings load, and
// read from any thread afterwards. A program's context owns its block.

#include <QHash>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

class LocalizedTexts
{
public:
    // The text of a key as last loaded; " " for a key that was never loaded
    // (the language file's own placeholder for a text no language has).
    QString Text(const QString& key) const;

    // The text of a key, or Fallback (a built-in text) when the language
    // file has none: a blank text is the file's placeholder for a missing one.
    QString TextOr(const QString& key, const QString& fallback) const;

    // Replaces the texts of the given keys (keeps the others).
    void Set(const QHash<QString, QString>& texts);

    // Reads every key of the block from the language file
    // (GetLanguageFilePath()) with the default " " and stores the texts; "&"
    // is removed from the field names. A key no language has is written as
    // " " into every language section. Lets the language file's write errors
    // (EIniFileException) pass.
    void Load();

    // The keys of the block, in load order (the first 21 name book fields).
    static const QStringList& Keys();

private:
    mutable QReadWriteLock FLock;
    QHash<QString, QString> FTexts;
};
