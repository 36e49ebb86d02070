// Writes the audio files of a folder onto a "card" folder as one book, the
// way the recorders do (chunked copy, every file, the folder and the
// playlist flushed). Timed from outside by hyperfine against cp + sync.
//
// zlv_bench_copy SOURCE_FOLDER CARD_FOLDER

#include "cards/BookCopier.h"
#include "cards/CardLayout.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE_FOLDER CARD_FOLDER\n", argv[0]);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    QStringList files;
    for (const QString& name : QDir(source).entryList({"*.mp3"}, QDir::Files, QDir::Name))
        files.append(source + u'/' + name);
    CardLayout card(QString::fromLocal8Bit(argv[2]));
    BookTagValues tags;
    tags.Title = QStringLiteral("Benchmark");
    tags.Author = QStringLiteral("Zelvor");
    tags.File_num = files.size();
    qint64 copied = 0;
    try {
        const LocalizedTexts texts; // built-in messages: no language file here
        WriteBookToCard(card, texts, files, BookTagsOf(tags), {},
                        {[&](const CopyProgress& p) { copied += p.Delta; }, {}});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return copied > 0 ? 0 : 1;
}
