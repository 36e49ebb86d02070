#pragma once
// Switches the C locale of the whole process for one test and restores it.

#include <clocale>
#include <string>

class LocaleGuard
{
public:
    explicit LocaleGuard(const char* name)
    {
        const char* old = std::setlocale(LC_ALL, nullptr);
        FOld = old ? old : "C";
        FOk = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleGuard() { std::setlocale(LC_ALL, FOld.c_str()); }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

    bool Ok() const { return FOk; }

private:
    std::string FOld;
    bool FOk = false;
};
