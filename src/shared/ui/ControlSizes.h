#pragma once
// What controls need to show their texts and columns whole in the language
// and the font they are shown in.

class QLabel;
class QTreeView;

// Widens each column of View that is narrower than its caption to the
// caption's width: widths set for the captions of one language and font cut
// those of another.
void WidenColumnsToCaptions(QTreeView* view);

// The width View needs to show all its columns side by side with room for
// its vertical scroll bar: what a window opens with when the design wants
// every column in sight.
int WidthToShowAllColumns(const QTreeView* view);

// A label whose text has a shortcut letter is drawn in three runs split at
// the underlined letter, so the letters beside it are not kerned against it,
// while the label measures its width with the whole text kerned: placed at
// its measured width, "&To" shows as "Tc". Without kerning the measure and
// the drawing agree.
void MeasureShortcutTextAsDrawn(QLabel* label);
