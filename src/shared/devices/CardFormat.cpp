// Quick formatting of a card through UDisks2: unmount, a new file system of
// the same type and label, mount again. The service's errors are sorted into
// the kinds the record dialog words.

#include "shared/devices/RemovableMedia.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

namespace
{

const QString UDisksService = QStringLiteral("org.freedesktop.UDisks2");
const QString UDisksBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString UDisksFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString UDisksError = QStringLiteral("org.freedesktop.UDisks2.Error.");
const QString DBusError = QStringLiteral("org.freedesktop.DBus.Error.");
// Unmounting flushes what the card still has in memory; making a file system
// on a large card and the authorization dialog take their time too.
constexpr int QuickCallTimeoutMs = 30000;
constexpr int LongCallTimeoutMs = 300000;

FormatFailure FailureOf(const QString& errorName)
{
    static const struct {
        QString Name;
        FormatFailure Kind;
    } table[] = {
        {UDisksError + QStringLiteral("NotAuthorizedDismissed"), FormatFailure::Aborted},
        {UDisksError + QStringLiteral("Cancelled"), FormatFailure::Aborted},
        {UDisksError + QStringLiteral("NotAuthorized"), FormatFailure::SysError},
        {UDisksError + QStringLiteral("NotAuthorizedCanObtain"), FormatFailure::SysError},
        {UDisksError + QStringLiteral("DeviceBusy"), FormatFailure::CannotFormat},
        {UDisksError + QStringLiteral("Failed"), FormatFailure::CannotFormat},
        {UDisksError + QStringLiteral("NotSupported"), FormatFailure::CannotFormat},
        {UDisksError + QStringLiteral("OptionNotPermitted"), FormatFailure::Params},
        {DBusError + QStringLiteral("InvalidArgs"), FormatFailure::Params},
        {DBusError + QStringLiteral("UnknownObject"), FormatFailure::Params},
        {DBusError + QStringLiteral("ServiceUnknown"), FormatFailure::SysError},
        {DBusError + QStringLiteral("NoReply"), FormatFailure::SysError},
        {DBusError + QStringLiteral("Timeout"), FormatFailure::SysError},
        {DBusError + QStringLiteral("Disconnected"), FormatFailure::SysError},
        {DBusError + QStringLiteral("AccessDenied"), FormatFailure::SysError},
    };
    for (const auto& row : table)
        if (row.Name == errorName)
            return row.Kind;
    return FormatFailure::Other;
}

QDBusMessage Call(const QDBusConnection& bus, const QString& objectPath, const QString& interface,
                  const QString& method, const QVariantList& args, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(UDisksService, objectPath, interface, method);
    call.setArguments(args);
    // UDisks2 asks the librarian for a password when the desktop's policy
    // wants one.
    call.setInteractiveAuthorizationAllowed(true);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        throw CardFormatError(FailureOf(reply.errorName()), method + QStringLiteral(": ") + text);
    }
    return reply;
}

QString ReadBlockProperty(const QDBusConnection& bus, const QString& objectPath, const QString& name)
{
    const QDBusMessage reply = Call(bus, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {UDisksBlock, name}, QuickCallTimeoutMs);
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

} // namespace

VolumeIdentity RemovableMediaService::ReadVolumeIdentity(const RemovableCard&)
{
    throw CardFormatError(FormatFailure::SysError, QStringLiteral("Formatting is not available"));
}

QString RemovableMediaService::QuickFormat(const RemovableCard&, const VolumeIdentity&)
{
    throw CardFormatError(FormatFailure::SysError, QStringLiteral("Formatting is not available"));
}

void SystemRemovableMedia::RequireRemovableCard(const RemovableCard& card)
{
    // Asked afresh of sysfs: a caller's stale or forged card never makes
    // the service touch a fixed disk.
    for (const RemovableCard& c : ListRemovableDrives())
        if (c.DiskName == card.DiskName && c.Volume == card.Volume && c.MediumPresent)
            return;
    throw CardFormatError(
        FormatFailure::Params,
        QStringLiteral("%1 is no removable card").arg(card.DevicePath.isEmpty() ? card.Volume : card.DevicePath));
}

VolumeIdentity SystemRemovableMedia::ReadVolumeIdentity(const RemovableCard& card)
{
    RequireRemovableCard(card);
    const QString object = UDisksObjectPath(card.Volume);
    return {ReadBlockProperty(FBus, object, QStringLiteral("IdType")),
            ReadBlockProperty(FBus, object, QStringLiteral("IdLabel"))};
}

QString SystemRemovableMedia::QuickFormat(const RemovableCard& card, const VolumeIdentity& keep)
{
    RequireRemovableCard(card);
    if (keep.FileSystem.isEmpty())
        throw CardFormatError(FormatFailure::CannotFormat, card.DevicePath + QStringLiteral(" holds no file system"));
    const QString object = UDisksObjectPath(card.Volume);
    if (!MountedPathOf(card.Volume).isEmpty())
        Call(FBus, object, UDisksFilesystem, QStringLiteral("Unmount"), {QVariantMap()}, LongCallTimeoutMs);
    QVariantMap options;
    if (!keep.Label.isEmpty())
        options.insert(QStringLiteral("label"), keep.Label);
    // The librarian, not root, owns the new file system's root folder where
    // the type has owners (FAT and its kin have none).
    static const QStringList withoutOwners = {QStringLiteral("vfat"), QStringLiteral("exfat"), QStringLiteral("ntfs")};
    if (!withoutOwners.contains(keep.FileSystem))
        options.insert(QStringLiteral("take-ownership"), true);
    FLog.Write(QStringLiteral("Formatting ") + card.DevicePath + QStringLiteral(" as ") + keep.FileSystem);
    Call(FBus, object, UDisksBlock, QStringLiteral("Format"), {keep.FileSystem, options}, LongCallTimeoutMs);
    try {
        return EnsureMounted(card);
    } catch (const std::exception& e) {
        throw CardFormatError(FormatFailure::SysError, ExceptionText(e));
    }
}
