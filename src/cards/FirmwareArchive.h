#pragma once
// The player's firmware as the maker ships it: a ZIP archive whose files,
// stored folders dropped, are copied to a card's root.

#include "shared/base/Exceptions.h"

#include <QString>

class LocalizedTexts;

// An archive that could not be unpacked: shown as the localized
// "CantUnpackFile" text, logged with the reason (the archive library's
// message, or the entry that was refused and why).
class FirmwareArchiveError : public EExtraInfoException
{
public:
    FirmwareArchiveError(const QString& shownText, const QString& reason);
    QString Cause() const override { return FReason; }

private:
    QString FReason;
};

// Unpacks ArchivePath into FirmwareFilesFolder: every regular file of the
// archive, from whatever stored folder, lands directly in that folder, which
// afterwards holds exactly the archive's files (it is unpacked beside it and
// swapped in whole). Names without the archive's Unicode flag are read as
// CP866. Refuses the whole archive, leaving the folder as it was, when an
// entry is a link, has an absolute path or "..", is too large or names a
// file a second time. Throws FirmwareArchiveError (context "ArcOnError") on
// any failure.
void UnpackFirmware(const QString& archivePath, const QString& firmwareFilesFolder, const LocalizedTexts& texts);
