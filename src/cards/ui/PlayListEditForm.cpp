/*
 * Runs the playlist editor's window. The list box holds the lines, and the three actions (up,
 * delete, down) and drops inside the list change them. Every move becomes a target index for
 * moveSelectionTo, which applies MoveLines to a copy of the lines, rebuilds the list and selects
 * the moved lines again. UpdateActions follows every change of selection and rows, and enables
 * each action only while its target exists. Drags are answered in the viewport's event filter, so
 * the view never moves rows on its own.
 */
#include "cards/ui/PlayListEditForm.h"

#include "shared/app/ProgramContext.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

QList<int> MoveLines(QStringList& lines, QList<int> selected, int target)
{
    // Sorting and dropping repeats lets callers pass rows in any order and with duplicates:
    // {3,1,3} becomes {1,3}.
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    const bool inRange = !selected.isEmpty() && selected.first() >= 0 && selected.last() < lines.size();
    if (!inRange || target < 0 || target > lines.size())
        return selected;
    QStringList taken;
    // Going from the last selected index down keeps the lower indexes valid while lines are taken
    // out, and prepend keeps taken in ascending order. Example: A B C D E, selected {1,2}, target
    // 4: taking C makes the target 3, taking B makes it 2, and A D E are left.
    for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
        taken.prepend(lines.takeAt(*it));
        if (*it < target)
            --target;
    }
    QList<int> moved;
    // The taken lines go back as one block from the adjusted target. In the example they land at 2
    // and 3, giving A D B C E, so the block went one step down.
    for (int i = 0; i < taken.size(); ++i) {
        lines.insert(target + i, taken[i]);
        moved << target + i;
    }
    return moved;
}

int FileUpTarget(const QList<int>& selected)
{
    if (selected.isEmpty())
        return -1;
    // min_element is used, so the list need not be sorted. Example: selected {2,4} gives target 1,
    // and MoveLines gathers both lines there, giving A C E B D.
    const int first = *std::min_element(selected.begin(), selected.end());
    return first > 0 ? first - 1 : -1;
}

int FileDownTarget(const QList<int>& selected, int lineCount)
{
    if (selected.isEmpty() || selected.contains(lineCount - 1))
        return -1;
    // The run starts at the smallest selected index and grows while the next index is selected
    // too; lines after a gap don't extend it. Example: five lines with {1,2} selected end the run
    // at 2 and give target 4, one step down.
    int end = *std::min_element(selected.begin(), selected.end());
    while (selected.contains(end + 1))
        ++end;
    return std::min(end + 2, lineCount);
}

TPlayListEditForm::TPlayListEditForm(const ProgramContext& context, QWidget* parent)
    : ZlvDialog(context, parent), FContext(context)
{
    setObjectName(QStringLiteral("PlayListEditForm"));
    setWindowTitle(QStringLiteral("Плейлист"));
    FilesBox = new TAccTntListBox(this);
    FilesBox->setObjectName(QStringLiteral("FilesBox"));
    FilesBox->SetAccessibleName(QStringLiteral("Файлы"));
    FilesBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FilesBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FilesBox->setDragEnabled(true);
    FilesBox->setAcceptDrops(true);
    FilesBox->setDragDropMode(QAbstractItemView::DragDrop);
    FilesBox->setDropIndicatorShown(true);
    // Drag and drop events arrive at the viewport, not at the list box, so eventFilter watches the
    // viewport.
    FilesBox->viewport()->installEventFilter(this);

    using F = TPlayListEditForm;
    // Each action runs one Execute method and each button shows one action, so enabling an action
    // also enables its button.
    FileUp = makeAction("FileUp", QStringLiteral("Вверх"), QStyle::SP_ArrowUp, &F::FileUpExecute);
    DeleteFile = makeAction("DeleteFile", QStringLiteral("Удалить"), QStyle::SP_TrashIcon, &F::DeleteFileExecute);
    FileDown = makeAction("FileDown", QStringLiteral("Вниз"), QStyle::SP_ArrowDown, &F::FileDownExecute);
    bnFileUp = makeButton("bnFileUp", FileUp);
    bnDeleteFile = makeButton("bnDeleteFile", DeleteFile);
    bnFileDown = makeButton("bnFileDown", FileDown);

    bnOK = new TAccTntBitBtn(this);
    bnOK->setObjectName(QStringLiteral("bnOK"));
    bnOK->setText(QStringLiteral("ОК"));
    bnOK->setDefault(true);
    bnCancel = new TAccTntBitBtn(this);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    bnCancel->setText(QStringLiteral("Отмена"));
    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* moves = new QVBoxLayout;
    moves->addWidget(bnFileUp);
    moves->addWidget(bnDeleteFile);
    moves->addWidget(bnFileDown);
    moves->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(FilesBox, 1);
    top->addLayout(moves);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bnOK);
    buttons->addWidget(bnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    setTabOrder(FilesBox, bnFileUp);
    setTabOrder(bnFileUp, bnDeleteFile);
    setTabOrder(bnDeleteFile, bnFileDown);
    setTabOrder(bnFileDown, bnOK);
    setTabOrder(bnOK, bnCancel);
    resize(607, 587);

    // Selection changes and added or removed rows all refresh the actions. The call after the
    // connections sets them for the empty list, so the actions must already exist here.
    connect(FilesBox->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    connect(FilesBox->Items(), &QAbstractItemModel::rowsInserted, this, [this] { UpdateActions(); });
    connect(FilesBox->Items(), &QAbstractItemModel::rowsRemoved, this, [this] { UpdateActions(); });
    UpdateActions();
}

QAction* TPlayListEditForm::makeAction(const char* name, const QString& caption, QStyle::StandardPixmap icon,
                                       void (TPlayListEditForm::*work)())
{
    auto* action = new QAction(style()->standardIcon(icon), caption, this);
    action->setObjectName(QLatin1String(name));
    addAction(action);
    // The stored member pointer is called on this form each time the action triggers.
    connect(action, &QAction::triggered, this, [this, work] { (this->*work)(); });
    return action;
}

QToolButton* TPlayListEditForm::makeButton(const char* name, QAction* action)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setDefaultAction(action);
    // StrongFocus lets the button take focus both by Tab and by click.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

void TPlayListEditForm::SetLines(const QStringList& lines)
{
    // Rebuilding the list drops the selection; moveSelectionTo selects the moved lines again
    // afterwards.
    FilesBox->Clear();
    for (const QString& line : lines)
        FilesBox->AddItem(line);
}

QStringList TPlayListEditForm::Lines() const
{
    QStringList lines;
    for (int i = 0; i < FilesBox->Count(); ++i)
        lines << FilesBox->Item(i);
    return lines;
}

QList<int> TPlayListEditForm::SelectedLines() const
{
    QList<int> rows;
    // One index comes per selected cell; MoveLines removes any repeats.
    for (const QModelIndex& index : FilesBox->selectionModel()->selectedIndexes())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TPlayListEditForm::SelectLines(const QList<int>& rows)
{
    QItemSelectionModel* selection = FilesBox->selectionModel();
    selection->clearSelection();
    for (const int row : rows)
        selection->select(FilesBox->model()->index(row, 0), QItemSelectionModel::Select);
    if (!rows.isEmpty())
        selection->setCurrentIndex(FilesBox->model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

void TPlayListEditForm::moveSelectionTo(int target)
{
    QStringList lines = Lines();
    const QList<int> before = SelectedLines();
    // The move runs on a copy, so the list is rebuilt only when the lines or the selection
    // changed; otherwise the method returns here.
    const QList<int> after = MoveLines(lines, before, target);
    if (after == before && lines == Lines())
        return;
    SetLines(lines);
    SelectLines(after);
}

void TPlayListEditForm::FileUpExecute()
{
    moveSelectionTo(FileUpTarget(SelectedLines()));
}

void TPlayListEditForm::FileDownExecute()
{
    moveSelectionTo(FileDownTarget(SelectedLines(), FilesBox->Count()));
}

void TPlayListEditForm::DeleteFileExecute()
{
    const QList<int> rows = SelectedLines();
    // Rows go from the highest down, so each removal leaves the lower indexes still to be removed
    // valid.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        FilesBox->Items()->removeRow(*it);
    UpdateActions();
}

void TPlayListEditForm::UpdateActions()
{
    const QList<int> rows = SelectedLines();
    // An action is enabled exactly when its target helper finds a target; Delete needs only a
    // selection.
    FileUp->setEnabled(FileUpTarget(rows) >= 0);
    FileDown->setEnabled(FileDownTarget(rows, FilesBox->Count()) >= 0);
    DeleteFile->setEnabled(!rows.isEmpty());
}

bool TPlayListEditForm::FilesBoxDragOver(const QObject* source) const
{
    return source == FilesBox;
}

void TPlayListEditForm::FilesBoxDragDrop(int row)
{
    // A drop below the last row, or on an empty list, gives row -1, which becomes the end of the
    // list. A drop on a row puts the selection before that row, counted as the list was before the
    // move.
    moveSelectionTo(row < 0 ? FilesBox->Count() : row);
}

void TPlayListEditForm::showEvent(QShowEvent* event)
{
    // The language may have changed since the window was made.
    try {
        {
            // The inner block keeps the language file open only while the two button texts are
            // read.
            TiniQuenbyLanguage language(GetLanguageFilePath());
            bnOK->setText(language.ReadText(QStringLiteral("txtButtonOK"), bnOK->text()));
            bnCancel->setText(language.ReadText(QStringLiteral("txtButtonCancel"), bnCancel->text()));
        }
        // After the buttons: their tool tips follow their captions.
        Localize(GetDefaultLanguage());
    } catch (const std::exception& e) {
        // A failure is logged only; the window still opens with the texts it already has.
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    }
    ZlvDialog::showEvent(event);
    // A spontaneous show event does not change the selection. Only the program's own show, with a
    // filled list and nothing selected, selects the first line.
    if (!event->spontaneous() && FilesBox->Count() > 0 && SelectedLines().isEmpty())
        SelectLines({0});
    FilesBox->setFocus();
}

bool TPlayListEditForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FilesBox->viewport())
        return ZlvDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (FilesBoxDragOver(drag->source())) {
            // Copy, not move: the view would otherwise remove the dragged
            // rows itself after the drop.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // Returning true keeps the view's own drag handling out, so this filter alone decides what
        // may be dropped.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!FilesBoxDragOver(drop->source())) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // indexAt gives row -1 below the rows, and FilesBoxDragDrop turns that into the end of the
        // list.
        FilesBoxDragDrop(FilesBox->indexAt(drop->position().toPoint()).row());
        return true;
    }
    default:
        return ZlvDialog::eventFilter(watched, event);
    }
}
