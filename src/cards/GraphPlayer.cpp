#include "cards/GraphPlayer.h"

#include "shared/base/Exceptions.h"

#include <QAudioOutput>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace
{

// How long the media system may take to open a file and tell whether it can
// play it; it reads only the file's start, so a longer wait means it hangs.
constexpr int VerdictTimeoutMs = 15000;

// One QMediaPlayer per file: the player keeps the error of a file it failed
// on until it plays again, so a fresh one is the only sure start for the next
// file's verdict.
class MediaPlayerSink : public PlayerSink
{
public:
    ~MediaPlayerSink() override { Clear(); }

    void Clear() override
    {
        if (FPlayer)
            FPlayer->stop();
        FPlayer.reset();
        FOutput.reset();
    }
    void Render(const QString& FileName) override
    {
        Clear();
        FOutput = std::make_unique<QAudioOutput>();
        FPlayer = std::make_unique<QMediaPlayer>();
        FPlayer->setAudioOutput(FOutput.get());
        FPlayer->setSource(QUrl::fromLocalFile(QFileInfo(FileName).absoluteFilePath()));
        const QString failure = AwaitVerdict(FileName);
        if (!failure.isEmpty()) {
            Clear();
            throw ZelvorError(failure);
        }
    }
    void Run() override
    {
        if (FPlayer)
            FPlayer->play();
    }
    void Stop() override
    {
        if (FPlayer)
            FPlayer->stop();
    }

private:
    // The media system opens the file after setSource has returned and tells
    // by its signals whether it can play it. Waits for that verdict, within
    // a limit; the librarian's input waits meanwhile, so no other action runs
    // inside the wait. Returns the failure's text, empty when it can play.
    QString AwaitVerdict(const QString& FileName)
    {
        QMediaPlayer& player = *FPlayer;
        const auto decided = [&player] {
            const QMediaPlayer::MediaStatus status = player.mediaStatus();
            return player.error() != QMediaPlayer::NoError ||
                   (status != QMediaPlayer::NoMedia && status != QMediaPlayer::LoadingMedia);
        };
        if (!decided()) {
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(&player, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
            QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &loop, [&loop, &decided] {
                if (decided())
                    loop.quit();
            });
            limit.start(VerdictTimeoutMs);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (player.error() != QMediaPlayer::NoError)
            return player.errorString();
        switch (player.mediaStatus()) {
        case QMediaPlayer::InvalidMedia:
            return QStringLiteral("The file cannot be played: ") + FileName;
        case QMediaPlayer::NoMedia:
        case QMediaPlayer::LoadingMedia:
            return QStringLiteral("The media system gave no answer for ") + FileName;
        default:
            return {};
        }
    }

    std::unique_ptr<QAudioOutput> FOutput;
    std::unique_ptr<QMediaPlayer> FPlayer;
};

} // namespace

std::unique_ptr<PlayerSink> MakeMediaPlayerSink()
{
    return std::make_unique<MediaPlayerSink>();
}

TGraphPlayer::TGraphPlayer(std::unique_ptr<PlayerSink> Sink) : FSink(std::move(Sink)) {}

TGraphPlayer::~TGraphPlayer()
{
    FSink->Stop();
}

void TGraphPlayer::Play(const QString& FileName)
{
    const QFileInfo info(FileName);
    const qint64 size = info.isFile() ? info.size() : -1;
    if (size <= 0)
        return;
    FSink->Clear();
    FCurrentFile.clear();
    FSink->Render(FileName);
    FSink->Run();
    FCurrentFile = FileName;
}

void TGraphPlayer::Stop()
{
    FSink->Stop();
    FCurrentFile.clear();
}
