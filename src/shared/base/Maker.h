#pragma once
// Who makes the system and where it lives on the web: the about boxes show
// it, and the firmware of the readers' players is fetched from its site
// unless the settings name another address.

#include <QString>

inline const QString MakerName = QStringLiteral("Varnholt");
inline const QString MakerWebsite = QStringLiteral("https://www.varnholt.org/zelvor/");
inline const QString MakerEmail = QStringLiteral("zelvor@varnholt.org");
// The ZIP archive of the player firmware.
inline const QString DefaultFirmwareUrl = QStringLiteral("https://www.varnholt.org/zelvor/firmware/firmware.zip");
