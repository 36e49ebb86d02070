#pragma once
// Starting a program with the librarian's session: a desktop entry in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart). Switching it off
// removes the user's entry; where the system starts the program for every
// user (an entry of the same name in an $XDG_CONFIG_DIRS autostart folder),
// a user entry with "Hidden=true" is left in its place, which the session
// reads as "not for me".

#include <QString>
#include <QStringList>

class XdgAutostart
{
public:
    // EntryName: the file name, "ZlvOrder.desktop". UserFolder and
    // SystemFolders: the autostart folders themselves.
    XdgAutostart(QString entryName, QString userFolder, QStringList systemFolders);
    // The folders of this session (QStandardPaths' configuration folders).
    static XdgAutostart ForSession(const QString& entryName);

    // Writes the user's entry starting Program (full path) under Name.
    // Raises EExtraInfoException when the entry cannot be written.
    void Enable(const QString& name, const QString& program) const;
    // Removes the user's entry, or hides the system's. Raises
    // EExtraInfoException when the entry cannot be removed or written.
    void Disable(const QString& name) const;

    QString UserEntryPath() const { return FUserFolder + u'/' + FEntryName; }
    bool SystemEntryExists() const;
    // Whether the session starts the program at the next log-in: the user's
    // entry when there is one, else the first system entry; an entry that is
    // hidden or switched off ("Hidden=true", "X-GNOME-Autostart-enabled=false")
    // starts nothing.
    bool StartsAtLogin() const;

private:
    void writeEntry(const QStringList& lines) const;

    QString FEntryName;
    QString FUserFolder;
    QStringList FSystemFolders;
};

// The Exec value of a desktop entry that runs Program with no arguments:
// quoted, with the characters the entry's rules reserve escaped.
QString DesktopExecValue(const QString& program);
