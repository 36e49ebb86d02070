#include "cards/GraphPlayer.h"

#include "shared/base/Exceptions.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace
{

class MediaPlayerSink : public PlayerSink
{
public:
    MediaPlayerSink() { FPlayer.setAudioOutput(&FOutput); }
    ~MediaPlayerSink() override { FPlayer.stop(); }

    void Clear() override
    {
        FPlayer.stop();
        FPlayer.setSource(QUrl());
    }
    void Render(const QString& FileName) override
    {
        FPlayer.setSource(QUrl::fromLocalFile(QFileInfo(FileName).absoluteFilePath()));
        if (FPlayer.error() != QMediaPlayer::NoError) {
            const QString text = FPlayer.errorString();
            Clear();
            throw ZelvorError(text);
        }
    }
    void Run() override { FPlayer.play(); }
    void Stop() override { FPlayer.stop(); }

private:
    QAudioOutput FOutput;
    QMediaPlayer FPlayer;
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
