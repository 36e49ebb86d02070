#pragma once

// The names the four programs meet under on the session bus. The .service and
// interface XML files under dbus/ spell the same names.

#include <QString>

inline const QString ZelvorBusName = QStringLiteral("org.varnholt.Zelvor");
inline const QString RecorderBusName = QStringLiteral("org.varnholt.ZlvRecorder");
inline const QString ImportBusName = QStringLiteral("org.varnholt.ZlvImport");
inline const QString OrderBusName = QStringLiteral("org.varnholt.ZlvOrder");

inline const QString RecorderObjectPath = QStringLiteral("/RecorderServer");
inline const QString RecorderServer2Interface = QStringLiteral("org.varnholt.ZlvRecorder.RecorderServer2");
inline const QString ImportObjectPath = QStringLiteral("/Import");
