#include "shared/ui/ProgressForm.h"

#include "shared/ui/AccessibleControls.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

TFormProgress::TFormProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormProgress"));
    setWindowTitle(QStringLiteral("Zelvor"));
    setFixedSize(411, 205);

    // The bevel is drawn behind the controls, not around them as their
    // parent, so that it can stay out of the screen reader's tree while the
    // controls remain children of the window.
    constexpr int bevelMargin = 8;
    constexpr int contentMargin = 2 * bevelMargin;
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::StyledPanel);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(rect().adjusted(bevelMargin, bevelMargin, -bevelMargin, -bevelMargin));
    bevel->lower();
    MarkAccessibleDecoration(bevel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(contentMargin, contentMargin, contentMargin, contentMargin);

    auto makeLabel = [&](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setFixedWidth(329);
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    auto makeBar = [&](const char* name) {
        auto* bar = new AccProgressBar(this);
        bar->setObjectName(QString::fromLatin1(name));
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    };
    BooksLabel = makeLabel("BooksLabel");
    BooksProgress = makeBar("BooksProgress");
    FilesLabel = makeLabel("FilesLabel");
    FilesProgress = makeBar("FilesProgress");
    // A screen reader names each bar by the label above it, as it reads now.
    BooksLabel->setBuddy(BooksProgress);
    FilesLabel->setBuddy(FilesProgress);

    bnCancel = new TAccTntBitBtn(this);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    bnCancel->setText(QStringLiteral("Отмена"));
    bnCancel->setAutoDefault(false);
    connect(bnCancel, &QPushButton::clicked, this, &TFormProgress::bnCancelClick);

    layout->addWidget(BooksLabel);
    layout->addWidget(BooksProgress);
    layout->addWidget(FilesLabel);
    layout->addWidget(FilesProgress);
    layout->addStretch();
    layout->addWidget(bnCancel, 0, Qt::AlignHCenter);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void TFormProgress::HideProgress()
{
    Q_ASSERT(QThread::currentThread() == thread());
    CanClose = true;
    hide();
}

void TFormProgress::bnCancelClick()
{
    Cancelled = true;
    // One click only: the work sees the flag at its next check.
    bnCancel->setEnabled(false);
}

void TFormProgress::showEvent(QShowEvent* event)
{
    // A restore from the task bar shows the window again (spontaneously):
    // the running work keeps its bars and, above all, its Cancel.
    if (event->spontaneous()) {
        QDialog::showEvent(event);
        return;
    }
    BooksProgress->setValue(0);
    FilesProgress->setValue(0);
    BooksLabel->clear();
    FilesLabel->clear();
    CanClose = false;
    Cancelled = false;
    bnCancel->setEnabled(true);
    QDialog::showEvent(event);
}

void TFormProgress::closeEvent(QCloseEvent* event)
{
    if (!CanClose) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFormProgress::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !CanClose) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormProgress::reject()
{
    if (CanClose)
        QDialog::reject();
}
