#include "shared/ui/ProgramLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

QLocale LanguageLocale(const QString& language)
{
    const QString name = language.trimmed();
    if (name.isEmpty())
        return QLocale::c();
    for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                          QLocale::AnyTerritory)) {
        if (locale.language() == QLocale::C)
            continue;
        if (locale.nativeLanguageName().compare(name, Qt::CaseInsensitive) == 0 ||
            QLocale::languageToString(locale.language()).compare(name, Qt::CaseInsensitive) == 0)
            // The language's main locale ("ru_RU", "en_US"), not the first
            // territory that happens to share the name.
            return QLocale(locale.language());
    }
    return QLocale::c();
}

void ApplyProgramLanguage(const QString& language)
{
    const QLocale locale = LanguageLocale(language);
    QLocale::setDefault(locale);
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (locale.language() == QLocale::C || locale.language() == QLocale::English)
        return;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
        installed = std::move(translator);
}
