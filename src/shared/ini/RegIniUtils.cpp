/*
 * Backs the window-state store. Reads and writes go to a TMemIniFile that is loaded once, at
 * construction. Each write is also queued in FPending, so UpdateFile passes only this store's
 * changed keys to a TIniFileW, whose locked re-read and rename merge them into whatever the file
 * holds at that moment. WriteInteger and WriteFloat turn their values into text and go through
 * WriteString, so every write path feeds the same queue; reads never look at the queue.
 */
#include "shared/ini/RegIniUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace
{

// Lowers only A to Z, by adding 32 to the code unit, so other letters stay as they are:
// "/Opt/ZELVÖR" becomes "/opt/zelvÖr".
QString asciiLower(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return result;
}

} // namespace

QString DefaultRegIniFileName()
{
    QString exe = QCoreApplication::applicationFilePath();
    // With no known executable path this falls back to a bare name, which QFileInfo places in ".",
    // giving "./zelvor.ini".
    if (exe.isEmpty())
        exe = QStringLiteral("zelvor");
    const QFileInfo info(exe);
    // completeBaseName drops only the last suffix and the folder is lowered too, so
    // "/Usr/Bin/Zelvor.bin" gives "/usr/bin/zelvor.ini".
    return asciiLower(info.path() + u'/' + info.completeBaseName()) + QStringLiteral(".ini");
}

TExRegIniFile::TExRegIniFile(const QString& fileName)
    : FFileName(fileName), FIniFile(std::make_unique<TMemIniFile>(fileName))
{
}

TExRegIniFile::~TExRegIniFile() = default;

QString TExRegIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue) const
{
    return FIniFile->ReadString(section, ident, defaultValue);
}

int TExRegIniFile::ReadInteger(const QString& section, const QString& ident, int defaultValue) const
{
    return FIniFile->ReadInteger(section, ident, defaultValue);
}

void TExRegIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    FIniFile->WriteString(section, ident, value);
    // Only the last value of a key needs to reach the file.
    for (IniValue& v : FPending) {
        // The match ignores case, as the ini layer does, so "Main"/"Left" and "MAIN"/"left" share
        // one queued entry.
        if (v.Section.compare(section, Qt::CaseInsensitive) == 0 && v.Ident.compare(ident, Qt::CaseInsensitive) == 0) {
            v.Value = value;
            return;
        }
    }
    FPending.append({section, ident, value});
}

void TExRegIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

void TExRegIniFile::WriteFloat(const QString& section, const QString& ident, double value)
{
    WriteString(section, ident, QString::number(value, 'g', 15));
}

bool TExRegIniFile::ValueExists(const QString& section, const QString& ident) const
{
    // Checks the loaded copy, which includes this store's writes, not the file as it is now.
    return FIniFile->ReadSection(section).contains(ident, Qt::CaseInsensitive);
}

void TExRegIniFile::UpdateFile()
{
    if (FPending.isEmpty())
        return;
    // The settings folder comes into being with its first file.
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    // The queue is cleared only after WriteStrings returns; if that raises, the pending values
    // stay and a later UpdateFile sends them again.
    TIniFileW file(FFileName);
    file.WriteStrings(FPending);
    FPending.clear();
}
