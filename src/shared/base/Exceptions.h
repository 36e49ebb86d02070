#pragma once
// The exception types that own code raises, and the one text that is shown and
// logged for any exception.

#include <QByteArray>
#include <QString>
#include <QVariantList>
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

// An error whose librarian's text is the language file's: the text of Key,
// or BuiltIn (the Russian one, "%s" for each of Args) when the file has none.
// It is raised deep down, in any thread, where no program's texts are at
// hand; ProgramContext::UserText words it in the chosen language. The extra
// information stays the English text given, for the log and for callers
// that read it.
class LocalizedError : public EExtraInfoException
{
public:
    LocalizedError(const QString& context, const QString& english, const QString& key, const QString& builtIn,
                   const QVariantList& args = {});
    const QString& Key() const noexcept { return FKey; }
    const QString& BuiltIn() const noexcept { return FBuiltIn; }
    const QVariantList& Args() const noexcept { return FArgs; }

private:
    QString FKey;
    QString FBuiltIn;
    QVariantList FArgs;
};

// The text a program shows and logs for an exception: the extra information
// of an EExtraInfoException, the message of any other.
QString ExceptionText(const std::exception& e);
QString ExceptionText(const std::exception_ptr& e);
// The text an edge writes to the log: ExceptionText, followed by the cause in
// brackets when the exception carries one.
QString ExceptionLogText(const std::exception& e);
