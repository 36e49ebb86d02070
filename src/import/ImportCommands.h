#pragma once
// The commands other programs send to the import program over the session
// bus: the object /Import with the interface
// "org.varnholt.ZlvImport.Commands" (the adaptor is generated from
// dbus/org.varnholt.ZlvImport.Commands.xml). The calls need no answer; each
// one is handed on as CommandReceived from the event loop, after the bus call
// has returned, so a command that opens a window or a dialog never holds up
// the bus.

#include "shared/ipc/BusNames.h"
#include <QDBusConnection>
#include <QObject>
#include <QString>

class ImportCommands : public QObject
{
    Q_OBJECT
public:
    enum class Command { ImportXmlList, ImportFolder, ImportPlaylist, ImportFileList, ImportFtp, ReloadQueue, Quit };
    Q_ENUM(Command)

    static inline const QString& ObjectPath = ImportObjectPath;

    explicit ImportCommands(QObject* parent = nullptr);
    ~ImportCommands() override;

    // Puts the object on Bus at ObjectPath; false when the bus is not
    // connected or refuses it. Register before the program takes its name.
    bool Register(QDBusConnection bus);

public Q_SLOTS:
    // Called by the adaptor. They replace the window messages 0x600..0x605
    // and 0x610 of the Windows programs, in that order.
    void ImportXmlList() { queue(Command::ImportXmlList); }
    void ImportFolder() { queue(Command::ImportFolder); }
    void ImportPlaylist() { queue(Command::ImportPlaylist); }
    void ImportFileList() { queue(Command::ImportFileList); }
    void ImportFtp() { queue(Command::ImportFtp); }
    void ReloadQueue() { queue(Command::ReloadQueue); }
    void Quit() { queue(Command::Quit); }

Q_SIGNALS:
    void CommandReceived(ImportCommands::Command command);

private:
    void queue(Command command);

    QDBusConnection FBus;
    bool FRegistered = false;
};
