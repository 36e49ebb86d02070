#include "shared/ui/ProgramLanguage.h"

#include "shared/base/Paths.h"
#include "shared/lang/Language.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include <memory>

#include <sys/stat.h>

QLocale LanguageLocale(const QString& language)
{
    const QString name = language.trimmed();
    if (name.isEmpty())
        return QLocale::c();
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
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

namespace
{

std::unique_ptr<QTranslator>& installedTranslator()
{
    static std::unique_ptr<QTranslator> installed;
    return installed;
}

void removeTranslator()
{
    std::unique_ptr<QTranslator>& installed = installedTranslator();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
}

} // namespace

void ResetProgramLanguage()
{
    removeTranslator();
    QLocale::setDefault(QLocale::system());
}

void ApplyProgramLanguage(const QString& language)
{
    const QLocale locale = LanguageLocale(language);
    QLocale::setDefault(locale);
    // The windows made before show dates and numbers in the new form too:
    // a widget keeps the locale it was made with until its window's changes
    // (which tells every widget inside); the window still follows the
    // default afterwards.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        for (QWidget* window : QApplication::topLevelWidgets())
            if (!window->testAttribute(Qt::WA_SetLocale)) {
                window->setLocale(locale);
                window->setAttribute(Qt::WA_SetLocale, false);
            }
    removeTranslator();
    if (locale.language() == QLocale::C || locale.language() == QLocale::English)
        return;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
        installedTranslator() = std::move(translator);
}

LanguageWatch::LanguageWatch(QObject* parent) : QObject(parent), FFile(GetLanguageFilePath())
{
    const QFileInfo file(FFile);
    FState = stateOf(FFile);
    FLanguage = GetDefaultLanguage(FFile);
    FWatcher.addPath(file.absolutePath());
    if (file.exists())
        FWatcher.addPath(FFile);
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, &LanguageWatch::check);
    connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, &LanguageWatch::check);
}

LanguageWatch::FileState LanguageWatch::stateOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size)};
}

void LanguageWatch::check()
{
    // The folder also changes with every other file the programs write
    // there: the language file is read only when it changed.
    const QFileInfo file(FFile);
    if (file.exists() && !FWatcher.files().contains(FFile))
        FWatcher.addPath(FFile);
    const FileState state = stateOf(FFile);
    if (state == FState)
        return;
    FState = state;
    const QString language = GetDefaultLanguage(FFile);
    if (language.isEmpty() || language.compare(FLanguage, Qt::CaseInsensitive) == 0)
        return;
    FLanguage = language;
    Q_EMIT Changed(language);
}
