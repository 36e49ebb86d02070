#include "shared/catalogue/XmlBookList.h"

#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/base/TextCodecs.h"
#include "shared/catalogue/Playlist.h"
#include "shared/lang/MessageText.h"

#include <QDomCDATASection>
#include <QDomProcessingInstruction>
#include <QDomText>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <optional>

namespace
{

bool IsWhitespaceOnly(const QString& text)
{
    for (QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    return true;
}

// The encoding named in the XML declaration of 8-bit or UTF-8 bytes, lower
// case; "" when there is none.
QString DeclaredEncoding(const QByteArray& bytes)
{
    if (!bytes.startsWith("<?xml"))
        return {};
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0)
        return {};
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._\\-]+)[\"']"));
    const auto m = re.match(QString::fromLatin1(bytes.left(end)));
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

bool IsCp1251Name(const QString& name)
{
    return name == u"windows-1251" || name == u"cp1251" || name == u"x-cp1251";
}

// The Unicode names a list may declare, whatever form its bytes have now:
// an editor that converts a UTF-16 list to UTF-8 keeps its declaration.
bool IsUnicodeName(const QString& name)
{
    return name.isEmpty() || name.startsWith(u"utf") || name == u"unicode" || name.startsWith(u"ucs-") ||
           name.startsWith(u"iso-10646-");
}

// How the list's bytes are read. A byte-order mark wins over the
// declaration: lists written as UTF-16 by older programs declare "UTF-8" or
// nothing, and lists converted by an editor keep a declaration that no
// longer holds. Without a mark, "<" as one 16-bit unit marks UTF-16; else
// the declaration decides. nullopt leaves an 8-bit encoding other than
// windows-1251 to the reader.
std::optional<TextEncoding> ListEncoding(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return TextEncoding::Utf8;
    if (bytes.startsWith("\xFF\xFE"))
        return TextEncoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return TextEncoding::Utf16BE;
    if (bytes.startsWith(QByteArrayView("<\0", 2)))
        return TextEncoding::Utf16LE;
    if (bytes.startsWith(QByteArrayView("\0<", 2)))
        return TextEncoding::Utf16BE;
    const QString declared = DeclaredEncoding(bytes);
    if (IsCp1251Name(declared))
        return TextEncoding::Ansi;
    if (IsUnicodeName(declared))
        return TextEncoding::Utf8;
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------- book

TXMLBookType::TXMLBookType(const QDomDocument& document, const QDomElement& element)
    : FDocument(document), FElement(element)
{
}

QString TXMLBookType::Path() const
{
    return FElement.attribute(XmlBookPathAttribute);
}

void TXMLBookType::SetPath(const QString& value)
{
    FElement.setAttribute(XmlBookPathAttribute, XmlSafeText(value));
}

bool TXMLBookType::HasChild(const QString& name) const
{
    return !FElement.firstChildElement(name).isNull();
}

QString TXMLBookType::ChildText(const QString& name) const
{
    return FElement.firstChildElement(name).text();
}

void TXMLBookType::SetChildText(const QString& name, const QString& value)
{
    QDomElement child = FElement.firstChildElement(name);
    if (child.isNull()) {
        child = FDocument.createElement(name);
        FElement.appendChild(child);
    }
    while (!child.firstChild().isNull())
        child.removeChild(child.firstChild());
    const QString text = XmlSafeText(value);
    if (text.isEmpty())
        return;
    // Readers drop text made only of blanks; a CDATA section keeps it.
    if (IsWhitespaceOnly(text))
        child.appendChild(FDocument.createCDATASection(text));
    else
        child.appendChild(FDocument.createTextNode(text));
}

// ---------------------------------------------------------------- root

TXMLVelmora_importType::TXMLVelmora_importType(const QDomDocument& document, const QDomElement& root)
    : FDocument(document), FRoot(root)
{
}

int TXMLVelmora_importType::Count() const
{
    int n = 0;
    for (QDomElement e = FRoot.firstChildElement(XmlBookTag); !e.isNull(); e = e.nextSiblingElement(XmlBookTag))
        ++n;
    return n;
}

TXMLBookType TXMLVelmora_importType::Book(int index) const
{
    int n = 0;
    for (QDomElement e = FRoot.firstChildElement(XmlBookTag); !e.isNull(); e = e.nextSiblingElement(XmlBookTag)) {
        if (n++ == index)
            return TXMLBookType(FDocument, e);
    }
    throw ZelvorError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

QList<TXMLBookType> TXMLVelmora_importType::Books() const
{
    QList<TXMLBookType> result;
    for (QDomElement e = FRoot.firstChildElement(XmlBookTag); !e.isNull(); e = e.nextSiblingElement(XmlBookTag))
        result.append(TXMLBookType(FDocument, e));
    return result;
}

TXMLBookType TXMLVelmora_importType::Add()
{
    QDomElement e = FDocument.createElement(XmlBookTag);
    FRoot.appendChild(e);
    return TXMLBookType(FDocument, e);
}

TXMLBookType TXMLVelmora_importType::Insert(int index)
{
    const int count = Count();
    if (index < 0 || index > count)
        throw ZelvorError(QStringLiteral("List index out of bounds (%1)").arg(index));
    if (index == count)
        return Add();
    QDomElement e = FDocument.createElement(XmlBookTag);
    FRoot.insertBefore(e, Book(index).Element());
    return TXMLBookType(FDocument, e);
}

TXMLVelmora_importType NewVelmora_import()
{
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(QStringLiteral("xml"),
                                                              QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = document.createElement(XmlBookListRootTag);
    document.appendChild(root);
    return TXMLVelmora_importType(document, root);
}

namespace
{

// The librarian hears only that the file is no book list, in the chosen
// language; the log keeps which root element it had.
void RequireRootTag(const QString& tagName, const QString& sourceName)
{
    if (tagName != XmlBookListRootTag)
        throw LocalizedError(
            QStringLiteral("LoadXmlBookList"),
            QStringLiteral("Not a book list: %1 has the root element \"%2\", not \"%3\"")
                .arg(sourceName, tagName, XmlBookListRootTag),
            QStringLiteral("XmlListNotBookListText"), QStringLiteral("Файл %s не является списком книг"),
            {sourceName});
}

} // namespace

TXMLVelmora_importType GetVelmora_import(const QDomDocument& document)
{
    const QDomElement root = document.documentElement();
    RequireRootTag(root.tagName(), QStringLiteral("XML"));
    return TXMLVelmora_importType(document, root);
}

// ---------------------------------------------------------------- files

namespace
{

const QString ReadContext = QStringLiteral("LoadXmlBookList");

QString SourceNameOr(const QString& sourceName)
{
    return sourceName.isEmpty() ? QStringLiteral("XML") : sourceName;
}

[[noreturn]] void RaiseTooLarge(const LocalizedTexts& texts, const QString& sourceName)
{
    throw EExtraInfoException(ReadContext,
                              MessageText(texts, QStringLiteral("XmlListTooLargeText"),
                                          QStringLiteral("The XML list %s is larger than %d MB and is not read"),
                                          {SourceNameOr(sourceName), MaxXmlBookListBytes / (1024 * 1024)}));
}

// Builds the document from the reader's tokens. Text that is only blanks is
// dropped as the DOM parser drops it; a CDATA section is kept whatever it
// holds (that is how blank values are written).
class DomBuilder
{
public:
    DomBuilder(const LocalizedTexts& texts, const QString& sourceName) : FTexts(texts), FSourceName(sourceName) {}

    // Hands each book to OnBook once it is read and then drops it, and with
    // it whatever else the root holds: the document never holds more than
    // one book. Comments and processing instructions are not kept.
    void HandBooksTo(std::function<void(const TXMLBookType&)> onBook) { FOnBook = std::move(onBook); }

    QDomDocument Read(QXmlStreamReader& reader)
    {
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartDocument:
                // The document holds decoded text and is written as UTF-8,
                // whatever the list declared.
                if (!reader.documentVersion().isEmpty())
                    Append(FDocument.createProcessingInstruction(QStringLiteral("xml"),
                                                                 QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
                break;
            case QXmlStreamReader::StartElement:
                StartElement(reader);
                break;
            case QXmlStreamReader::EndElement:
                FlushText();
                --FDepth;
                FParent = FParent.parentNode();
                if (FOnBook && FDepth == 1)
                    DropRootChildren();
                break;
            case QXmlStreamReader::Characters:
                if (reader.isCDATA()) {
                    FlushText();
                    Append(FDocument.createCDATASection(reader.text().toString()));
                } else if (FDepth > 0) {
                    FText += reader.text();
                }
                break;
            case QXmlStreamReader::Comment:
                if (FOnBook)
                    break;
                FlushText();
                Append(FDocument.createComment(reader.text().toString()));
                break;
            case QXmlStreamReader::ProcessingInstruction:
                if (FOnBook)
                    break;
                FlushText();
                Append(FDocument.createProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                             reader.processingInstructionData().toString()));
                break;
            default:
                break;
            }
        }
        if (reader.hasError())
            throw EExtraInfoException(ReadContext, MessageText(FTexts, QStringLiteral("XmlListParseErrorText"),
                                                               QStringLiteral("%s (line %d, column %d): %s"),
                                                               {SourceNameOr(FSourceName), int(reader.lineNumber()),
                                                                int(reader.columnNumber()), reader.errorString()}));
        return FDocument;
    }

private:
    void StartElement(const QXmlStreamReader& reader)
    {
        FlushText();
        // Refused at once: a list nested without end would otherwise cost
        // minutes and all the memory before it failed anywhere.
        if (++FDepth > MaxXmlBookListDepth)
            throw EExtraInfoException(
                ReadContext,
                MessageText(FTexts, QStringLiteral("XmlListTooDeepText"),
                            QStringLiteral("The XML list %s is nested deeper than %d levels and is not read"),
                            {SourceNameOr(FSourceName), MaxXmlBookListDepth}));
        if (FOnBook && FDepth == 1)
            RequireRootTag(reader.qualifiedName().toString(), SourceNameOr(FSourceName));
        QDomElement element = FDocument.createElement(reader.qualifiedName().toString());
        for (const QXmlStreamAttribute& a : reader.attributes())
            element.setAttribute(a.qualifiedName().toString(), a.value().toString());
        Append(element);
        FParent = element;
    }

    // The element just ended was a child of the root: a book is handed
    // over, then everything the root holds goes.
    void DropRootChildren()
    {
        QDomElement root = FParent.toElement();
        const QDomElement last = root.lastChildElement();
        if (!last.isNull() && last.tagName() == XmlBookTag)
            FOnBook(TXMLBookType(FDocument, last));
        while (!root.firstChild().isNull())
            root.removeChild(root.firstChild());
    }

    // Until the first element the document itself is the parent (a node
    // copied from a document before anything is created in it is null).
    void Append(const QDomNode& node)
    {
        if (FParent.isNull())
            FDocument.appendChild(node);
        else
            FParent.appendChild(node);
    }

    void FlushText()
    {
        if (!IsWhitespaceOnly(FText))
            Append(FDocument.createTextNode(FText));
        FText.clear();
    }

    const LocalizedTexts& FTexts;
    QString FSourceName;
    QDomDocument FDocument;
    QDomNode FParent;
    QString FText;
    int FDepth = 0;
    std::function<void(const TXMLBookType&)> FOnBook;
};

void PrepareReader(QXmlStreamReader& reader, const LocalizedTexts& texts, const QByteArray& bytes,
                   const QString& sourceName)
{
    if (bytes.size() > MaxXmlBookListBytes)
        RaiseTooLarge(texts, sourceName);
    // As the DOM parser reads: prefixes are part of the names.
    reader.setNamespaceProcessing(false);
    // The text is decoded here and handed over as text, so the reader keeps
    // it whatever the declaration says, and the 8-bit lists of older peers
    // read the same whatever codecs the Qt build carries.
    const std::optional<TextEncoding> encoding = ListEncoding(bytes);
    if (!encoding) {
        reader.addData(bytes);
    } else if (*encoding == TextEncoding::Ansi) {
        reader.addData(DecodeCP1251(bytes));
    } else {
        TextDecision decision;
        const QString text = DecodeText(bytes, *encoding, &decision);
        // Broken text would pass into the catalogue as replacement marks.
        if (!decision.Faithful)
            throw ZelvorError(QStringLiteral("%1: the list is not valid %2 text")
                                  .arg(SourceNameOr(sourceName), decision.Encoding == TextEncoding::Utf8
                                                                     ? QStringLiteral("UTF-8")
                                                                     : QStringLiteral("UTF-16")));
        reader.addData(text);
    }
}

QByteArray ReadListBytes(const LocalizedTexts& texts, const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        RaiseFileError(0, FileAction::Open, fileName, file.errorString());
    if (file.size() > MaxXmlBookListBytes)
        RaiseTooLarge(texts, fileName);
    // What the file holds, in room for that and one byte more: a read of
    // the limit would reserve the limit for the smallest list. A file that
    // grows meanwhile is read on, up to one byte more than allowed, so that
    // it is refused as well.
    QByteArray bytes(qMin(file.size(), MaxXmlBookListBytes) + 1, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const qint64 n = file.read(bytes.data() + done, bytes.size() - done);
        if (n < 0)
            RaiseFileError(0, FileAction::Read, fileName, file.errorString());
        done += n;
        if (n == 0 || done > MaxXmlBookListBytes)
            break;
        if (done == bytes.size())
            bytes.resize(qMin(bytes.size() * 2, MaxXmlBookListBytes + 1));
    }
    bytes.resize(done);
    return bytes;
}

} // namespace

QDomDocument ParseXmlBookList(const LocalizedTexts& texts, const QByteArray& bytes, const QString& sourceName)
{
    QXmlStreamReader reader;
    PrepareReader(reader, texts, bytes, sourceName);
    return DomBuilder(texts, sourceName).Read(reader);
}

QDomDocument LoadXmlBookList(const LocalizedTexts& texts, const QString& fileName)
{
    return ParseXmlBookList(texts, ReadListBytes(texts, fileName), fileName);
}

void ReadXmlBookList(const LocalizedTexts& texts, const QString& fileName,
                     const std::function<void(const TXMLBookType& book)>& onBook)
{
    QXmlStreamReader reader;
    // The bytes and their decoded text go once the reader holds them.
    PrepareReader(reader, texts, ReadListBytes(texts, fileName), fileName);
    DomBuilder builder(texts, fileName);
    builder.HandBooksTo(onBook);
    builder.Read(reader);
}

QByteArray XmlBookListBytes(const QDomDocument& document, XmlListEncoding encoding)
{
    // Peers read the encoding from the declaration, so it names the one the
    // bytes below it are in. A document that brings its own (read from a
    // list in another encoding, or built with another name) has it replaced;
    // one without (built directly on the DOM) gets one.
    const QString declaration =
        QStringLiteral("version=\"1.0\" encoding=\"%1\"")
            .arg(encoding == XmlListEncoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("UTF-16"));
    const auto isDeclaration = [](const QDomNode& node) {
        return node.isProcessingInstruction() && node.nodeName() == u"xml";
    };
    QDomDocument copy = document;
    if (!isDeclaration(document.firstChild()) || document.firstChild().nodeValue() != declaration) {
        copy = document.cloneNode(true).toDocument();
        if (isDeclaration(copy.firstChild()))
            copy.removeChild(copy.firstChild());
        copy.insertBefore(copy.createProcessingInstruction(QStringLiteral("xml"), declaration), copy.firstChild());
    }
    const QString text = copy.toString(2);
    return encoding == XmlListEncoding::Utf8 ? text.toUtf8() : EncodeUtf16LE(text, true);
}

void SaveXmlBookList(const QDomDocument& document, const QString& fileName, XmlListEncoding encoding)
{
    ReplaceFileAtomically(fileName, XmlBookListBytes(document, encoding));
}

// ---------------------------------------------------------------- texts and paths

QString XmlSafeText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
                result.append(text[i]);
                result.append(text[++i]);
            }
            continue;
        }
        if (QChar::isLowSurrogate(c))
            continue;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            continue;
        if (c == 0xFFFE || c == 0xFFFF)
            continue;
        result.append(text[i]);
    }
    return result;
}

QString BookFolderOfListEntry(const QString& listFileName, const QString& path)
{
    if (!IsSafeRelativePath(path))
        throw EExtraInfoException(QStringLiteral("BookFolderOfListEntry"),
                                  QStringLiteral("The book list names a folder outside its own folder: ") + path);
    QString relative = path;
    relative.replace(u'\\', u'/');
    return IncludeTrailingPathDelimiter(QFileInfo(listFileName).absolutePath() + u'/' + relative);
}
