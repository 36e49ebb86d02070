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

    // The lines added so far: each a label and its picture.
    struct SplashLine {
        QLabel* Label;
        QLabel* Image;
    };
    const QList<SplashLine>& Lines() const { return FLines; }

    // The picture of 520 x 479 pixels behind the window.
    static QPixmap SplashPicture();

private:
    void pump();

    QList<SplashLine> FLines;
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

// The small picture of the application (its window icon, or a drawn one).
QPixmap ApplicationIconPixmap();
