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
        // Every boundary at every offset, the caret (-2) and the end (-1)
        // included.
        for (QAccessible::TextBoundaryType b : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                                QAccessible::SentenceBoundary, QAccessible::LineBoundary})
            for (int offset = -2; offset <= count; ++offset) {
                text->textAtOffset(offset, b, &start, &end);
                text->textBeforeOffset(offset, b, &start, &end);
                text->textAfterOffset(offset, b, &start, &end);
            }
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
        // The row and column of each child, as the AT-SPI bridge works them
        // out: it uses the cell it gets without a check.
        if (const int columns = table->columnCount(); columns > 0)
            for (int i = 0; i < iface->childCount() + columns; ++i)
                if (QAccessibleTableCellInterface* cell = table->cellAt(i / columns, i % columns)->tableCellInterface()) {
                    cell->rowIndex();
                    cell->rowExtent();
                    cell->isSelected();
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
