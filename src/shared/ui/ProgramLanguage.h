#pragma once
// What a program takes from the language the librarian chose, besides the
// texts of the language file: the locale its dates and numbers are written
// in (month names, decimal separator) and Qt's own texts (the buttons of
// message boxes, the file dialogs).

#include <QFileSystemWatcher>
#include <QLocale>
#include <QObject>
#include <QString>

// The locale of a language of the language file, found by the language's
// own name ("Русский") or its English one ("English"); the C locale for a
// name no locale has.
QLocale LanguageLocale(const QString& language);

// Makes the locale of Language the program's default and installs Qt's own
// catalogue of that language in place of the one installed before (none for
// a language Qt has no catalogue of: Qt then speaks English).
void ApplyProgramLanguage(const QString& language);

// Back to the system's locale and Qt's own English texts (a test's end).
void ResetProgramLanguage();

// The language chosen in the language file ([Common] Default), watched: the
// main program's settings window and wizard write it there, and each of the
// other programs shows the windows it opens next in that language. Changed
// comes once per change of the choice, in the thread that made the watch.
class LanguageWatch : public QObject
{
    Q_OBJECT
public:
    explicit LanguageWatch(QObject* parent = nullptr);

    QString Language() const { return FLanguage; }

Q_SIGNALS:
    void Changed(const QString& language);

private:
    void check();

    // The file is replaced by a rename when it is written: the folder is
    // watched for that, the file for writes in place.
    QFileSystemWatcher FWatcher;
    QString FFile;
    QString FLanguage;
    // What tells one state of the file from the next: as the file is
    // replaced at each write, its inode is new even when the write left its
    // size and time stamp as they were (two writes within one tick of the
    // file system's clock).
    struct FileState {
        quint64 Inode = 0;
        qint64 ModifiedNs = -1;
        qint64 Size = -1;
        bool operator==(const FileState&) const = default;
    };
    static FileState stateOf(const QString& path);
    FileState FState;
};
