#include "shared/base/TextCodecs.h"

#include <QHash>
#include <QStringDecoder>

#include <array>
#include <iconv.h>

namespace {

// One table per code page, built once through iconv: 256 code points to
// decode, and their reverse to encode.
struct CodePage
{
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, char> fromUnicode;

    explicit CodePage(const char* name)
    {
        iconv_t cd = iconv_open("UTF-16LE", name);
        for (int b = 0; b < 256; ++b) {
            char in = char(b);
            char out[8] = {};
            char* inp = &in;
            char* outp = out;
            size_t inLeft = 1, outLeft = sizeof out;
            char16_t cp = u'?';
            if (cd != iconv_t(-1)) {
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && outLeft == sizeof out - 2)
                    cp = char16_t(uchar(out[0]) | (uchar(out[1]) << 8));
            } else if (b < 128) {
                cp = char16_t(b);
            }
            toUnicode[b] = cp;
            if (!fromUnicode.contains(cp))
                fromUnicode.insert(cp, char(b));
        }
        if (cd != iconv_t(-1))
            iconv_close(cd);
    }

    QString decode(const QByteArray& bytes) const
    {
        QString result(bytes.size(), Qt::Uninitialized);
        QChar* out = result.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            out[i] = QChar(toUnicode[uchar(bytes[i])]);
        return result;
    }

    QByteArray encode(const QString& text) const
    {
        QByteArray result;
        result.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i; // one character outside the code page, one "?"
            auto it = fromUnicode.constFind(c);
            result.append(it == fromUnicode.cend() ? '?' : *it);
        }
        return result;
    }

    bool representable(const QString& text) const
    {
        for (QChar c : text)
            if (!fromUnicode.contains(c.unicode()))
                return false;
        return true;
    }
};

const CodePage& cp1251()
{
    static const CodePage page("CP1251");
    return page;
}

const CodePage& cp866()
{
    static const CodePage page("CP866");
    return page;
}

bool hasNonAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (uchar(c) >= 0x80)
            return true;
    return false;
}

} // namespace

QString DecodeCP1251(const QByteArray& bytes) { return cp1251().decode(bytes); }
QString DecodeCP866(const QByteArray& bytes) { return cp866().decode(bytes); }
QByteArray EncodeCP1251(const QString& text) { return cp1251().encode(text); }
QByteArray EncodeCP866(const QString& text) { return cp866().encode(text); }
bool IsRepresentableInCP866(const QString& text) { return cp866().representable(text); }

QByteArray EncodeUtf16LE(const QString& text, bool withBom)
{
    QByteArray result;
    result.reserve((text.size() + 1) * 2);
    if (withBom)
        result.append("\xFF\xFE", 2);
    for (QChar c : text) {
        result.append(char(c.unicode() & 0xFF));
        result.append(char(c.unicode() >> 8));
    }
    return result;
}

bool IsValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString DecodeText(const QByteArray& bytes, TextEncoding fallback, TextEncoding* detected)
{
    auto use = [&](TextEncoding e) {
        if (detected)
            *detected = e;
    };
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        use(TextEncoding::Utf8);
        return QString::fromUtf8(bytes.mid(3));
    }
    if (bytes.startsWith("\xFF\xFE")) {
        use(TextEncoding::Utf16LE);
        QStringDecoder d(QStringDecoder::Utf16LE);
        return d.decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        use(TextEncoding::Utf16BE);
        QStringDecoder d(QStringDecoder::Utf16BE);
        return d.decode(bytes.mid(2));
    }
    switch (fallback) {
    case TextEncoding::Ansi:
    case TextEncoding::Oem:
        if (hasNonAscii(bytes) && IsValidUtf8(bytes)) {
            use(TextEncoding::Utf8);
            return QString::fromUtf8(bytes);
        }
        use(fallback);
        return fallback == TextEncoding::Ansi ? DecodeCP1251(bytes) : DecodeCP866(bytes);
    case TextEncoding::Utf8:
        use(fallback);
        return QString::fromUtf8(bytes);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        use(fallback);
        QStringDecoder d(fallback == TextEncoding::Utf16LE ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return d.decode(bytes);
    }
    }
    return {};
}
