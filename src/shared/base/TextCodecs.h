#pragma once
// The legacy 8-bit code pages and the Unicode forms of text files. "ANSI" is
// CP1251 and "OEM" is CP866, as on the Russian systems the files come from.

#include <QByteArray>
#include <QString>

enum class TextEncoding { Ansi, Oem, Utf8, Utf16LE, Utf16BE };

QString DecodeCP1251(const QByteArray& bytes);
QString DecodeCP866(const QByteArray& bytes);
// Characters the code page lacks become "?".
QByteArray EncodeCP1251(const QString& text);
QByteArray EncodeCP866(const QString& text);
bool IsRepresentableInCP866(const QString& text);

QByteArray EncodeUtf16LE(const QString& text, bool withBom);

bool IsValidUtf8(const QByteArray& bytes);

// What DecodeText decided about a text.
struct TextDecision {
    TextEncoding Encoding = TextEncoding::Ansi;
    // False when the bytes do not fit the encoding used: broken sequences
    // under a byte-order mark, or a text without one that is mostly UTF-8 but
    // broken in places (a file damaged once, or two encodings mixed). Its
    // text is then a best effort; writing it back would make the damage
    // permanent.
    bool Faithful = true;
};

// Decodes a whole text file. A byte-order mark (UTF-8, UTF-16 LE or BE) wins;
// without one the bytes are read as `fallback`, except that an ANSI or OEM
// fallback takes non-ASCII UTF-8 as UTF-8 (files saved by today's editors).
// The decision is made on the whole text: a multi-byte character cut off at
// its very end (a file or field cut short) does not make it less UTF-8, and
// reads as U+FFFD. `detected` / `decision` receive what was used.
QString DecodeText(const QByteArray& bytes, TextEncoding fallback, TextEncoding* detected = nullptr);
QString DecodeText(const QByteArray& bytes, TextEncoding fallback, TextDecision* decision);

