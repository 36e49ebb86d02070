#pragma once
// The one-line log of each program. Every line is exactly the caller's text;
// the file is opened and closed for every line so other programs and an
// editor can read it at any time.

#include <QString>

// Sets the file name of this program's log (without folder), such as
// "Zelvor.log". Programs call it first thing in main(); until then the name is
// the executable's name + ".log".
void SetLogFileName(const QString& fileName);

// Folder of all the programs' logs: $XDG_STATE_HOME/Varnholt/Zelvor/ (ends in
// "/"). Computed on every call, like every path.
QString GetLogFolder();
QString GetLogFilePath();

// Appends Text and a line feed. Never throws: a log that cannot be written
// must not abort the work it reports on. Lines from several threads and
// processes never interleave (one append write per line). Returns false when
// the line could not be written.
bool WriteLog(const QString& text);
