/*
 * Keeps one desktop entry for the program in the user's autostart folder and reads whether the
 * session will start it. ForSession takes the folders from QStandardPaths. StartsAtLogin checks
 * the user's entry first, then the system folders in their listed order. Enable writes a complete
 * entry, while Disable either writes a hiding entry or deletes the user's. Writes go through
 * QSaveFile, so a failed write leaves the previous entry untouched.
 */
#include "order/XdgAutostart.h"

#include "shared/base/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace
{

// Whether the entry at Path, which exists, starts its program: the keys of
// its "[Desktop Entry]" group that turn it off, read as the session reads
// them (boolean values are "true" or "false").
bool EntryStarts(const QString& path)
{
    // An entry that cannot be opened is treated as starting nothing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Each group header resets the flag, so only keys between "[Desktop Entry]" and the
            // next header count.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inGroup || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // Keys and values are compared byte for byte after trimming, so any other spelling of a
        // value leaves the entry on.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    // An entry with neither key starts the program, as does an empty file.
    return true;
}

} // namespace

XdgAutostart::XdgAutostart(QString entryName, QString userFolder, QStringList systemFolders)
    : FEntryName(std::move(entryName)), FUserFolder(std::move(userFolder)), FSystemFolders(std::move(systemFolders))
{
}

XdgAutostart XdgAutostart::ForSession(const QString& entryName)
{
    // The list starts with the user's writable folder, which is removed so it is not searched
    // again as a system folder. For example, ~/.config and /etc/xdg give the user folder
    // ~/.config/autostart and the system folder /etc/xdg/autostart.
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

bool XdgAutostart::StartsAtLogin() const
{
    // A user entry decides on its own, even when a system entry of the same name exists.
    if (QFileInfo::exists(UserEntryPath()))
        return EntryStarts(UserEntryPath());
    for (const QString& folder : FSystemFolders) {
        const QString path = folder + u'/' + FEntryName;
        if (QFileInfo::exists(path))
            return EntryStarts(path);
    }
    return false;
}

void XdgAutostart::writeEntry(const QStringList& lines) const
{
    if (!QDir().mkpath(FUserFolder))
        RaiseFileError(0, FileAction::CreateFolder, FUserFolder);
    // QSaveFile writes to a temporary file and renames it on commit, so the entry is never seen
    // half written.
    QSaveFile file(UserEntryPath());
    if (!file.open(QIODevice::WriteOnly))
        RaiseFileError(0, FileAction::Write, UserEntryPath(), file.errorString());
    file.write((lines.join(u'\n') + u'\n').toUtf8());
    if (!file.commit())
        RaiseFileError(0, FileAction::Write, UserEntryPath(), file.errorString());
}

void XdgAutostart::Enable(const QString& name, const QString& program) const
{
    // The whole file is replaced, so a Hidden=true left by Disable goes with it.
    writeEntry({QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"), QStringLiteral("Name=") + name,
                QStringLiteral("Exec=") + DesktopExecValue(program), QStringLiteral("Terminal=false"),
                QStringLiteral("X-GNOME-Autostart-enabled=true")});
}

void XdgAutostart::Disable(const QString& name) const
{
    if (SystemEntryExists()) {
        // Without a user entry the system's entry would still run, so a user entry with
        // Hidden=true is written to shadow it.
        writeEntry({QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"),
                    QStringLiteral("Name=") + name, QStringLiteral("Hidden=true")});
        return;
    }
    QFile entry(UserEntryPath());
    // A user entry that is already missing needs nothing done.
    if (entry.exists() && !entry.remove())
        RaiseFileError(0, FileAction::Delete, UserEntryPath(), entry.errorString());
}

QString DesktopExecValue(const QString& program)
{
    // Inside the quotes '"', '`', '$' and '\' take a backslash; the value as a
    // whole is then a string value, whose own rule doubles every backslash.
    // "%" starts a field code and is doubled.
    QString quoted;
    for (QChar c : program) {
        // For example, /opt/a$b\c becomes "/opt/a\$b\\c" after this loop and the quotes, then
        // "/opt/a\\$b\\\\c" once every backslash is doubled.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    // For example, /opt/100% ends as "/opt/100%%"; this step adds no backslash, so its place after
    // the doubling changes nothing.
    quoted.replace(u'%', QStringLiteral("%%"));
    return quoted;
}
