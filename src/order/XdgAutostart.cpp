#include "order/XdgAutostart.h"

#include "shared/base/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace
{

const QString Operation = QStringLiteral("Autostart");

[[noreturn]] void Fail(const QString& text)
{
    throw EExtraInfoException(Operation, text);
}

} // namespace

XdgAutostart::XdgAutostart(QString entryName, QString userFolder, QStringList systemFolders)
    : FEntryName(std::move(entryName)), FUserFolder(std::move(userFolder)), FSystemFolders(std::move(systemFolders))
{
}

XdgAutostart XdgAutostart::ForSession(const QString& entryName)
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    folders.removeAll(user);
    for (QString& f : folders)
        f += QStringLiteral("/autostart");
    return XdgAutostart(entryName, user + QStringLiteral("/autostart"), folders);
}

bool XdgAutostart::SystemEntryExists() const
{
    for (const QString& folder : FSystemFolders) {
        if (QFile::exists(folder + u'/' + FEntryName))
            return true;
    }
    return false;
}

void XdgAutostart::writeEntry(const QStringList& lines) const
{
    if (!QDir().mkpath(FUserFolder))
        Fail(QStringLiteral("Cannot create the folder ") + FUserFolder);
    QSaveFile file(UserEntryPath());
    if (!file.open(QIODevice::WriteOnly))
        Fail(file.errorString());
    file.write((lines.join(u'\n') + u'\n').toUtf8());
    if (!file.commit())
        Fail(file.errorString());
}

void XdgAutostart::Enable(const QString& name, const QString& program) const
{
    writeEntry({QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"), QStringLiteral("Name=") + name,
                QStringLiteral("Exec=") + DesktopExecValue(program), QStringLiteral("Terminal=false"),
                QStringLiteral("X-GNOME-Autostart-enabled=true")});
}

void XdgAutostart::Disable(const QString& name) const
{
    if (SystemEntryExists()) {
        writeEntry({QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"),
                    QStringLiteral("Name=") + name, QStringLiteral("Hidden=true")});
        return;
    }
    QFile entry(UserEntryPath());
    if (entry.exists() && !entry.remove())
        Fail(entry.errorString());
}

QString DesktopExecValue(const QString& program)
{
    // Inside the quotes '"', '`', '$' and '\' take a backslash; the value as a
    // whole is then a string value, whose own rule doubles every backslash.
    // "%" starts a field code and is doubled.
    QString quoted;
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return quoted;
}
