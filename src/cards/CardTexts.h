#pragma once
// Texts of the card routines by language key, with their "%s" and "%d"
// arguments filled in the way the language file writes them. Kept in one place
// so that the checked formatter of the shared core can replace it.

#include <QString>
#include <QStringList>

namespace CardTexts {

// Built-in texts of keys that are new with the card routines.
inline const QString UnsafeFileReferenceDefault =
    QStringLiteral("The playlist %s refers to a file outside the book: %s");
inline const QString FolderIsntBookDefault = QString::fromUtf8(
    "Обнаружена папка %s, которая не является книгой Zelvor. Продолжение невозможно");
inline const QString CardFullDefault =
    QStringLiteral("All book numbers from 1 to 999 on the card %s are taken. The book %s is not recorded.");

// Fills Pattern's conversions in order ("%s", "%d", "%u", also with an index
// "%1:s", a width or a precision such as "%.3d"); "%%" is one "%". A
// conversion without an argument stays as written.
QString Format(const QString& pattern, const QStringList& args);

// The localized text of Key, formatted with Args; Fallback where the
// language file has no text for a key the card routines brought in.
QString Text(const QString& key, const QStringList& args = {}, const QString& fallback = {});

} // namespace CardTexts
