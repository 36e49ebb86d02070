#pragma once
// The XML book list: the file in which books travel between libraries. Root
// element "velmora_import" holding "book" elements; each book names the
// folder of its files, relative to the list, in the attribute "path", and
// carries its catalogue fields as child elements named by the catalogue
// columns in lower case ("author", "title", ..., "guid").
//
// The binding classes are thin views on a QDomDocument (implicitly shared):
// a binding keeps its document alive, and copies of a binding see the same
// nodes.

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>

#include <functional>

class LocalizedTexts;

inline const QString XmlBookListRootTag = QStringLiteral("velmora_import");
inline const QString XmlBookTag = QStringLiteral("book");
inline const QString XmlBookPathAttribute = QStringLiteral("path");

// One "book" element.
class TXMLBookType
{
public:
    TXMLBookType() = default;
    TXMLBookType(const QDomDocument& document, const QDomElement& element);

    bool IsNull() const { return FElement.isNull(); }
    QDomElement Element() const { return FElement; }

    // Reading gives the text, "" when the attribute or child is absent;
    // writing creates the child when it is absent.
    QString Path() const;
    void SetPath(const QString& value);

    QString Author() const { return ChildText(QStringLiteral("author")); }
    void SetAuthor(const QString& v) { SetChildText(QStringLiteral("author"), v); }
    QString Title() const { return ChildText(QStringLiteral("title")); }
    void SetTitle(const QString& v) { SetChildText(QStringLiteral("title"), v); }
    QString Subject() const { return ChildText(QStringLiteral("subject")); }
    void SetSubject(const QString& v) { SetChildText(QStringLiteral("subject"), v); }
    QString Publisher() const { return ChildText(QStringLiteral("publisher")); }
    void SetPublisher(const QString& v) { SetChildText(QStringLiteral("publisher"), v); }
    QString Publish_date() const { return ChildText(QStringLiteral("publish_date")); }
    void SetPublish_date(const QString& v) { SetChildText(QStringLiteral("publish_date"), v); }
    QString Publish_place() const { return ChildText(QStringLiteral("publish_place")); }
    void SetPublish_place(const QString& v) { SetChildText(QStringLiteral("publish_place"), v); }
    QString Udk() const { return ChildText(QStringLiteral("udk")); }
    void SetUdk(const QString& v) { SetChildText(QStringLiteral("udk"), v); }
    QString Bbk() const { return ChildText(QStringLiteral("bbk")); }
    void SetBbk(const QString& v) { SetChildText(QStringLiteral("bbk"), v); }
    QString Isbn() const { return ChildText(QStringLiteral("isbn")); }
    void SetIsbn(const QString& v) { SetChildText(QStringLiteral("isbn"), v); }
    QString Issn() const { return ChildText(QStringLiteral("issn")); }
    void SetIssn(const QString& v) { SetChildText(QStringLiteral("issn"), v); }
    QString Page_num() const { return ChildText(QStringLiteral("page_num")); }
    void SetPage_num(const QString& v) { SetChildText(QStringLiteral("page_num"), v); }
    QString Annotation() const { return ChildText(QStringLiteral("annotation")); }
    void SetAnnotation(const QString& v) { SetChildText(QStringLiteral("annotation"), v); }
    QString Announcer() const { return ChildText(QStringLiteral("announcer")); }
    void SetAnnouncer(const QString& v) { SetChildText(QStringLiteral("announcer"), v); }
    QString Guid() const { return ChildText(QStringLiteral("guid")); }
    void SetGuid(const QString& v) { SetChildText(QStringLiteral("guid"), v); }

    // Any child by its exact name (the column name in lower case).
    bool HasChild(const QString& name) const;
    QString ChildText(const QString& name) const;
    void SetChildText(const QString& name, const QString& value);

private:
    QDomDocument FDocument;
    QDomElement FElement;
};

// The root element: a collection of "book" items (other elements are not
// items and are left alone).
class TXMLVelmora_importType
{
public:
    TXMLVelmora_importType() = default;
    TXMLVelmora_importType(const QDomDocument& document, const QDomElement& root);

    QDomDocument OwnerDocument() const { return FDocument; }

    int Count() const;
    TXMLBookType Book(int index) const; // throws ZelvorError when out of range
    QList<TXMLBookType> Books() const;  // all items in order, in one walk
    TXMLBookType Add();                 // a new "book" at the end
    TXMLBookType Insert(int index);     // a new "book" before item index (Count() appends)

private:
    QDomDocument FDocument;
    QDomElement FRoot;
};

// A new, empty list (declaration version "1.0", encoding "UTF-8").
TXMLVelmora_importType NewVelmora_import();
// The root binding of a loaded document; throws ZelvorError when its root
// element is not "velmora_import".
TXMLVelmora_importType GetVelmora_import(const QDomDocument& document);

// A list is books, their fields and the fields' text: three levels. The
// limits leave room for what other libraries add and refuse what no list is.
constexpr int MaxXmlBookListDepth = 32;
constexpr qint64 MaxXmlBookListBytes = 64 * 1024 * 1024;

// Reads a list as it comes from other libraries: UTF-8 or UTF-16 (either
// byte order), with or without a byte-order mark, or 8-bit text declared as
// windows-1251. A byte-order mark, or "<" as a 16-bit unit, decides over the
// declaration, which may name an encoding the list is no longer in.
// Throws ZelvorError naming the file, line and column of a syntax error (or
// the file, for text that is broken in its encoding), and
// EExtraInfoException("LoadXmlBookList", text) for a list nested deeper than
// MaxXmlBookListDepth elements or larger than MaxXmlBookListBytes (its text
// from Texts, the program's localized texts).
QDomDocument LoadXmlBookList(const LocalizedTexts& texts, const QString& fileName);
QDomDocument ParseXmlBookList(const LocalizedTexts& texts, const QByteArray& bytes,
                              const QString& sourceName = QString());

// Reads a list as LoadXmlBookList does (the same encodings, limits and
// errors), but hands its books to OnBook one at a time, in document order,
// each bound to a document of which it is the only book: however many books
// the list holds, the memory stays that of one book. Throws ZelvorError as
// GetVelmora_import does when the root element is not "velmora_import"
// (before any book), and on a syntax error after the books before it were
// handed over. What OnBook throws ends the reading.
void ReadXmlBookList(const LocalizedTexts& texts, const QString& fileName,
                     const std::function<void(const TXMLBookType& book)>& onBook);

// The forms a list is written in: UTF-8 without a byte-order mark (the
// export queue's lists), or UTF-16 little-endian with one (the bucket
// written as an XML folder).
enum class XmlListEncoding { Utf8, Utf16LE };

// The document in Encoding, nested elements indented, after a declaration
// that names that encoding (whatever declaration the document holds).
QByteArray XmlBookListBytes(const QDomDocument& document, XmlListEncoding encoding = XmlListEncoding::Utf8);
// Saves through a temporary file that replaces fileName only when complete;
// throws ZelvorError when the file cannot be written.
void SaveXmlBookList(const QDomDocument& document, const QString& fileName,
                     XmlListEncoding encoding = XmlListEncoding::Utf8);

// Text without the characters XML 1.0 forbids (control characters other than
// tab, line feed and carriage return, lone surrogates, U+FFFE and U+FFFF):
// such a character would make the whole list unreadable for every parser.
QString XmlSafeText(const QString& text);

// The folder of a book of the list: the list's folder + path (with "\" read as
// "/") + "/". Throws EExtraInfoException when the path is not a safe relative
// path (IsSafeRelativePath), so a list cannot point an import at files
// outside its own folder.
QString BookFolderOfListEntry(const QString& listFileName, const QString& path);
