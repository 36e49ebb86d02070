#pragma once
// What a program takes from the language the librarian chose, besides the
// texts of the language file: the locale its dates and numbers are written
// in (month names, decimal separator) and Qt's own texts (the buttons of
// message boxes, the file dialogs).

#include <QLocale>
#include <QString>

// The locale of a language of the language file, found by the language's
// own name ("Русский") or its English one ("English"); the C locale for a
// name no locale has.
QLocale LanguageLocale(const QString& language);

// Makes the locale of Language the program's default and installs Qt's own
// catalogue of that language in place of the one installed before (none for
// a language Qt has no catalogue of: Qt then speaks English).
void ApplyProgramLanguage(const QString& language);

// Back to the system's locale and Qt's own English texts (a test's end).
void ResetProgramLanguage();
