/*
 * Reads the program's texts from a language file in INI form, with one section per language,
 * dotted sections for other data and a Common section whose Default key names the current
 * language. TiniQuenbyLanguage answers ReadText from the current language's section, falling back
 * to the other languages or the caller's default. Each text found this way is kept as a pending
 * addition; later reads see it at once, and Flush or the destructor writes it back to the file.
 * One QMutex guards the language, the list and the pending additions. Free functions read the
 * language list and default without a language object, merge missing keys into a file and create
 * the user's language file from the program's copy.
 */
#include "shared/lang/Language.h"

#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/LogUtils.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <exception>
#include <utility>

namespace
{

const QString CommonSection = QStringLiteral("Common");
const QString DefaultKey = QStringLiteral("Default");

// A section with a dot holds other data and Common holds the settings, so neither is a language;
// Common is matched without regard to case.
bool IsLanguageName(const QString& section)
{
    return !section.contains(u'.') && section.compare(CommonSection, Qt::CaseInsensitive) != 0;
}

// A [Common] Default that no section can carry ("Eng]lish", "English ") is
// never found by a read, so every text would be copied into a new section of
// that name at each start; one that names no language ("Common",
// "Grid.Columns") would fill a data section with texts. Empty is neither: it
// means "no language".
bool UsableDefault(const QString& name)
{
    // A valid name passes without a log line; anything else is logged and rejected, and callers
    // fall back to another language or refuse it.
    if (name.isEmpty() || (IsIniSectionName(name) && IsLanguageName(name)))
        return true;
    WriteLog(QStringLiteral("Language name not used: \"%1\" cannot name a language of the language file").arg(name));
    return false;
}

} // namespace

QString UnescapeLanguageText(const QString& value)
{
    // The placeholder keeps an escaped bar out of the line-break step.
    static const QString placeholder = QStringLiteral("*!@#$%*");
    QString text = value;
    // A bar in a stored text stands for a line break, and the three characters backslash,
    // backslash, bar stand for a bar: "a|b" becomes "a", line break, "b", while the escaped form
    // ends up as a single bar.
    text.replace(QStringLiteral("\\\\|"), placeholder);
    text.replace(u'|', u'\n');
    text.replace(placeholder, QStringLiteral("|"));
    return text;
}

TiniQuenbyLanguage::TiniQuenbyLanguage(const QString& fileName) : FIniFile(fileName)
{
    QStringList sections = FIniFile.ReadSections();
    // The sort ignores case, so the list and the fallback language below come in alphabetical
    // order whatever the file's order.
    std::sort(sections.begin(), sections.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    bool hasCommon = false;
    for (const QString& s : std::as_const(sections)) {
        if (s.contains(u'.'))
            continue;
        if (s.compare(CommonSection, Qt::CaseInsensitive) == 0)
            hasCommon = true;
        else
            FLanguageList.append(s);
    }
    // Default is read only when the file has a Common section. Without one, or with an unusable
    // name, the first language alphabetically is taken, or DefaultLanguageName when the file has
    // no language at all.
    if (hasCommon)
        FLanguage = FIniFile.ReadString(CommonSection, DefaultKey, DefaultLanguageName);
    if (!hasCommon || !UsableDefault(FLanguage))
        FLanguage = FLanguageList.isEmpty() ? DefaultLanguageName : FLanguageList.first();
}

TiniQuenbyLanguage::~TiniQuenbyLanguage() noexcept(false)
{
    // With no exception in flight, an exception from Flush leaves the destructor, as
    // noexcept(false) allows. During unwinding a second exception would end the program through
    // std::terminate, so it is logged instead.
    if (std::uncaught_exceptions() == 0) {
        Flush();
        return;
    }
    try {
        Flush();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("The language file could not take the texts added: ") + ExceptionLogText(e));
    }
}

template <typename Write> void TiniQuenbyLanguage::WriteBack(Write write)
{
    // The texts are still shown when the file cannot take them back; a file
    // whose encoding could not be told is left alone for the rest of the run.
    if (FWriteBackRefused)
        return;
    // Only an encoding error is caught, and it turns off every later write-back; any other
    // exception reaches the caller.
    try {
        write();
    } catch (const IniEncodingError& e) {
        FWriteBackRefused = true;
        WriteLog(e.Message());
    }
}

namespace
{

QString addedKey(const QString& section, const QString& key)
{
    // Case-folding both parts makes "English"/"Key" and "ENGLISH"/"key" one entry, and the line
    // break keeps section and key apart.
    return section.toCaseFolded() + u'\n' + key.toCaseFolded();
}

} // namespace

QString TiniQuenbyLanguage::Stored(const QString& section, const QString& key) const
{
    const auto added = FAddedValue.constFind(addedKey(section, key));
    // A pending addition wins over the file, so a text added but not yet flushed is read back at
    // once.
    return added != FAddedValue.cend() ? *added : FIniFile.ReadString(section, key, QString());
}

void TiniQuenbyLanguage::Add(const QString& section, const QString& key, const QString& value)
{
    // FAdded keeps the additions in order for the write; FAddedValue serves lookups and holds the
    // last value when a key is added twice.
    FAdded.append({section, key, value});
    FAddedValue.insert(addedKey(section, key), value);
}

QString TiniQuenbyLanguage::ReadText(const QString& key, const QString& defaultText)
{
    QMutexLocker lock(&FLock);
    // Without a current language the default is returned as given: not unescaped and not recorded.
    if (FLanguage.isEmpty())
        return defaultText;
    QString value = Stored(FLanguage, key);
    if (value.isEmpty()) {
        // Other languages are tried in alphabetical order. The first text found is copied into the
        // current language, so it is written there at the next Flush.
        for (const QString& language : std::as_const(FLanguageList)) {
            value = Stored(language, key);
            if (!value.isEmpty()) {
                Add(FLanguage, key, value);
                break;
            }
        }
    }
    if (value.isEmpty()) {
        // An empty default is never recorded, so the key stays missing and the next read searches
        // again.
        if (defaultText.isEmpty())
            return QString();
        // With languages English and German, a key found nowhere with default "Save" adds Save
        // under both, so both sections carry it after Flush.
        for (const QString& language : std::as_const(FLanguageList))
            Add(language, key, defaultText);
        // A current language without a section of its own (its header was
        // mistyped) gets the text too, as it gets the others' texts: the
        // section a copy makes for it would otherwise take every such text
        // from the others at the next start. A file without languages stays
        // as it is.
        if (!FLanguageList.isEmpty() && !FLanguageList.contains(FLanguage, Qt::CaseInsensitive))
            Add(FLanguage, key, defaultText);
        value = defaultText;
    }
    return UnescapeLanguageText(value);
}

void TiniQuenbyLanguage::Flush()
{
    QMutexLocker lock(&FLock);
    if (FAdded.isEmpty())
        return;
    // The pending list is taken out and the lookups are cleared while the lock is held, so reads
    // after this go to the file.
    const QList<IniValue> values = std::exchange(FAdded, {});
    FAddedValue.clear();
    WriteBack([&] { FIniFile.WriteStrings(values); });
}

void TiniQuenbyLanguage::SetLanguage(const QString& name)
{
    // The name is checked before the lock is taken and written to the file at once, outside
    // WriteBack, so an error from the file reaches the caller; FLanguageList is not changed.
    if (!UsableDefault(name))
        throw EIniFileException(QStringLiteral("No language can be named \"%1\"").arg(name));
    QMutexLocker lock(&FLock);
    FIniFile.WriteString(CommonSection, DefaultKey, name);
    FLanguage = name;
}

QString TiniQuenbyLanguage::Language() const
{
    QMutexLocker lock(&FLock);
    return FLanguage;
}

QStringList TiniQuenbyLanguage::LanguageList() const
{
    QMutexLocker lock(&FLock);
    return FLanguageList;
}

QStringList GetLanguageList(const QString& fileName)
{
    QStringList languages;
    // Unlike LanguageList, the names come in the order ReadSections gives them, not sorted.
    for (const QString& s : TIniFileW(fileName).ReadSections())
        if (IsLanguageName(s))
            languages.append(s);
    return languages;
}

QString GetDefaultLanguage(const QString& fileName)
{
    TIniFileW ini(fileName);
    // Unlike the constructor, this returns empty rather than DefaultLanguageName when the file has
    // no usable default and no language.
    if (ini.ValueExists(CommonSection, DefaultKey)) {
        const QString name = ini.ReadString(CommonSection, DefaultKey, QString());
        if (UsableDefault(name))
            return name;
    }
    const QStringList languages = GetLanguageList(fileName);
    return languages.isEmpty() ? QString() : languages.first();
}

bool CheckAndAddIniData(const QString& iniFileName, const QString& iniText)
{
    TMemIniFile text;
    // The text is parsed in memory into section, key and value triples; the result is true only
    // when the file took at least one of them.
    text.SetStrings(SplitIniLines(iniText));
    QList<IniValue> values;
    for (const QString& section : text.ReadSections())
        for (const QString& key : text.ReadSection(section))
            values.append({section, key, text.ReadString(section, key, QString())});
    // The file decides under its lock which keys are missing.
    TIniFileW file(iniFileName);
    try {
        return file.AddMissingStrings(values) > 0;
    } catch (const IniEncodingError& e) {
        WriteLog(e.Message());
        return false;
    }
}

QString BuiltInLanguageAdditions()
{
    // A raw string literal, so quotes and percent signs stand as written; both sections carry the
    // same keys.
    return QStringLiteral(R"ini([Русский]
BookFields.Annotation=Аннотация
BookFields.SubTitle=Подзаголовочные данные
BookFields.RecordSource=Источник записи
BookFields.BookPrintInfo=Сведения о печатном издании
MainImportForm.NotFound=Записей, удовлетворяющих условиям поиска, не найдено
EditFormFields.RequiredFieldLabel=(обязательно для заполнения)
StorageInaccessible=Хранилище %s недоступно
AllStorageInaccessible=Все хранилища недоступны, будет использовано хранилище по умолчанию
UserDBInaccessible=База данных читателей %s недоступна, будет использована база читателей по умолчанию
StatisticDBInaccessible=База данных статистики %s недоступна, будет использована база статистики по умолчанию
SlotAppointed=Слот %s назначен
SlotNotAppointed=Слот %s не назначен
SearchFields.cbStorageName.All=Все
SearchFields.lblAndOr.Or=ИЛИ
SearchFields.lblAndOr.And=И
SearchFields.lbStorageName=Хранилище
SearchFormFields.DateTimeFrom=С
SearchFormFields.DateTimeTo=по
RecBucket.Messages.NoFreeSlots=В данный момент нет свободных слотов
RecBucket.Messages.TakeDIskFromSlot=Извлеките диск из слота %d и нажмите "ОК"
RecBucket.Messages.SlotStillOccupied=Слот %d по прежнему занят
RecBucket.Messages.InsertDiskIntoSlot=Вставьте диск в слот %d и нажмите "ОК".
RecBucket.Messages.InsertDiskOfTheReader=Вставьте диск читателя %s в слот %d и нажмите "ОК"
RecBucket.Messages.NotFoundDiskInSlot=Диск в слоте %d не обнаружен.
RecBucket.Messages.Slot=слот %d
RecBucket.Messages.FolderIsntZLVBooks=Обнаружена папка %s, которая не является книгой Zelvor. Продолжение невозможно
OptionsForm.Messages.SlotAlreadyAppointed=Этот слот уже назначен как cлот %d
OptionsForm.Messages.NotFoundUSBDevices=Не обнаружено съемных устройств USB
OptionsForm.Messages.ValueInput=Ввод значения
OptionsForm.Messages.EnterStorageName=Введите имя хранилища
OptionsForm.Messages.InsertDiskIntoSlot=Вставьте съемный носитель в слот %d и нажмите кнопку ОК. %sВсе остальные слоты должны быть свободны.
OptionsForm.Messages.FoundMore1Device=Обнаружено более одного съемного устройства
OptionsForm.Messages.StringWord=Строка
StatisticsForm.Messages.SureTODropStatistics=Вы уверены, что хотите удалить статистику за период %s - %s?
StatisticsForm.Messages.StatisticsWillDropped=Эта статистика будет удалена безвозвратно!
ZlvImport.Messages.Add1Server=Добавьте хотя бы один сервер
ZlvImport.Messages.ServerInfoInaccessible=Информация о сервере недоступна
ZlvImport.Messages.StartDownloadingErr=Ошибка при старте закачки книги
StartValsWizard.Messages.LeaveSetupMaster=Выйти из мастера настройки?
ExportbnExportCaption=Экспорт найденных книг в XML
ExportbnExportBasketCaption=Экспорт книг из корзины в XML
ExportStrExported=Экспортировано
ExportStrExport=Экспорт
[English]
BookFields.Annotation=Annotation
BookFields.SubTitle=Sub-title data
BookFields.RecordSource=Record source
BookFields.BookPrintInfo=Data on the printing edition
MainImportForm.NotFound=The records satisfying conditions of search, it is not found
EditFormFields.RequiredFieldLabel=(required field)
StorageInaccessible=Storage %s inaccessible
AllStorageInaccessible=All storage inaccessible. Will used default storage
UserDBInaccessible=User database %s inaccessible. Will used default user database
StatisticDBInaccessible=Statistics database %s inaccessible. Will used default statistic database
SlotAppointed=Slot %s apointed
SlotNotAppointed=Slot %s not apointed
SearchFields.cbStorageName.All=All
SearchFields.lblAndOr.Or=OR
SearchFields.lblAndOr.And=AND
SearchFields.lbStorageName=Storage
SearchFormFields.DateTimeFrom=From
SearchFormFields.DateTimeTo=to
RecBucket.Messages.NoFreeSlots=At present there is no free sockets
RecBucket.Messages.TakeDIskFromSlot=Take a disk from a socket %d and press "ОК"
RecBucket.Messages.SlotStillOccupied=The socket %d is still occupied
RecBucket.Messages.InsertDiskIntoSlot=Insert a disk into the socket %d and press "ОК"
RecBucket.Messages.InsertDiskOfTheReader=Insert a disk of the reader %s into a socket %d and press "ОК"
RecBucket.Messages.NotFoundDiskInSlot=The disk isn`t found in a socket %d
RecBucket.Messages.Slot=socket %d
RecBucket.Messages.FolderIsntZLVBooks=The folder %s which isn`t book Zelvor is found out. Continuation is impossible
OptionsForm.Messages.SlotAlreadyAppointed=This socket is already appointed as a socket %d
OptionsForm.Messages.NotFoundUSBDevices=It is not found demountable devices USB
OptionsForm.Messages.ValueInput=Value input
OptionsForm.Messages.EnterStorageName=Enter a storage name
OptionsForm.Messages.InsertDiskIntoSlot=Insert the demountable disk into a socket %d and press the button "OK". %sAll the others слоты should be free
OptionsForm.Messages.FoundMore1Device=It is found more than one demountable device
OptionsForm.Messages.StringWord=Row
StatisticsForm.Messages.SureTODropStatistics=You are assured that want to remove statistics for the period %s - %s?
StatisticsForm.Messages.StatisticsWillDropped=This statistics will be irrevocably removed!
ZlvImport.Messages.Add1Server=Add at least one server
ZlvImport.Messages.ServerInfoInaccessible=The information on the server is inaccessible
ZlvImport.Messages.StartDownloadingErr=Error at start book downloading
StartValsWizard.Messages.LeaveSetupMaster=Are You want to leave the setup master?
ExportbnExportCaption=Export of the found books
ExportbnExportBasketCaption=Export books from cart
ExportStrExported=Exported
ExportStrExport=Export
)ini");
}

bool EnsureLanguageFile()
{
    const QString target = GetLanguageFilePath();
    // An existing file, whether the user's own or one another program just made, is never
    // replaced.
    if (QFile::exists(target))
        return true;
    const QString source = GetProgramFolder() + QStringLiteral("locals.ini");
    if (!QDir().mkpath(GetSettingsFolder())) {
        WriteLog(QStringLiteral("Cannot create the settings folder ") + GetSettingsFolder());
        return false;
    }
    // Created complete and without replacing, so that a program starting at
    // the same moment never reads half a file and a file that appeared
    // meanwhile is kept.
    QFile in(source);
    try {
        if (!in.open(QIODevice::ReadOnly))
            throw ZelvorError(in.errorString());
        const QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError)
            throw ZelvorError(in.errorString());
        CreateFileAtomically(target, bytes, mode_t(0644));
    } catch (const ZelvorError& e) {
        // If the copy failed but another program created the file meanwhile, that is not an error,
        // so the failure is logged only when the file is still missing.
        if (!QFile::exists(target))
            WriteLog(QStringLiteral("Cannot copy the language file ") + source + QStringLiteral(" to ") + target +
                     QStringLiteral(": ") + e.Message());
    }
    // Success is judged by the file being there, whoever made it.
    return QFile::exists(target);
}
