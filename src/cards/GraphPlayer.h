#pragma once
// The book preview player of the main window: plays one book file and stops it.
// Sound goes through a PlayerSink, QMediaPlayer with an audio output in the
// programs, a fake in tests (no test needs a sound device).

#include <QString>

#include <memory>

class PlayerSink
{
public:
    virtual ~PlayerSink() = default;
    // Forgets the current file.
    virtual void Clear() = 0;
    // Prepares FileName for playing once the media system has opened it and
    // said it can play it; raises ZelvorError with the media system's text
    // when it cannot, and nothing plays then.
    virtual void Render(const QString& FileName) = 0;
    virtual void Run() = 0;
    virtual void Stop() = 0;
};

// The sink over QMediaPlayer and the default audio output.
std::unique_ptr<PlayerSink> MakeMediaPlayerSink();

class TGraphPlayer
{
public:
    explicit TGraphPlayer(std::unique_ptr<PlayerSink> Sink = MakeMediaPlayerSink());
    ~TGraphPlayer();
    TGraphPlayer(const TGraphPlayer&) = delete;
    TGraphPlayer& operator=(const TGraphPlayer&) = delete;

    // Plays FileName in place of what plays now; a missing or empty file
    // changes nothing. A file the media system cannot play raises, and
    // nothing plays then.
    void Play(const QString& FileName);
    void Stop();
    const QString& CurrentFile() const { return FCurrentFile; }

private:
    std::unique_ptr<PlayerSink> FSink;
    QString FCurrentFile;
};
