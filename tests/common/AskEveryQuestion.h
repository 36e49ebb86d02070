#pragma once
// Asks an accessible object, and all its children, every question a screen
// reader may ask (role, texts, state, place, actions, text, value, table and
// cell, selection) and answers what was heard, one line per object: a test
// that reaches the end of it asked nothing that ended the program.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QStringList>

inline void AskEveryQuestion(QAccessibleInterface* iface, QStringList& heard, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 40)
        return;
    QString line = QString::number(int(iface->role()));
    for (QAccessible::Text t :
         {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help, QAccessible::Accelerator})
        line += u'|' + iface->text(t);
    line += u'|' + QString::number(iface->state().disabled) + QString::number(iface->state().invisible);
    iface->rect();
    iface->parent();
    iface->focusChild();
    iface->relations();
    if (QAccessibleActionInterface* actions = iface->actionInterface())
        for (const QString& name : actions->actionNames()) {
            line += u'|' + name + actions->localizedActionName(name) + actions->localizedActionDescription(name);
            actions->keyBindingsForAction(name);
        }
    if (QAccessibleTextInterface* text = iface->textInterface()) {
        const int count = text->characterCount();
        line += u'|' + text->text(0, count);
        int start = 0, end = 0;
        text->attributes(0, &start, &end);
        text->cursorPosition();
        for (int i = 0; i < text->selectionCount(); ++i)
            text->selection(i, &start, &end);
        // Not by word: Qt's own word search never ends on a text that
        // starts with a blank or a sign.
        for (QAccessible::TextBoundaryType b :
             {QAccessible::CharBoundary, QAccessible::SentenceBoundary, QAccessible::LineBoundary})
            text->textAtOffset(0, b, &start, &end);
        if (count > 0)
            text->characterRect(count - 1);
    }
    if (QAccessibleValueInterface* value = iface->valueInterface()) {
        line += u'|' + value->currentValue().toString();
        value->minimumValue();
        value->maximumValue();
        value->minimumStepSize();
    }
    if (QAccessibleTableInterface* table = iface->tableInterface()) {
        table->caption();
        table->summary();
        table->selectedCellCount();
        table->selectedCells();
        table->selectedRows();
        table->selectedColumns();
        for (int r = 0; r < table->rowCount(); ++r) {
            table->rowDescription(r);
            table->isRowSelected(r);
            for (int c = 0; c < table->columnCount(); ++c)
                AskEveryQuestion(table->cellAt(r, c), heard, depth + 1);
        }
        for (int c = 0; c < table->columnCount(); ++c) {
            table->columnDescription(c);
            table->isColumnSelected(c);
        }
    }
    if (QAccessibleTableCellInterface* cell = iface->tableCellInterface()) {
        line += QStringLiteral("|%1,%2").arg(cell->rowIndex()).arg(cell->columnIndex());
        cell->isSelected();
        cell->rowExtent();
        cell->columnExtent();
        cell->rowHeaderCells();
        cell->columnHeaderCells();
        cell->table();
    }
    heard << line;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child)
            iface->indexOfChild(child);
        AskEveryQuestion(child, heard, depth + 1);
    }
}

inline QStringList AskEveryQuestion(QObject* object)
{
    QStringList heard;
    AskEveryQuestion(QAccessible::queryAccessibleInterface(object), heard);
    return heard;
}
