#pragma once
// A message for the librarian from its language-file key, formatted with the
// checked formatter. The key's text is used when the language file has one;
// a blank text (a key no language has, or one outside the loaded block) and
// a text that does not fit the arguments give the built-in default instead,
// so that no box is ever shown empty.

#include <QString>
#include <QVariantList>

class LocalizedTexts;

QString MessageText(const LocalizedTexts& texts, const QString& key, const QString& builtInDefault,
                    const QVariantList& args = {});

// The caption of a field the librarian must fill (the book card's rows, the
// reader card's editors): the language's mark of a required field, a blank,
// and the field's caption, so that a screen reader tells it before OK does.
QString RequiredFieldCaption(const LocalizedTexts& texts, const QString& caption);
