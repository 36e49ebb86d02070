#pragma once
// Catalogue rows as a library has them: every column filled, titles of one
// to five words in Russian or English, annotations of several hundred
// characters; about 900 bytes of values a row. Both benchmarks
// write their catalogues with it, so that a listing moves as many bytes as
// a real one does.

#include "shared/db/Database.h"

#include <QString>

#include <functional>
#include <optional>
#include <random>

// What makes two rows the same book for the duplicate lists.
struct BookIdentity {
    QString Title;
    QString Author;
    QString Guid;
    int Files = 0;
    int SizeKB = 0;
};

// Writes `count` rows into the BOOKS table of `db` in one transaction. When
// `identity` gives one for row i, the row is that book; otherwise a book of
// its own.
using IdentityOf = std::function<std::optional<BookIdentity>(std::mt19937& rng, int row)>;
void WriteBooks(Database& db, int count, unsigned seed, const IdentityOf& identity = {});

// Words for titles and authors, for callers that make identities of their own.
QString RandomTitle(std::mt19937& rng);
QString RandomAuthor(std::mt19937& rng);
