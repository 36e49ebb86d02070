/*
 * Builds the stored texts of the exception types and picks the shown text by the most specific
 * known type: ExtraInfo first, then Message, then what() read in the local 8-bit encoding.
 */
#include "shared/base/Exceptions.h"

// what() hands out FWhat's bytes, kept as UTF-8 for as long as the exception lives.
ZelvorError::ZelvorError(const QString& message) : FMessage(message), FWhat(message.toUtf8()) {}

EExtraInfoException::EExtraInfoException(const QString& context, const QString& extraInfo)
    : ZelvorError(context), ExtraInfo(extraInfo)
{
}

LocalizedError::LocalizedError(const QString& context, const QString& english, const QString& key,
                               const QString& builtIn, const QVariantList& args)
    : EExtraInfoException(context, english), FKey(key), FBuiltIn(builtIn), FArgs(args)
{
}

QString ExceptionText(const std::exception& e)
{
    // EExtraInfoException is tested first because it is a ZelvorError too; the other order would
    // show a LocalizedError's context instead of its text.
    if (auto extra = dynamic_cast<const EExtraInfoException*>(&e))
        return extra->ExtraInfo;
    if (auto own = dynamic_cast<const ZelvorError*>(&e))
        return own->Message();
    return QString::fromLocal8Bit(e.what());
}

QString ExceptionLogText(const std::exception& e)
{
    const QString text = ExceptionText(e);
    const auto own = dynamic_cast<const ZelvorError*>(&e);
    const QString cause = own ? own->Cause() : QString();
    return cause.isEmpty() ? text : text + QStringLiteral(" [") + cause + QLatin1Char(']');
}

QString ExceptionText(const std::exception_ptr& e)
{
    if (!e)
        return {};
    try {
        // Rethrown only to learn the type; anything not derived from std::exception gets a fixed
        // text.
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ExceptionText(ex);
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}
