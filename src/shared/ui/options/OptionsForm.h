#pragma once
// The settings window: the pages of the settings object's values (storages,
// readers and statistics folders, card-reader slots, miscellaneous options,
// the three column choices and the language). It edits copies; OK takes them
// into the settings object and saves, Cancel leaves the object and the slot
// table as they were.

#include <QString>

#include <functional>
#include <optional>

class ProgramContext;
class QWidget;

// The pages, in the window's order. First is whichever page comes first.
enum class OptionsPage {
    First,
    Storages,           // tsStorage
    Folders,            // readers and statistics folders
    Slots,              // tsSlots
    Miscellaneous,      // tsMiscel: preview, re-encoder, deletion lock
    LibColumns,         // tsLibFields
    BookColumns,        // tsBookColumns
    Language,           // tsLanguage
    ExcelExportColumns, // tsExcelExportSettings
};

// What an OK changed. RestartImportNeeded and ReconnectRecorderNeeded are the
// settings object's flags as the window left them: they are set by touching a
// control, not only by a changed value, and the main window acts on them.
struct OptionsChanges {
    bool Storages = false; // the storage list, an alias, the default storage
    bool Folders = false;  // the readers or the statistics folder
    bool Slots = false;    // the slot table or its switch
    bool Columns = false;  // any of the three column choices
    bool Language = false;
    bool Miscellaneous = false; // preview, re-encoder, deletion lock, no-reader work
    bool RestartImportNeeded = false;
    bool ReconnectRecorderNeeded = false;
    QString ChosenLanguage; // the language in effect after OK
};

// Shows the settings window modally over the context's settings object,
// opened on Page. OnLanguageChosen is called whenever the librarian picks a
// language in the list (the caller may show it at once; the choice is saved
// only with OK). Returns the changes after OK, nothing after Cancel. What
// saving raises reaches the caller.
std::optional<OptionsChanges> ShowOptionsForm(ProgramContext& context, QWidget* parent,
                                              OptionsPage page = OptionsPage::First,
                                              std::function<void(const QString& language)> onLanguageChosen = {});
