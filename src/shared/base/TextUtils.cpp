/*
 * Removes every "&" from a copy of the caption; a doubled "&&" loses both.
 */
#include "shared/base/TextUtils.h"

QString RemoveAmpersand(const QString& text)
{
    QString result = text;
    result.remove(QLatin1Char('&'));
    return result;
}
