#pragma once
// Lists of numbers, flags or pointers compared in tests. Qt 6.4 compares such
// lists with memcmp, also two empty ones of which only one holds storage (a
// cleared list keeps it), and then hands memcmp a null pointer: undefined
// behaviour that the sanitizer build stops at. As vectors they compare
// element by element, and a failure prints their items.

#include <QList>

#include <vector>

template <typename T> std::vector<T> Items(const QList<T>& list)
{
    return std::vector<T>(list.begin(), list.end());
}
