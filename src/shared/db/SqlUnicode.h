#pragma once
// Case-insensitive text comparison for SQLite connections. The system SQLite
// has no ICU: its LIKE, upper() and lower() fold ASCII only, while the old Jet
// files compared every letter without regard to case ('Ж' = 'ж'). Used by
// Database when it opens a connection.

#include <QString>

struct sqlite3;

// Registers on the connection: the collation NOCASE_U, like(X,Y) and
// like(X,Y,Z) (replacing the built-in LIKE operator), and UFOLD(X). Returns an
// SQLite result code.
int RegisterUnicodeFunctions(sqlite3* db);

// The comparison NOCASE_U makes, on UTF-8 texts: <0, 0, >0. Texts are compared
// code point by code point after simple Unicode case folding.
int CompareFoldedUtf8(const char* a, int aBytes, const char* b, int bBytes);

// Whether Text matches the LIKE pattern (% any run, _ one character, Escape
// the character that makes the next one literal, 0 for none), Unicode case
// ignored.
bool LikeMatchesUtf8(const char* pattern, int patternBytes, const char* text, int textBytes, char32_t escape = 0);

// Decodes UTF-8 into UTF-16 at out, which has room for `bytes` units (UTF-16
// never needs more units than UTF-8 has bytes); returns the end. Malformed
// bytes become U+FFFD, one each. Faster than the general converters on the
// mixed Cyrillic and ASCII texts of a catalogue.
char16_t* DecodeUtf8(const char* in, qsizetype bytes, char16_t* out);
