#include "shared/base/TextCodecs.h"

#include <QHash>
#include <QStringDecoder>

#include <array>
#include <iconv.h>

namespace
{

// One table per code page, built once through iconv: 256 code points to
// decode, and their reverse to encode.
struct CodePage {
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

// The multi-byte sequences of a text read as UTF-8.
struct Utf8Scan {
    qsizetype wellFormed = 0; // complete multi-byte characters
    qsizetype malformed = 0;  // bytes that start no valid sequence
    bool cutAtEnd = false;    // the text ends inside a character that began well
    qsizetype cutFrom = 0;    // where that character begins
};

// The length of the sequence a lead byte starts and the range its second byte
// must be in (which rules out overlong forms and surrogates); 0 for a byte
// that starts none.
int sequenceLength(uchar lead, uchar& low, uchar& high)
{
    low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
        return 4;
    }
    return 0;
}

Utf8Scan scanUtf8(const char* data, qsizetype size)
{
    Utf8Scan scan;
    qsizetype i = 0;
    while (i < size) {
        const uchar lead = uchar(data[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        uchar low, high;
        const int length = sequenceLength(lead, low, high);
        int taken = length > 0 ? 1 : 0;
        while (taken > 0 && taken < length && i + taken < size) {
            const uchar next = uchar(data[i + taken]);
            if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF))
                break;
            ++taken;
        }
        if (length > 0 && taken == length) {
            ++scan.wellFormed;
            i += length;
        } else if (taken > 0 && i + taken == size) {
            scan.cutAtEnd = true;
            scan.cutFrom = i;
            i = size;
        } else {
            ++scan.malformed;
            ++i;
        }
    }
    return scan;
}

} // namespace

QString DecodeCP1251(const QByteArray& bytes)
{
    return cp1251().decode(bytes);
}
QString DecodeCP866(const QByteArray& bytes)
{
    return cp866().decode(bytes);
}
QByteArray EncodeCP1251(const QString& text)
{
    return cp1251().encode(text);
}
QByteArray EncodeCP866(const QString& text)
{
    return cp866().encode(text);
}
bool IsRepresentableInCP866(const QString& text)
{
    return cp866().representable(text);
}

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
    const Utf8Scan scan = scanUtf8(bytes.constData(), bytes.size());
    return scan.malformed == 0 && !scan.cutAtEnd;
}

namespace
{

// A character cut off at the end is one U+FFFD, however many bytes are left.
QString fromScannedUtf8(const char* data, qsizetype size, const Utf8Scan& scan)
{
    if (!scan.cutAtEnd)
        return QString::fromUtf8(data, size);
    return QString::fromUtf8(data, scan.cutFrom) + QChar(QChar::ReplacementCharacter);
}

QString decodeUtf8(const QByteArray& bytes, qsizetype from, TextDecision& decision)
{
    const Utf8Scan scan = scanUtf8(bytes.constData() + from, bytes.size() - from);
    decision.Encoding = TextEncoding::Utf8;
    decision.Faithful = scan.malformed == 0;
    return fromScannedUtf8(bytes.constData() + from, bytes.size() - from, scan);
}

QString decodeUtf16(const QByteArray& bytes, qsizetype from, TextEncoding encoding, TextDecision& decision)
{
    decision.Encoding = encoding;
    QStringDecoder d(encoding == TextEncoding::Utf16LE ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                     QStringDecoder::Flag::Stateless);
    // A final odd byte is half a character cut off, like a cut UTF-8 ending.
    const qsizetype whole = (bytes.size() - from) & ~qsizetype(1);
    QString text = d.decode(QByteArrayView(bytes.constData() + from, whole));
    decision.Faithful = !d.hasError();
    if (whole < bytes.size() - from)
        text += QChar(QChar::ReplacementCharacter);
    return text;
}

// A text without a byte-order mark and an 8-bit fallback. Russian text in
// CP1251 or CP866 seldom forms a UTF-8 sequence (a capital letter before "»"
// does), and UTF-8 text is made of them: UTF-8 that is broken in a few places
// is still UTF-8, though not to be trusted. Where neither side clearly
// outweighs the other, the code page is used and not trusted either.
QString decodeEightBit(const QByteArray& bytes, TextEncoding fallback, TextDecision& decision)
{
    const Utf8Scan scan = scanUtf8(bytes.constData(), bytes.size());
    if (scan.wellFormed > 4 * scan.malformed) {
        decision.Encoding = TextEncoding::Utf8;
        decision.Faithful = scan.malformed == 0;
        return fromScannedUtf8(bytes.constData(), bytes.size(), scan);
    }
    decision.Encoding = fallback;
    decision.Faithful = scan.wellFormed <= scan.malformed;
    return fallback == TextEncoding::Ansi ? DecodeCP1251(bytes) : DecodeCP866(bytes);
}

} // namespace

QString DecodeText(const QByteArray& bytes, TextEncoding fallback, TextEncoding* detected)
{
    TextDecision decision;
    QString text = DecodeText(bytes, fallback, &decision);
    if (detected)
        *detected = decision.Encoding;
    return text;
}

QString DecodeText(const QByteArray& bytes, TextEncoding fallback, TextDecision* decision)
{
    TextDecision local;
    TextDecision& d = decision ? *decision : local;
    d = TextDecision();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeUtf8(bytes, 3, d);
    if (bytes.startsWith("\xFF\xFE"))
        return decodeUtf16(bytes, 2, TextEncoding::Utf16LE, d);
    if (bytes.startsWith("\xFE\xFF"))
        return decodeUtf16(bytes, 2, TextEncoding::Utf16BE, d);
    switch (fallback) {
    case TextEncoding::Ansi:
    case TextEncoding::Oem:
        return decodeEightBit(bytes, fallback, d);
    case TextEncoding::Utf8:
        return decodeUtf8(bytes, 0, d);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        return decodeUtf16(bytes, 0, fallback, d);
    }
    return {};
}
