#include "shared/db/SqlUnicode.h"

#include <QChar>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using uchar8 = unsigned char;

// Simple case folding of the whole BMP in one table: QChar::toCaseFolded is
// an out-of-line call, and a LIKE over a catalogue folds every character of
// every title. Built once, thread-safe (static local).
const std::array<char16_t, 0x10000>& BmpFoldTable()
{
    static const std::array<char16_t, 0x10000> table = [] {
        std::array<char16_t, 0x10000> t{};
        for (char32_t c = 0; c < 0x10000; ++c) {
            const char32_t folded = QChar::toCaseFolded(c);
            t[c] = folded < 0x10000 ? char16_t(folded) : char16_t(c);
        }
        return t;
    }();
    return table;
}

// Lead bytes of the UTF-8 forms of the non-ASCII characters that fold into
// ASCII (the Kelvin sign, the long s): a search for an ASCII letter has to
// decode only those and can step over every other byte.
const std::array<bool, 256>& LeadsFoldingToAscii()
{
    static const std::array<bool, 256> leads = [] {
        std::array<bool, 256> l{};
        const auto& table = BmpFoldTable();
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (table[c] < 0x80)
                l[c < 0x800 ? 0xC0 | (c >> 6) : 0xE0 | (c >> 12)] = true;
        }
        return l;
    }();
    return leads;
}

inline char32_t Fold(char32_t c, const std::array<char16_t, 0x10000>& table)
{
    return c < 0x10000 ? table[c] : QChar::toCaseFolded(c);
}

// Reads one code point and moves p past it. Malformed bytes read as U+FFFD,
// one byte each, so every input makes progress.
inline char32_t NextCodePoint(const uchar8*& p, const uchar8* end)
{
    const uchar8 b0 = *p++;
    if (b0 < 0x80)
        return b0;
    int extra;
    char32_t c;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        return 0xFFFD;
    }
    if (end - p < extra)
        return 0xFFFD;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return c;
}

inline char32_t NextFolded(const uchar8*& p, const uchar8* end, const std::array<char16_t, 0x10000>& table)
{
    const uchar8 b = *p;
    if (b < 0x80) {
        ++p;
        return table[b];
    }
    return Fold(NextCodePoint(p, end), table);
}

// A LIKE pattern compiled once per statement: folded literals and two
// wildcard tokens no folded character can equal.
constexpr char32_t TokenAll = 0xFFFFFFFF;   // %
constexpr char32_t TokenOne = 0xFFFFFFFE;   // _
constexpr char32_t TokenNever = 0xFFFFFFFD; // a dangling escape: matches nothing

// The UTF-8 spellings of the characters that fold to one literal of the BMP
// ('м' and 'М' for "м"): a search for the literal after a % looks for their
// last bytes and compares only there, instead of decoding every character.
struct LiteralSpellings {
    struct Spelling {
        uchar8 bytes[3];
        int length;
    };
    std::vector<Spelling> forms;
    std::array<bool, 256> lastByte{};
};

// (folded, original) for every BMP character that folding changes, sorted.
const std::vector<std::pair<char16_t, char16_t>>& FoldPreimages()
{
    static const std::vector<std::pair<char16_t, char16_t>> preimages = [] {
        std::vector<std::pair<char16_t, char16_t>> p;
        const auto& table = BmpFoldTable();
        for (char32_t c = 0; c < 0x10000; ++c)
            if (table[c] != c)
                p.emplace_back(table[c], char16_t(c));
        std::sort(p.begin(), p.end());
        return p;
    }();
    return preimages;
}

LiteralSpellings SpellingsOf(char16_t literal)
{
    LiteralSpellings result;
    auto add = [&](char16_t c) {
        LiteralSpellings::Spelling s{};
        if (c < 0x80) {
            s.bytes[0] = uchar8(c);
            s.length = 1;
        } else if (c < 0x800) {
            s.bytes[0] = uchar8(0xC0 | (c >> 6));
            s.bytes[1] = uchar8(0x80 | (c & 0x3F));
            s.length = 2;
        } else {
            s.bytes[0] = uchar8(0xE0 | (c >> 12));
            s.bytes[1] = uchar8(0x80 | ((c >> 6) & 0x3F));
            s.bytes[2] = uchar8(0x80 | (c & 0x3F));
            s.length = 3;
        }
        result.lastByte[s.bytes[s.length - 1]] = true;
        result.forms.push_back(s);
    };
    if (BmpFoldTable()[literal] == literal)
        add(literal);
    const auto& preimages = FoldPreimages();
    const auto range = std::equal_range(preimages.cbegin(), preimages.cend(), std::make_pair(literal, char16_t(0)),
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = range.first; it != range.second; ++it)
        add(it->second);
    return result;
}

struct CompiledPattern {
    std::vector<char32_t> tokens;
    // For a literal of the BMP beyond ASCII right after a %, its spellings
    // (index: the token's); empty for every other token.
    std::vector<LiteralSpellings> spellings;
};

CompiledPattern CompilePattern(const uchar8* p, const uchar8* end, char32_t escape)
{
    const auto& table = BmpFoldTable();
    CompiledPattern result;
    result.tokens.reserve(size_t(end - p));
    while (p < end) {
        const char32_t c = NextCodePoint(p, end);
        if (escape != 0 && c == escape) {
            if (p >= end) {
                result.tokens.push_back(TokenNever);
                break;
            }
            result.tokens.push_back(Fold(NextCodePoint(p, end), table));
        } else if (c == U'%') {
            if (result.tokens.empty() || result.tokens.back() != TokenAll)
                result.tokens.push_back(TokenAll);
        } else if (c == U'_') {
            result.tokens.push_back(TokenOne);
        } else {
            result.tokens.push_back(Fold(c, table));
        }
    }
    for (size_t i = 1; i < result.tokens.size(); ++i) {
        const char32_t literal = result.tokens[i];
        // U+FFFD also stands for malformed bytes: it is found by decoding.
        if (result.tokens[i - 1] == TokenAll && literal >= 0x80 && literal < 0x10000 && literal != 0xFFFD) {
            result.spellings.resize(result.tokens.size());
            result.spellings[i] = SpellingsOf(char16_t(literal));
        }
    }
    return result;
}

// Skips s forward to the next character that folds to `literal`; false when
// the text ends first.
inline bool SkipTo(const uchar8*& s, const uchar8* end, const CompiledPattern& pattern, size_t token,
                   const std::array<char16_t, 0x10000>& table)
{
    const char32_t literal = pattern.tokens[token];
    if (token < pattern.spellings.size() && !pattern.spellings[token].forms.empty()) {
        // Valid UTF-8 never has a lead byte inside another character, so a
        // spelling found whole starts a character.
        const LiteralSpellings& spellings = pattern.spellings[token];
        const uchar8* from = s;
        for (const uchar8* p = s; p < end; ++p) {
            if (!spellings.lastByte[*p])
                continue;
            for (const LiteralSpellings::Spelling& spelling : spellings.forms) {
                const uchar8* start = p - (spelling.length - 1);
                if (start >= from && std::memcmp(start, spelling.bytes, size_t(spelling.length)) == 0) {
                    s = start;
                    return true;
                }
            }
        }
        s = end;
        return false;
    }
    if (literal < 0x80) {
        // An ASCII literal: test bytes; decode only the few characters that
        // could fold into it.
        const auto& leads = LeadsFoldingToAscii();
        while (s < end) {
            const uchar8 b = *s;
            if (b < 0x80) {
                if (table[b] == literal)
                    return true;
            } else if (leads[b]) {
                const uchar8* probe = s;
                if (NextFolded(probe, end, table) == literal)
                    return true;
            }
            ++s;
        }
        return false;
    }
    while (s < end) {
        const uchar8* probe = s;
        if (NextFolded(probe, end, table) == literal)
            return true;
        s = probe;
    }
    return false;
}

// Greedy wildcard matching with one backtrack point (the last %): linear for
// the usual "%word%" and never exponential.
bool MatchCompiled(const CompiledPattern& pattern, const uchar8* s, const uchar8* end)
{
    const auto& table = BmpFoldTable();
    const char32_t* tok = pattern.tokens.data();
    const size_t n = pattern.tokens.size();
    size_t pi = 0;
    size_t starPi = std::numeric_limits<size_t>::max();
    const uchar8* starS = nullptr;
    for (;;) {
        if (pi < n && tok[pi] == TokenAll) {
            ++pi;
            if (pi == n)
                return true;
            starPi = pi;
            if (tok[pi] < TokenNever && !SkipTo(s, end, pattern, pi, table))
                return false;
            starS = s;
            continue;
        }
        if (s >= end)
            break;
        const uchar8* next = s;
        const char32_t c = NextFolded(next, end, table);
        if (pi < n && (tok[pi] == TokenOne || tok[pi] == c)) {
            s = next;
            ++pi;
            continue;
        }
        if (starS == nullptr)
            return false;
        // Retry the part after the last % one character further on.
        s = starS;
        NextCodePoint(s, end);
        if (tok[starPi] < TokenNever && !SkipTo(s, end, pattern, starPi, table))
            return false;
        starS = s;
        pi = starPi;
    }
    while (pi < n && tok[pi] == TokenAll)
        ++pi;
    return pi == n;
}

int CollateNoCaseU(void*, int aBytes, const void* a, int bBytes, const void* b)
{
    return CompareFoldedUtf8(static_cast<const char*>(a), aBytes, static_cast<const char*>(b), bBytes);
}

void DeletePattern(void* p)
{
    delete static_cast<CompiledPattern*>(p);
}

// like(P, T) and like(P, T, E) implement "T LIKE P [ESCAPE E]".
void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return; // NULL result, as the built-in LIKE
    char32_t escape = 0;
    if (argc == 3) {
        if (sqlite3_value_type(argv[2]) == SQLITE_NULL)
            return;
        const auto* e = sqlite3_value_text(argv[2]);
        const int eBytes = sqlite3_value_bytes(argv[2]);
        const uchar8* ep = e;
        const uchar8* eEnd = e + eBytes;
        if (eBytes == 0 || (escape = NextCodePoint(ep, eEnd), ep != eEnd)) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
    }
    auto* compiled = static_cast<CompiledPattern*>(sqlite3_get_auxdata(ctx, 0));
    // The auxiliary data belongs to argument 0 only while its value stays the
    // same; the escape character is part of the compiled form, so it is
    // cached only when the call has no escape (argument 2 may vary per row).
    std::unique_ptr<CompiledPattern> local;
    if (compiled == nullptr || argc == 3) {
        const auto* p = sqlite3_value_text(argv[0]);
        const int pBytes = sqlite3_value_bytes(argv[0]);
        const int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
        if (pBytes > limit) {
            sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
            return;
        }
        local = std::make_unique<CompiledPattern>(CompilePattern(p, p + pBytes, escape));
        compiled = local.get();
    }
    const auto* t = sqlite3_value_text(argv[1]);
    const int tBytes = sqlite3_value_bytes(argv[1]);
    sqlite3_result_int(ctx, MatchCompiled(*compiled, t, t + tBytes) ? 1 : 0);
    // Last: SQLite may free the pattern before set_auxdata returns.
    if (local && argc == 2)
        sqlite3_set_auxdata(ctx, 0, local.release(), DeletePattern);
}

// Folds well-formed UTF-8 of the BMP (every catalogue text) into out, which
// has room for `bytes` bytes: a folded BMP character never takes more bytes
// than the original. False for anything else (4-byte forms, surrogates,
// malformed bytes), which the caller folds the general way.
bool FoldBmpUtf8(const uchar8* p, int bytes, uchar8* out, int& outBytes)
{
    const auto& table = BmpFoldTable();
    const uchar8* end = p + bytes;
    uchar8* o = out;
    while (p < end) {
        const uchar8 b = *p;
        char32_t c;
        if (b < 0x80) {
            *o++ = uchar8(table[b]);
            ++p;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            c = char32_t((b & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            c = char32_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                return false;
            p += 3;
        } else {
            return false;
        }
        const char32_t f = table[c];
        if (f < 0x80) {
            *o++ = uchar8(f);
        } else if (f < 0x800) {
            *o++ = uchar8(0xC0 | (f >> 6));
            *o++ = uchar8(0x80 | (f & 0x3F));
        } else {
            if (c < 0x800)
                return false; // would grow: 'ſ'-like cases go the general way
            *o++ = uchar8(0xE0 | (f >> 12));
            *o++ = uchar8(0x80 | ((f >> 6) & 0x3F));
            *o++ = uchar8(0x80 | (f & 0x3F));
        }
    }
    outBytes = int(o - out);
    return true;
}

// UFOLD runs once per row of a sorted listing: its result is written into a
// buffer the connection keeps, with no allocation per row.
void UFoldFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    auto* buffer = static_cast<std::vector<uchar8>*>(sqlite3_user_data(ctx));
    if (buffer->size() < size_t(bytes))
        buffer->resize(size_t(bytes));
    int folded = 0;
    if (FoldBmpUtf8(reinterpret_cast<const uchar8*>(t), bytes, buffer->data(), folded)) {
        sqlite3_result_text(ctx, reinterpret_cast<const char*>(buffer->data()), folded, SQLITE_TRANSIENT);
        return;
    }
    const QByteArray general = QString::fromUtf8(t, bytes).toCaseFolded().toUtf8();
    sqlite3_result_text(ctx, general.constData(), int(general.size()), SQLITE_TRANSIENT);
}

void DeleteFoldBuffer(void* p)
{
    delete static_cast<std::vector<uchar8>*>(p);
}

} // namespace

char16_t* DecodeUtf8(const char* in, qsizetype bytes, char16_t* out)
{
    auto p = reinterpret_cast<const uchar8*>(in);
    const uchar8* end = p + bytes;
    auto isCont = [](uchar8 b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
        // Runs of ASCII eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            for (int i = 0; i < 8; ++i)
                out[i] = p[i];
            p += 8;
            out += 8;
        }
        if (p >= end)
            break;
        const uchar8 b = *p;
        if (b < 0x80) {
            *out++ = b;
            ++p;
            continue;
        }
        const qsizetype left = end - p;
        if (b >= 0xC2 && b <= 0xDF && left >= 2 && isCont(p[1])) {
            *out++ = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
            continue;
        }
        if (b >= 0xE0 && b <= 0xEF && left >= 3 && isCont(p[1]) && isCont(p[2])) {
            const char32_t c = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
                *out++ = char16_t(c);
                p += 3;
                continue;
            }
        }
        if (b >= 0xF0 && b <= 0xF4 && left >= 4 && isCont(p[1]) && isCont(p[2]) && isCont(p[3])) {
            const char32_t c = ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                *out++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
                *out++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
                p += 4;
                continue;
            }
        }
        *out++ = 0xFFFD;
        ++p;
    }
    return out;
}

int CompareFoldedUtf8(const char* a, int aBytes, const char* b, int bBytes)
{
    const auto& table = BmpFoldTable();
    auto pa = reinterpret_cast<const uchar8*>(a);
    auto pb = reinterpret_cast<const uchar8*>(b);
    const uchar8* ea = pa + aBytes;
    const uchar8* eb = pb + bBytes;
    while (pa < ea && pb < eb) {
        const char32_t ca = NextFolded(pa, ea, table);
        const char32_t cb = NextFolded(pb, eb, table);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (pa < ea)
        return 1;
    if (pb < eb)
        return -1;
    return 0;
}

bool LikeMatchesUtf8(const char* pattern, int patternBytes, const char* text, int textBytes, char32_t escape)
{
    auto p = reinterpret_cast<const uchar8*>(pattern);
    auto t = reinterpret_cast<const uchar8*>(text);
    return MatchCompiled(CompilePattern(p, p + patternBytes, escape), t, t + textBytes);
}

int RegisterUnicodeFunctions(sqlite3* db)
{
    LeadsFoldingToAscii(); // build the tables now rather than inside the first query
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_collation_v2(db, "NOCASE_U", SQLITE_UTF8, nullptr, CollateNoCaseU, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "like", 2, flags, nullptr, LikeFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "like", 3, flags, nullptr, LikeFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "UFOLD", 1, flags, new std::vector<uchar8>(), UFoldFunction, nullptr,
                                        nullptr, DeleteFoldBuffer);
    return rc;
}
