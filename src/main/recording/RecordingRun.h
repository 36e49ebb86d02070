#pragma once
// The window side of an in-process recording: the copying runs in a worker
// thread while the progress window shows it and offers its cancel, the main
// window stays responsive (its record action is off and it refuses to close)
// and the program's other windows are disabled. GUI thread only.

class CardRecording;
class QWidget;
class TFormProgress;

// Runs Recording to its end and returns the books done; the run's error is
// raised again here, after the progress window is hidden and the windows
// are enabled again.
int RunCardRecording(CardRecording& recording, TFormProgress& progress, QWidget* mainWindow);
