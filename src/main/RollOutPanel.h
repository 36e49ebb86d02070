#pragma once
// A pane of the main window that folds up to its caption: the caption is
// drawn as a check box in the title (checked = expanded), a keyboard user
// reaches it with Tab and folds the pane with Space, and a screen reader hears
// it as a button that is expanded or collapsed. The pane's content is one
// widget that fills it.

#include <QGroupBox>

class QAccessibleInterface;

// A screen reader meets the pane as a group named by its caption that holds
// the caption (an expandable button) and the content beside it, not the
// content inside the caption.
class RollOutPanel : public QGroupBox
{
    Q_OBJECT
public:
    explicit RollOutPanel(QWidget* parent = nullptr);
    ~RollOutPanel() override;

    // The caption as a screen reader sees it (made on first use).
    QAccessibleInterface* AccessibleToggle();

    void SetContent(QWidget* content);
    QWidget* Content() const { return FContent; }

    bool Collapsed() const { return !isChecked(); }
    void Expand() { setChecked(true); }
    void Collapse() { setChecked(false); }

    // The height the pane has when expanded: its height now, or the height it
    // had when it was folded up.
    int ExpandedHeight() const;
    // The height the pane had when it was last folded up (0 before).
    int HeightBeforeCollapse() const { return FExpandedHeight; }
    // The height of the folded pane: its caption.
    int CollapsedHeight() const;

Q_SIGNALS:
    void CollapsedChanged(bool collapsed);

private:
    void fold(bool expanded);

    QWidget* FContent = nullptr;
    int FExpandedHeight = 0;
    unsigned FToggleId = 0;
};
