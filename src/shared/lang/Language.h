#pragma once
// The language file "locals.ini": one section per language ("Русский",
// "English", ...), [Common] Default naming the current one; sections whose name
// holds "." carry other data and are no languages. Every user-visible text is
// read from it by key through TiniQuenbyLanguage.

#include "shared/base/Paths.h"
#include "shared/ini/IniFilesW.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// The language used when the file names none.
inline const QString DefaultLanguageName = QStringLiteral("Русский");

class TiniQuenbyLanguage
{
public:
    // Reads the language list (sorted without regard to case) and the current
    // language: [Common] Default (default "Русский") when the file has a
    // "Common" section, else the first language, else "Русский". A Default
    // that cannot name a language (a section name that does not read back,
    // "Common", a name with ".") is logged and taken as absent. A missing
    // file is an empty one.
    explicit TiniQuenbyLanguage(const QString& fileName);
    // Writes what the lookups added (Flush). A write that fails raises here,
    // so that the caller's series of lookups fails with it; while another
    // exception is under way it is only logged.
    ~TiniQuenbyLanguage() noexcept(false);
    TiniQuenbyLanguage(const TiniQuenbyLanguage&) = delete;
    TiniQuenbyLanguage& operator=(const TiniQuenbyLanguage&) = delete;

    // The text of Key in the current language, with "|" turned into a line
    // break ("\n") and "\\|" into a bar. A key missing there is taken from the
    // first language (sorted order) that has it and written into the current
    // one; a key no language has gets DefaultText, written into every language
    // (and into the current one when the file has languages but no section of
    // that name) when it is not empty. With an empty current language the result is
    // DefaultText as given and nothing is written. What the lookups add is
    // kept (later lookups see it) and written to the file in one write when
    // the object goes or at Flush: a start on an incomplete file reads a
    // few hundred texts, and one write for each would rewrite the whole file
    // as often. Safe to call from several threads.
    QString ReadText(const QString& key, const QString& defaultText);

    // Writes what the lookups added since the last write, in one write of
    // the file. Raises EIniFileException when the write fails, except for a
    // file whose encoding could not be told (IniEncodingError): it is logged
    // once and never written.
    void Flush();

    // Writes [Common] Default at once and makes Name the current language;
    // EIniFileException for a name that cannot name a language (see above).
    void SetLanguage(const QString& name);

    QString Language() const;
    QStringList LanguageList() const;

private:
    template <typename Write> void WriteBack(Write write);
    // [Section] Key as the lookups know it: what they added, else the file's.
    QString Stored(const QString& section, const QString& key) const;
    void Add(const QString& section, const QString& key, const QString& value);

    mutable QMutex FLock;
    TIniFileW FIniFile;
    QStringList FLanguageList;
    QString FLanguage;
    bool FWriteBackRefused = false;
    QList<IniValue> FAdded;              // in the order the lookups added them
    QHash<QString, QString> FAddedValue; // by section and key, case folded
};

// "|" -> line break, "\\|" -> "|", as the language file stores texts.
QString UnescapeLanguageText(const QString& value);

// The languages in file order, without "Common" and names holding ".".
QStringList GetLanguageList(const QString& fileName = GetLanguageFilePath());

// [Common] Default as stored (even empty) when the key exists and can name a
// language, otherwise the first language of the file, otherwise "".
QString GetDefaultLanguage(const QString& fileName = GetLanguageFilePath());

// Adds to the file every key of the ini-shaped Text that the file lacks (a key
// with an empty value counts as present; keys held are never changed); a key
// the text holds twice in one section is added with its first value. Returns
// whether anything was added; a file whose encoding could not be told is
// logged and left as it is.
bool CheckAndAddIniData(const QString& iniFileName, const QString& iniText);

// The texts added to every language file at start, so that the file of an
// older release gets these keys: sections [Русский] and [English], 43 keys.
QString BuiltInLanguageAdditions();

// Copies the default language file installed beside the programs
// (GetProgramFolder() + "locals.ini") into the settings folder when the user
// has none yet, creating the folder. Returns whether the user's file exists
// afterwards; failures are logged.
bool EnsureLanguageFile();
