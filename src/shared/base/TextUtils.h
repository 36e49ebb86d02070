#pragma once
// Small text helpers for the user interface.

#include <QString>

// Every "&" removed: turns a caption with its accelerator mark into a hint or
// a name for the screen reader ("&Record" -> "Record").
QString RemoveAmpersand(const QString& text);
