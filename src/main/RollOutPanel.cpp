#include "main/RollOutPanel.h"

#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>

RollOutPanel::RollOutPanel(QWidget* parent) : QGroupBox(parent)
{
    setCheckable(true);
    setChecked(true);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(this, &QGroupBox::toggled, this, &RollOutPanel::fold);
}

void RollOutPanel::SetContent(QWidget* content)
{
    FContent = content;
    layout()->addWidget(content);
    content->setVisible(isChecked());
}

int RollOutPanel::ExpandedHeight() const
{
    return Collapsed() ? FExpandedHeight : height();
}

int RollOutPanel::CollapsedHeight() const
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect title = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    const QRect check = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, this);
    return qMax(title.bottom(), check.bottom()) + 1 + contentsMargins().bottom();
}

void RollOutPanel::fold(bool expanded)
{
    if (expanded) {
        setMaximumHeight(QWIDGETSIZE_MAX);
        if (FContent)
            FContent->show();
    } else {
        FExpandedHeight = height();
        if (FContent)
            FContent->hide();
        setMaximumHeight(CollapsedHeight());
    }
    Q_EMIT CollapsedChanged(!expanded);
}
