#pragma once
// What the main program's commands tell the librarian when they are done and
// nothing in sight shows it: a file written, books taken into the bucket from
// a list, a book that was there already. Each is told in a box, as the
// program's other results are, worded by the language file.

class ProgramContext;
class QString;

// "Saved to the file ..." after a command wrote FileName.
void ShowSavedToFile(const ProgramContext& context, const QString& fileName);
