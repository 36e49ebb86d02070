/*
 * Holds the localized texts in one hash behind a read-write lock, so many threads can read texts
 * while a load merges in new ones.
 */
#include "shared/LocalizedTexts.h"

#include <QReadWriteLock>

namespace {
QReadWriteLock textsLock;
QHash<QString, QString> texts;
} // namespace

QString LocalizedText(const QString& key)
{
    QReadLocker lock(&textsLock);
    return texts.value(key, QStringLiteral(" "));
}

void SetLocalizedTexts(const QHash<QString, QString>& newTexts)
{
    QWriteLocker lock(&textsLock);
    for (auto it = newTexts.cbegin(); it != newTexts.cend(); ++it)
        texts.insert(it.key(), it.value());
}
