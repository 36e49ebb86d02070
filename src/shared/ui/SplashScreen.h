#pragma once
// The splash window of the main program and the order tool: a picture with a
// growing list of progress lines (picture and text) and one status line at the
// bottom that each report replaces. It is shown from the start until the main
// window has been shown.
//
// The free procedures do nothing when there is no splash window (never
// created, or already released), and may be called from any thread: a report
// from another thread is carried to the GUI thread.

#include "shared/ui/AccessibleControls.h"

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class LocalizedTexts;
class QLabel;

// A grey rule as the splash's technical lines draw it: 2 pixels in the middle
// of its height.
class SplashRule : public QWidget
{
    Q_OBJECT
public:
    explicit SplashRule(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TSplashScreen : public QWidget
{
    Q_OBJECT
public:
    explicit TSplashScreen(QWidget* parent = nullptr);

    // The splash picture (drawn behind everything).
    QWidget* Image1;
    SplashRule* LineTop;
    SplashRule* LineBottom;
    QLabel* StatusImage;
    AccStatusLabel* lbStatus;

    void AddLine(const QString& text, const QPixmap& graphic);
    void SetStatus(const QString& text, const QPixmap& graphic);
    // Rewords the line or status last made from the text of a key of the
    // language file, after another language was chosen.
    void Retranslate(const LocalizedTexts& texts);

    // The lines added so far: each a label and its picture.
    struct SplashLine {
        QLabel* Label;
        QLabel* Image;
    };
    const QList<SplashLine>& Lines() const { return FLines; }

    // The picture of 520 x 479 pixels behind the window.
    static QPixmap SplashPicture();

protected:
    // The splash stays on top of every window: it steps aside while a dialog
    // or message box of the program is up, which it would cover, and comes
    // back when the last one has gone.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pump();
    void comeBackWhenUncovered();

    QList<SplashLine> FLines;
    QList<QPointer<QWidget>> FCovering;
    bool FSteppedAside = false;
};

// The splash window while it exists; null before it is created and after it
// is released.
TSplashScreen* SplashScreen();

// Creates and shows the splash window (once).
void CreateSplashScreen();
// Releases the splash window (it is freed by the event loop).
void ReleaseSplashScreen();

void SplashAddLine(const QString& text, const QPixmap& graphic);
void SplashAddLineFromList(const QString& text, const QList<QIcon>& imageList, int index);
void SplashSetStatus(const QString& text, const QPixmap& graphic);
void SplashSetStatusFromList(const QString& text, const QList<QIcon>& imageList, int index);
// A line or status worded by the text of Key; SplashRetranslate words it
// anew (main thread only).
void SplashAddLine(const LocalizedTexts& texts, const QString& key, const QPixmap& graphic);
void SplashSetStatus(const LocalizedTexts& texts, const QString& key, const QPixmap& graphic);
// Words the lines and the status made from keys in the texts' language
// (main thread only).
void SplashRetranslate(const LocalizedTexts& texts);

// The small picture of the application (its window icon, or a drawn one).
QPixmap ApplicationIconPixmap();
