#pragma once
// The result pop-up: when a recording job ends its result shows in a small
// window that stays on top at the bottom-right of the screen and asks the
// librarian to take the card out. Results of several jobs queue up and can be
// paged through; when a card is taken out, the results of every job whose
// card is no longer in drop out by themselves, and the window hides when none
// is left.

#include "recorder/RecordParameters.h"

#include <QList>
#include <QSet>
#include <QTimer>
#include <QWidget>

class ProgramContext;
class QAction;
class QLabel;
class QToolButton;
class TAccTntMemo;

class TPopupResultForm : public QWidget, public RecordingResults
{
    Q_OBJECT
public:
    explicit TPopupResultForm(ProgramContext& context, QWidget* parent = nullptr);

    // Queues the result; the first one is shown at once, later ones wait
    // behind the shown one. The window comes to the front either way, without
    // taking the keyboard from the window the librarian works in.
    void AddResult(const QString& text, const TRecordParameters& job) override;

    // Shows the n-th queued result; "Index is out of bounds" otherwise.
    void ShowResult(int n);

    // Drops the results whose card is no longer in and shows, of those left,
    // the one that was shown (else the first); hides when none is left.
    void DropResultsOfRemovedMedia();

    int Count() const { return int(FResults.size()); }
    // The shown result, -1 when none.
    int ItemIndex() const { return FItemIndex; }
    QString ResultText(int n) const { return FResults.at(n).Text; }

    // Places the window 20 pixels off the bottom-right corner of the
    // available area of its screen (panels excluded).
    void PlaceWindow();
    // The texts of the language file's current language.
    void Localize();

    // How often the removable media are looked at while results wait.
    int MediaCheckIntervalMs = 1000;

    QLabel* lblRemoveDisk;
    QAction* actPrev;
    QAction* actNext;
    QAction* actCloseWnd;
    QToolButton* btnPrev;
    QToolButton* btnNext;
    QToolButton* btnCloseWnd;
    TAccTntMemo* mmoMessage;

    void actPrevExecute();
    void actNextExecute();
    void actCloseWndExecute();

private:
    struct Result {
        QString Text;
        TRecordParameters Job; // the pop-up's own copy
    };

    void UpdateActions();
    void SpeakResult();
    void ClearAndHide();
    // The mount paths of the removable media that hold a card now.
    QSet<QString> MountedMedia() const;
    // Looks at the media; a card that went away since the last look counts
    // as a removal.
    void CheckMedia();
    void StartMediaWatch();

    ProgramContext& FContext;
    QList<Result> FResults;
    int FItemIndex = -1;
    QTimer FMediaTimer;
    QSet<QString> FLastMounted;
};
