#pragma once
// The process-wide block of localized texts: message and caption texts by key,
// loaded in one pass from the language file at start-up and at every settings
// load, and read from any thread afterwards.

#include <QHash>
#include <QString>

// The text of a key as last loaded; " " for a key that was never loaded (the
// language file's own placeholder for a text no language has).
QString LocalizedText(const QString& key);

// Replaces the texts of the given keys (keeps the others).
void SetLocalizedTexts(const QHash<QString, QString>& texts);
