#include "cards/FirmwareArchive.h"

#include "shared/lang/LocalizedTexts.h"

FirmwareArchiveError::FirmwareArchiveError(const QString& shownText, const QString& reason)
    : EExtraInfoException(QStringLiteral("ArcOnError"), shownText), FReason(reason)
{
}

void UnpackFirmware(const QString& archivePath, const QString& firmwareFilesFolder, const LocalizedTexts& texts)
{
    Q_UNUSED(firmwareFilesFolder);
    throw FirmwareArchiveError(texts.Text(QStringLiteral("CantUnpackFile")),
                               QStringLiteral("Not built yet: ") + archivePath);
}
