#pragma once
// The exception types that own code raises, and the one text that is shown and
// logged for any exception.

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every exception the system raises itself. Message is what a caller
// would log for it; subclasses may carry a friendlier text (see ExceptionText).
class ZelvorError : public std::exception
{
public:
    explicit ZelvorError(const QString& message);
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FWhat.constData(); }
    // What the log needs beyond the shown text (a library's own English
    // message, say); empty when the shown text says it all.
    virtual QString Cause() const { return {}; }

private:
    QString FMessage;
    QByteArray FWhat;
};

// Raised with the name of the operation that failed (never shown) and the text
// meant for the user.
class EExtraInfoException : public ZelvorError
{
public:
    EExtraInfoException(const QString& context, const QString& extraInfo);
    const QString& Context() const noexcept { return Message(); }
    const QString& GetExtraInfo() const noexcept { return ExtraInfo; }

    QString ExtraInfo;
};

// The text a program shows and logs for an exception: the extra information
// of an EExtraInfoException, the message of any other.
QString ExceptionText(const std::exception& e);
QString ExceptionText(const std::exception_ptr& e);
// The text an edge writes to the log: ExceptionText, followed by the cause in
// brackets when the exception carries one.
QString ExceptionLogText(const std::exception& e);
