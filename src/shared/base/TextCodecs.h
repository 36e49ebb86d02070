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

// Decodes a whole text file. A byte-order mark (UTF-8, UTF-16 LE or BE) wins;
// without one the bytes are read as `fallback`, except that an ANSI or OEM
// fallback takes valid non-ASCII UTF-8 as UTF-8 (files saved by today's
// editors). `detected` receives what was used.
QString DecodeText(const QByteArray& bytes, TextEncoding fallback, TextEncoding* detected = nullptr);
