/*
 * Fills a storage's BOOKS table with made-up records for the benchmarks. WriteBooks draws every
 * field from one mt19937 seeded by the caller, so a seed repeats its rows on a given standard
 * library, apart from GUIDs, which come from NewGuidString. An optional identity callback may
 * supply the title, author, GUID, file count and size instead. The word lists mix Cyrillic and
 * Latin text. All rows go in through one prepared statement inside one transaction, committed
 * after the last row.
 */
#include "common/BookGenerator.h"

#include "shared/base/GuidUtils.h"

#include <QStringList>

#include <iterator>

namespace
{

// Title words: the Cyrillic ones come in several cases ("мир", "Мир",
// "МИРОВАЯ", "Миргород"), so that a search that ignores Unicode case finds
// more than one that ignores ASCII case only.
const char* const RussianWords[] = {
    "Война",     "мир",         "Мир",     "Тихий",   "Дон",      "Мастер",      "Маргарита", "Белая",
    "гвардия",   "Капитанская", "дочка",   "Мёртвые", "души",     "Отцы",        "дети",      "Преступление",
    "наказание", "Идиот",       "Бесы",    "Обломов", "Ревизор",  "Шинель",      "Пиковая",   "дама",
    "Герой",     "нашего",      "времени", "Горе",    "от",       "ума",         "Мцыри",     "Демон",
    "Вишнёвый",  "сад",         "Чайка",   "Анна",    "Каренина", "Воскресение", "Детство",   "Отрочество",
    "Юность",    "Мать",        "Жизнь",   "Клима",   "Самгина",  "Тёмные",      "аллеи",     "Окаянные",
    "дни",       "Доктор",      "Живаго",  "Мы",      "Котлован", "Собачье",     "сердце",    "МИРОВАЯ",
    "история",   "Ёлка",        "Жуков",   "Щит",     "Юрий",     "Эхо",         "Миргород",  "ПОДВИГ",
};
const char* const EnglishWords[] = {
    "The",      "World", "of",      "Silence", "Old",   "Man",   "and",    "Sea",      "Great",   "Expectations",
    "Hard",     "Times", "Little",  "Women",   "Brave", "New",   "worlds", "Animal",   "Farm",    "Island",
    "Treasure", "Wind",  "Willows", "Night",   "Day",   "Peace", "River",  "Mountain", "Letters", "Journey",
};
const char* const Surnames[] = {"Толстой",   "Достоевский", "Чехов",   "Пушкин",    "Гоголь",    "Тургенев",
                                "Бунин",     "Булгаков",    "Шолохов", "Горький",   "Платонов",  "Замятин",
                                "Лермонтов", "Ёлкин",       "Щедрин",  "Жуковский", "Ильф",      "Эренбург",
                                "Ахматова",  "Dickens",     "Orwell",  "Hemingway", "Stevenson", "Alcott"};
const char* const Subjects[] = {"Художественная литература", "История России", "Поэзия Серебряного века",
                                "Детская литература",        "Fiction",        "Popular science",
                                "Биографии и мемуары",       "Философия"};
const char* const Publishers[] = {
    "Издательство «Художественная литература»", "Эксмо", "АСТ", "Penguin Books", "Вагриус", "Детская литература"};
const char* const Places[] = {"Москва", "Санкт-Петербург", "Новосибирск", "London", "Екатеринбург"};
const char* const Announcers[] = {
    "Иванова Ольга Сергеевна",   "Петров Андрей Викторович", "Герасимов Вячеслав", "Клюквин Александр", "John Lee",
    "Терновский Евгений Юрьевич"};
// Annotation sentences: joined until the text has several hundred characters.
const char* const Sentences[] = {
    "Роман о судьбах нескольких поколений одной семьи на фоне событий века.",
    "Повествование ведётся от лица героя, вспоминающего детство в маленьком городе.",
    "Книга вошла в золотой фонд отечественной литературы и переведена на многие языки.",
    "Автор исследует природу человеческой памяти, вины и прощения.",
    "Запись сделана в студии библиотеки для слепых и слабовидящих читателей.",
    "В издание включены комментарии и послесловие составителя.",
    "A story of friendship and loss told over one long summer.",
    "Действие происходит в годы войны, в прифронтовой деревне под Смоленском.",
    "Сатирическая повесть, высмеивающая нравы чиновников уездного города.",
    "Читается с сохранением авторской пунктуации и орфографии оригинала.",
};

// Uniform index over the whole list, 0..N-1; N comes from the array type, so a list can grow
// without touching its callers.
template <size_t N> QString Pick(std::mt19937& rng, const char* const (&list)[N])
{
    return QString::fromUtf8(list[std::uniform_int_distribution<size_t>(0, N - 1)(rng)]);
}

// Both bounds are inclusive: Between(rng, 1, 5) returns 1 to 5.
int Between(std::mt19937& rng, int from, int to)
{
    return std::uniform_int_distribution<int>(from, to)(rng);
}

QString Annotation(std::mt19937& rng)
{
    // Sentences are added until the target is reached, so the text can exceed it by up to one
    // sentence: with a target of 200 and 190 characters so far, the next sentence is still
    // appended whole.
    const int length = Between(rng, 200, 340);
    QString text;
    while (text.size() < length)
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + Pick(rng, Sentences);
    return text;
}

} // namespace

QString RandomTitle(std::mt19937& rng)
{
    // Three titles in four are Russian; all words of one title come from the same list.
    const bool russian = rng() % 4 != 0;
    QStringList words;
    for (int i = Between(rng, 1, 5); i > 0; --i)
        words << (russian ? Pick(rng, RussianWords) : Pick(rng, EnglishWords));
    return words.join(QLatin1Char(' '));
}

QString RandomAuthor(std::mt19937& rng)
{
    // A surname and two initials, each one of the 30 code points from А onward; offset 0, for
    // example, gives "А.".
    return Pick(rng, Surnames) + QStringLiteral(" ") + QChar(u'А' + Between(rng, 0, 29)) + QStringLiteral(". ") +
           QChar(u'А' + Between(rng, 0, 29)) + u'.';
}

void WriteBooks(Database& db, int count, unsigned seed, const IdentityOf& identity)
{
    std::mt19937 rng(seed);
    Transaction t(db);
    Statement insert(db, QStringLiteral("INSERT INTO BOOKS (AddDate, Title, Author, Subject, Publisher, Publish_date, "
                                        "Publish_place, Udk, Bbk, Isbn, Issn, Page_num, Annotation, Announcer, "
                                        "File_num, Total_size_KB, Total_length_SEC, GUID, SubTitle, RecordSource, "
                                        "BookPrintInfo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                        "?, ?, ?)"));
    for (int i = 0; i < count; ++i) {
        // The callback, when set, gets the shared generator and the row index; any numbers it
        // draws shift every later field, and nullopt falls back to a random identity.
        std::optional<BookIdentity> book = identity ? identity(rng, i) : std::nullopt;
        if (!book)
            book = BookIdentity{RandomTitle(rng), RandomAuthor(rng), NewGuidString(), Between(rng, 5, 200),
                                Between(rng, 10000, 900000)};
        // The year feeds Publish_date, the recording year (up to five years later) and the print
        // info.
        const int year = Between(rng, 1950, 2024);
        insert.Reset();
        // AddDate is a number between 39000 and 45000.999, with the whole part and the fraction
        // drawn separately.
        insert.Bind(1, 39000.0 + Between(rng, 0, 6000) + Between(rng, 0, 999) / 1000.0);
        insert.Bind(2, book->Title);
        insert.Bind(3, book->Author);
        insert.Bind(4, Pick(rng, Subjects));
        insert.Bind(5, Pick(rng, Publishers));
        insert.Bind(6, QString::number(year));
        insert.Bind(7, Pick(rng, Places));
        insert.Bind(8, QStringLiteral("821.161.1-%1").arg(Between(rng, 1, 99)));
        insert.Bind(9, QStringLiteral("84(2Рос=Рус)%1-44").arg(Between(rng, 1, 9)));
        insert.Bind(10, QStringLiteral("978-5-%1-%2-%3")
                            .arg(Between(rng, 10, 99))
                            .arg(Between(rng, 10000, 99999))
                            .arg(Between(rng, 0, 9)));
        insert.Bind(11, QStringLiteral("%1-%2").arg(Between(rng, 1000, 9999)).arg(Between(rng, 1000, 9999)));
        // Page_num and the page count in BookPrintInfo are drawn separately, so they usually
        // differ.
        insert.Bind(12, QString::number(Between(rng, 64, 960)));
        insert.Bind(13, Annotation(rng));
        insert.Bind(14, Pick(rng, Announcers));
        // Files, size and GUID come from the identity, so rows given the same identity agree on
        // them; the length stays random for each row.
        insert.Bind(15, book->Files);
        insert.Bind(16, book->SizeKB);
        insert.Bind(17, Between(rng, 600, 90000));
        insert.Bind(18, book->Guid);
        insert.Bind(19, RandomTitle(rng));
        insert.Bind(20, QStringLiteral("Студия звукозаписи, %1").arg(year + Between(rng, 0, 5)));
        // The two-argument arg fills the place and the publisher in one pass.
        insert.Bind(21, QStringLiteral("%1: %2, %3. — %4 с.")
                            .arg(Pick(rng, Places), Pick(rng, Publishers))
                            .arg(year)
                            .arg(Between(rng, 64, 960)));
        insert.Execute();
    }
    // Rows become visible only after this commit; a count of 0 commits an empty transaction.
    t.Commit();
}
