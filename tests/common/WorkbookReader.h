#pragma once
// Reading back the .xlsx workbooks the programs write: the members of the zip
// (the sheet XML with its shared strings and number formats resolved), and a
// round trip through LibreOffice, a real spreadsheet client, that shows the
// cells as a reader of the sheet sees them.

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

// The members of a zip file by name.
inline QMap<QString, QByteArray> ReadZip(const QString& path)
{
    QMap<QString, QByteArray> members;
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 16384) != ARCHIVE_OK) {
        archive_read_free(a);
        ADD_FAILURE() << "not a zip: " << path.toStdString();
        return members;
    }
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        QByteArray bytes;
        char buffer[8192];
        la_ssize_t n;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
        members.insert(QString::fromUtf8(archive_entry_pathname(entry)), bytes);
    }
    archive_read_free(a);
    return members;
}

// Shared strings keep control characters as "_xHHHH_".
inline QString UnescapeControls(QString text)
{
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QRegularExpressionMatch m;
    qsizetype from = 0;
    while ((m = escape.match(text, from)).hasMatch()) {
        text.replace(m.capturedStart(), m.capturedLength(), QChar(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedStart() + 1;
    }
    return text;
}

inline QDomDocument Xml(const QByteArray& bytes)
{
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(bytes));
    return doc;
}

struct Cell {
    QString Type;   // the t attribute: "s", "b" or empty for a number
    QString Value;  // the text for a string, else <v>
    QString Format; // the number format's code, empty for none
};

// The cells of the first sheet by reference ("A1"), strings and formats resolved.
class Workbook
{
public:
    explicit Workbook(const QString& path) : FZip(ReadZip(path))
    {
        const QDomNodeList strings = Xml(FZip.value("xl/sharedStrings.xml")).elementsByTagName("si");
        for (int i = 0; i < strings.size(); ++i)
            FStrings << UnescapeControls(strings.at(i).toElement().text());
        const QDomDocument styles = Xml(FZip.value("xl/styles.xml"));
        QMap<QString, QString> codes;
        const QDomNodeList numFmts = styles.elementsByTagName("numFmt");
        for (int i = 0; i < numFmts.size(); ++i)
            codes.insert(numFmts.at(i).toElement().attribute("numFmtId"),
                         numFmts.at(i).toElement().attribute("formatCode"));
        const QDomNodeList xfs = styles.elementsByTagName("cellXfs").at(0).toElement().elementsByTagName("xf");
        for (int i = 0; i < xfs.size(); ++i)
            FXfCodes << codes.value(xfs.at(i).toElement().attribute("numFmtId"));
    }

    QStringList SheetNames() const
    {
        QStringList names;
        const QDomNodeList sheets = Xml(FZip.value("xl/workbook.xml")).elementsByTagName("sheet");
        for (int i = 0; i < sheets.size(); ++i)
            names << sheets.at(i).toElement().attribute("name");
        return names;
    }

    QMap<QString, Cell> Cells() const
    {
        QMap<QString, Cell> cells;
        const QDomNodeList list = Xml(FZip.value("xl/worksheets/sheet1.xml")).elementsByTagName("c");
        for (int i = 0; i < list.size(); ++i) {
            const QDomElement c = list.at(i).toElement();
            Cell cell;
            cell.Type = c.attribute("t");
            cell.Value = c.firstChildElement("v").text();
            if (cell.Type == "s")
                cell.Value = FStrings.value(cell.Value.toInt());
            if (c.hasAttribute("s"))
                cell.Format = FXfCodes.value(c.attribute("s").toInt());
            cells.insert(c.attribute("r"), cell);
        }
        return cells;
    }

    // Rows of cell values, row by row, each padded to the widest row.
    QList<QStringList> Rows() const
    {
        QMap<int, QMap<int, QString>> grid;
        int columns = 0;
        const QMap<QString, Cell> cells = Cells();
        static const QRegularExpression reference(QStringLiteral("^([A-Z]+)([0-9]+)$"));
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            const QRegularExpressionMatch m = reference.match(it.key());
            int column = 0;
            for (QChar ch : m.captured(1))
                column = column * 26 + (ch.unicode() - 'A' + 1);
            grid[m.captured(2).toInt()][column - 1] = it.value().Value;
            columns = std::max(columns, column);
        }
        QList<QStringList> rows;
        for (auto row = grid.begin(); row != grid.end(); ++row) {
            QStringList values;
            for (int c = 0; c < columns; ++c)
                values << row.value().value(c);
            rows << values;
        }
        return rows;
    }

private:
    QMap<QString, QByteArray> FZip;
    QStringList FStrings;
    QStringList FXfCodes;
};

// LibreOffice opens each workbook and saves its first sheet as CSV text with
// the cells as shown (UTF-8, ";" between cells). Returns the CSV texts by
// workbook, or an empty map with Error set when LibreOffice is not installed
// (the caller skips) or failed. One run for all workbooks: each start of
// LibreOffice takes many seconds.
inline QMap<QString, QString> LibreOfficeCsv(const QStringList& workbooks, const QString& workDir, QString& error)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        error = QStringLiteral("LibreOffice (soffice) is not installed");
        return {};
    }
    const QString out = workDir + QStringLiteral("/csv");
    QDir().mkpath(out);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("-env:UserInstallation=file://") + workDir + QStringLiteral("/profile"),
                     QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                     // separator 59 (;), quote 34, UTF-8 (76), from line 1; the
                     // cells as shown.
                     QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,true"),
                     QStringLiteral("--outdir"), out};
    args << workbooks;
    process.start(soffice, args);
    if (!process.waitForFinished(240000) || process.exitCode() != 0) {
        error = QStringLiteral("LibreOffice failed: ") + QString::fromUtf8(process.readAll());
        process.kill();
        process.waitForFinished();
        return {};
    }
    QMap<QString, QString> csv;
    for (const QString& workbook : workbooks) {
        QFile file(out + u'/' + QFileInfo(workbook).completeBaseName() + QStringLiteral(".csv"));
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("LibreOffice wrote no CSV for ") + workbook + u'\n' +
                    QString::fromUtf8(process.readAll());
            return {};
        }
        csv.insert(workbook, QString::fromUtf8(file.readAll()));
    }
    return csv;
}
