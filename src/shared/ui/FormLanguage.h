#pragma once
// Puts the texts of the language file onto a window: captions, hints and
// accessible names of its widgets and actions, the header columns of its
// trees, the buttons and page titles of wizards and the columns of accessible
// list views. Windows call ApplyLanguage when they are created and when the
// user switches the language.
//
// Keys are built from object names: the window's name, the names of the frames
// between the window and the widget (a frame is a widget marked with
// MarkAsFrame or a TTntFrame), and the widget's own name, joined by ".":
// "OptionsForm.bnOK.Caption", "BookEditForm.FieldOrderFrame.lbFields.Caption".
// The widgets Qt puts in between for layout (group boxes, splitters, plain
// container widgets) are not part of the path, so a widget's key does not
// change when the window's layout does.
//
// What the file's properties mean on Qt objects:
//   Caption         the window's title; the text of labels, buttons and
//                   actions; the title of group boxes and menus; the tab text
//                   of a tab page
//   Hint            the tool tip
//   AccessibleName  the AccessibleName of our accessible controls, else the
//                   widget's accessible name
// Class items:
//   trees (QTreeView, QTableView)  path ".Header[" i "]." for column i
//   accessible list views          path ".Columns[" i "].Caption"
//   wizards (QWizard)              path ".ButtonBack.Caption", ".ButtonNext.Caption",
//                                  ".ButtonFinish.Caption", ".ButtonCancel.Caption",
//                                  ".ButtonHelp.Caption"
//   wizard pages (QWizardPage)     path ".Header.Title.Text"

#include "shared/ini/RegIniUtils.h"

#include <QFrame>
#include <QString>

#include <memory>

class QAbstractItemView;
class QObject;
class QWidget;

// Marks a widget as a frame: its name becomes part of the keys of the widgets
// inside it.
void MarkAsFrame(QWidget* widget);
bool IsFrame(const QObject* object);

// A frame: a reusable part of windows whose widgets are keyed under its name.
class TTntFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TTntFrame(QWidget* parent = nullptr);
};

// While it lives, Window is being relabelled (a language chosen, tried or
// changed). As it ends, each accessible object of the window whose name,
// description or value changed meanwhile, and of which no event told yet, is
// announced as changed: a screen reader keeps the names it has heard until it
// is told of a change, and Qt tells of few (not of a window's title, an
// editor named by its label, a list's row or cell, a column header).
// ApplyLanguage holds one; a window that relabels more than its translation
// holds one around the whole. One inside another on the same window does
// nothing. Nothing is looked at while no screen reader bridge is active or
// before the window was first shown.
class AccessibleRelabel
{
public:
    explicit AccessibleRelabel(QWidget* Window);
    ~AccessibleRelabel();
    AccessibleRelabel(const AccessibleRelabel&) = delete;
    AccessibleRelabel& operator=(const AccessibleRelabel&) = delete;

private:
    struct State;
    std::unique_ptr<State> FState;
};

// Translates Form from the language file LanguageFileName, language Language
// (a section of the file), keys prefixed with Prefix + "." when Prefix is not
// empty. A key missing from the file leaves its text as designed; a key
// present with an empty value empties it. The form's own entry in the language
// section may name another section for all its keys. Windows that belong to
// the form (its dialogs) are not walked: each translates itself.
void ApplyLanguage(const QString& Language, const QString& Prefix, const QString& LanguageFileName, QWidget* Form);

// The key path of an object inside the window being translated (or, outside
// ApplyLanguage, inside its own window); Prefix as for ApplyLanguage.
QString GetComponentKeyPath(const QObject* component, const QString& Prefix = QString());

// Column widths of a tree or table in the window-state store: key of column i
// is the view's name + ".Column[" i "]", the value the width in pixels.
// Restoring leaves columns without a key as they are. Hidden columns are not
// written (their width would read as 0).
void SaveTreeColumnWidths(TExRegIniFile& Store, const QString& Section, const QAbstractItemView* Tree);
void RestoreTreeColumnWidths(const TExRegIniFile& Store, const QString& Section, QAbstractItemView* Tree);
