#pragma once
// The window side of an in-process recording, and of the bucket copied as an
// XML folder: the copying runs in a worker thread while the progress window
// shows it and offers its cancel, the main window stays responsive (the
// caller turns off what must not start meanwhile and makes it refuse to
// close) and the program's other windows are disabled. GUI thread only.

#include "shared/ui/ProgressForm.h"

#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QString>

#include <functional>

class CardRecording;
class QWidget;

// Shows Progress, disables the other windows but MainWindow, runs Work in a
// worker thread and returns when it ends, with the windows as they were.
// ConnectReports connects the work's signals to the progress window with
// Guard as the context: reports still queued at the end die with it rather
// than land on a hidden window. Work must not raise.
void RunWithProgress(TFormProgress& progress, QWidget* mainWindow,
                     const std::function<void(QObject& guard)>& connectReports, const std::function<void()>& work);

// Connects a worker's reports to the progress window (queued, as the worker
// emits them in its thread): BookStarted(int index, QString caption) sets the
// books label, FileStarted(QString name) the files label, Progress(int file,
// int total) the two bars, in percent.
template <class Work> void ConnectProgressReports(const Work& work, TFormProgress& progress, QObject& guard)
{
    QObject::connect(&work, &Work::BookStarted, &guard,
                     [&progress](int, const QString& caption) { progress.BooksLabel->setText(caption); });
    QObject::connect(&work, &Work::FileStarted, &guard, [&progress](const QString& name) {
        progress.FilesLabel->setText(name);
        progress.FilesProgress->setValue(0);
    });
    QObject::connect(&work, &Work::Progress, &guard, [&progress](int file, int total) {
        progress.FilesProgress->setValue(file);
        progress.BooksProgress->setValue(total);
    });
}

// Runs Recording to its end and returns the books done; the run's error is
// raised again here, after the progress window is hidden and the windows
// are enabled again.
int RunCardRecording(CardRecording& recording, TFormProgress& progress, QWidget* mainWindow);
