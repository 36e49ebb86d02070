#pragma once
// The one-line log of each program. Every line is exactly the caller's text
// (the import program's log puts the date and time before it); the file is
// opened and closed for every line so other programs and an editor can read
// it at any time.

#include <QString>

// Folder of all the programs' logs: $XDG_STATE_HOME/Varnholt/Zelvor/ (ends in
// "/"). Computed on every call, like every path.
QString GetLogFolder();

// One log file in the log folder, such as "Zelvor.log". A program's context
// owns the log of that program; tests make their own.
class ProgramLog
{
public:
    // The import program's log ("ZlvImport.log") starts each line with the
    // local date and time ("2026-12-14 15:37:22.123 "): that program works
    // unattended for hours, and its lines must be matched to the moment they
    // happened. Every writer of that file stamps, with a context or without.
    explicit ProgramLog(const QString& fileName);

    const QString& FileName() const { return FFileName; }
    QString FilePath() const;

    // Appends Text and a line feed. Never throws: a log that cannot be
    // written must not abort the work it reports on. Lines from several
    // threads and processes never interleave (one append write per line).
    // Returns false when the line could not be written.
    bool Write(const QString& text) const;

private:
    QString FFileName;
    bool FTimeStamped;
};

// The log of this process, named after the executable ("Zelvor" writes
// "Zelvor.log"). The programs' executables carry the programs' names, so a
// routine without a context writes into the same file as the context of its
// program.
ProgramLog ProcessLog();
QString GetLogFilePath();
bool WriteLog(const QString& text);
