// Memory of reading an XML book list: the peak resident size of a process
// that reads a list of COUNT books book by book (as the import program
// queues it) or whole into one document (as it did before), after making
// the list. Run through bench/run-xml-list.sh.
//
//   zlv_bench_xml_list make FILE COUNT    writes a list of COUNT books
//   zlv_bench_xml_list stream FILE        reads it book by book
//   zlv_bench_xml_list whole FILE         reads it into one document
//
// Each reading prints the books read and the peak resident size in MB.

#include "shared/catalogue/XmlBookList.h"
#include "shared/lang/LocalizedTexts.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace
{

long PeakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

int Make(const QString& file, long count)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmora_import>\n");
    for (long i = 1; i <= count; ++i)
        out.write("<book path=\"b" + QByteArray::number(qint64(i)) + "\"><title>B" + QByteArray::number(qint64(i)) +
                  "</title></book>\n");
    out.write("</velmora_import>\n");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "make") == 0)
        return argc < 4 ? 2 : Make(file, std::atol(argv[3]));
    const LocalizedTexts texts;
    long books = 0;
    if (std::strcmp(argv[1], "stream") == 0)
        ReadXmlBookList(texts, file, [&](const TXMLBookType&) { ++books; });
    else
        books = GetVelmora_import(LoadXmlBookList(texts, file)).Count();
    std::printf("%s: %ld books, peak %ld MB\n", argv[1], books, PeakResidentMB());
    return 0;
}
