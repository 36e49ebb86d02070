#pragma once
// The controls that windows use in place of the plain Qt controls so that
// screen readers (Orca over AT-SPI) get texts made for speech.
//
// Two families:
// - Single-value controls (edits, memos, check box, button, combo boxes, date
//   picker): a QAccessible factory gives each one an accessible object of ours
//   (TControlAccessibility) that asks the control, at the moment the screen
//   reader asks, for its spoken name (OnGetListTextToSpeak, else
//   AccessibleName), its role, state and value. Editors keep a full text
//   interface, so typed characters and the caret are still spoken.
// - Lists (list view, list box, and any item view a window attaches
//   AccListSpeech to): Qt's own list and tree objects stay, because Orca
//   follows their per-row objects; the spoken text of a row comes from
//   Qt::AccessibleTextRole (AccessibleTextProxyModel asks the window's item
//   handler) and the spoken name of the list is kept current from the list
//   handler whenever the list's content or selection changes. A check list
//   box's lines are check boxes of ours (CheckListAccessibility), each
//   speaking its shown text and its state; its list name is kept as above.
//
// Focus is reported as it really is, and a focus event is sent only when the
// focus really moves (Qt does that); changes send only the events of what
// changed, so a screen reader does not repeat a control's name at every key.

#include <QAbstractProxyModel>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTreeView>

#include <functional>

// Handler of a control's spoken text: Sender is the control; the handler puts
// the text the screen reader shall speak into TextToSpeak (leaving it empty
// lets the control's AccessibleName speak).
using TAccGetTextToSpeakEvent = std::function<void(QObject* Sender, QString& TextToSpeak)>;

// Handler of a list row's spoken text. Item is the index of the row's first
// cell in the list's own model; the other cells speak what they show. An
// empty text lets the row speak its shown text.
using ItemTextToSpeakHandler = std::function<void(QObject* Sender, const QModelIndex& Item, QString& TextToSpeak)>;

// What every accessible control answers; the accessible objects ask the
// control through it.
class IAccessibleControl
{
public:
    virtual ~IAccessibleControl() = default;

    virtual QWidget* GetControl() = 0;
    virtual QAccessible::Role GetRole() const = 0;
    // Bits this control adds to the usual widget state (checked and the like).
    virtual void AddState(QAccessible::State& state) const;
    // The value text (may be empty).
    virtual QString GetValue() const = 0;
    // The widget whose text the screen reader reads and edits, when the
    // control is an editor (a QLineEdit or a QPlainTextEdit); none otherwise.
    virtual QWidget* GetTextWidget() const { return nullptr; }
    // The text spoken when neither the handler nor AccessibleName give one
    // (a button's or check box's own caption).
    virtual QString GetFallbackName() const { return QString(); }

    QString AccessibleName() const { return FAccessibleName; }
    void SetAccessibleName(const QString& name);

    TAccGetTextToSpeakEvent OnGetListTextToSpeak;
    ItemTextToSpeakHandler OnGetListItemTextToSpeak;

    // The spoken name: the handler's text when it gives one, else
    // AccessibleName, else the fallback.
    QString GetSpokenName();

    // Sends, in this order, location, name, value and state changes to the
    // screen reader, each only when it changed since the last call. Called by
    // the control after each change; windows call it after they change what
    // their handler speaks.
    void NotifyAccessibleChange();

protected:
    // Bits of the state that Qt already announces itself for this control.
    virtual QAccessible::State StateAnnouncedByQt() const { return {}; }

private:
    friend class TControlAccessibility;
    QString FAccessibleName;
    bool FSnapshotTaken = false;
    QRect FLastRect;
    QString FLastName;
    QString FLastValue;
    quint64 FLastState = 0;
};

// Every accessibility event the controls inside Root cause passes Observer
// first, also those Qt sends for them (a list's new name). Qt drops all events
// while no platform bridge is active, as under the offscreen platform; tests
// watch the events here. The watch lives as long as Root.
using AccessibleEventObserver = std::function<void(const QAccessibleEvent& event)>;
void WatchAccessibleEvents(QWidget* root, AccessibleEventObserver observer);

// Every accessibility event the program sends while the tap lives, Qt's own
// and ours, passes Observer on its way to the screen reader (none while no
// platform bridge is active). GUI thread only.
class AccessibleEventTap
{
public:
    explicit AccessibleEventTap(AccessibleEventObserver observer);
    ~AccessibleEventTap();
    AccessibleEventTap(const AccessibleEventTap&) = delete;
    AccessibleEventTap& operator=(const AccessibleEventTap&) = delete;

    const AccessibleEventObserver Observer;
    static QList<const AccessibleEventTap*> Active;
};

// Turns Qt's AT-SPI bridge on for this program whatever the desktop says, so
// a screen reader started after the program still finds it. Call before the
// QApplication is made; an explicit QT_LINUX_ACCESSIBILITY_ALWAYS_ON in the
// environment is left as it is.
void EnableAccessibilityBridge();

// Installs the factory that gives the single-value controls their accessible
// objects, and (once there is an application) the keys of menus that open on
// their own: Shift+F10 opens the context menu as the context-menu key does,
// and such a menu opens with its first command highlighted. Idempotent; every
// accessible control calls it when created.
void InstallAccessibleControlsFactory();

// Takes the focus from Control without telling the screen reader: Qt tells a
// control that loses the focus this way as one that takes it. For a focus
// that moves on at once (the caller gives it to another control next).
void TakeFocusUntold(QWidget* control);

// Tells a screen reader that an expandable object (a pane's caption) was
// expanded or collapsed, as its "expanded" state. Qt's bridge passes no change
// of that state on, so the event goes out on the bridge's own connection to
// the accessibility bus, as the bridge sends the changes it knows; in-process
// observers get it as a state change of Qt's. Nothing happens while no
// bridge is connected.
void NotifyAccessibleExpanded(QAccessibleInterface* object, bool expanded);

// Hides Window and deletes it when the next window closes this way: a
// screen reader still holds the focus it heard last and asks the object that
// had it after the next focus comes, whenever that is (a window beneath may
// be announced a moment later); were the object gone, it would hear of an
// object without a role or a name. One closed window at a time stays.
void DeleteWhenAnotherCloses(QWidget* window);

// For a window made for one showing: as the caller's scope ends, Release
// (when given) cuts what ties the window to the caller, and the window is
// kept as DeleteWhenAnotherCloses keeps it.
[[nodiscard]] inline auto KeepUntilAnotherCloses(QWidget* window, std::function<void()> release = {})
{
    return qScopeGuard([window, release = std::move(release)] {
        if (release)
            release();
        DeleteWhenAnotherCloses(window);
    });
}

// A window of ours that comes up by itself without taking the focus (a
// result shown beside the work of the moment): a screen reader meets it as a
// notification, which it reads out as it shows, name and description.
void MarkAsNotification(QWidget* window);

// Hides a widget that only decorates the window (a bevel, a rule, a picture)
// from the screen reader's tree: it is no child of its window there. Size
// grips and labels that show only a picture are decorations without this.
// The widget must have no children a screen reader needs.
void MarkAccessibleDecoration(QWidget* widget);

// A menu that opens without a highlighted command says nothing to a screen
// reader until an arrow key is pressed. Every menu that opens on its own (a
// tray menu, a context menu; not a menu bar's menu nor a submenu) has its
// first command highlighted each time it opens, as the keyboard would; this
// marks Menu to be so whatever opens it.
void HighlightFirstCommandOnOpen(QMenu* menu);
bool IsAccessibleDecoration(const QWidget* widget);

// ---- single-value controls ----

class TAccTntEdit : public QLineEdit, public IAccessibleControl
{
    Q_OBJECT
    Q_PROPERTY(QString AccessibleName READ AccessibleName WRITE SetAccessibleName)
public:
    explicit TAccTntEdit(QWidget* parent = nullptr);
    QWidget* GetControl() override { return this; }
    QAccessible::Role GetRole() const override { return QAccessible::EditableText; }
    void AddState(QAccessible::State& state) const override;
    QString GetValue() const override;
    QWidget* GetTextWidget() const override { return const_cast<TAccTntEdit*>(this); }
};

// The edit of a book field; DataField names the column it edits.
class TAccTntDBEdit : public TAccTntEdit
{
    Q_OBJECT
    Q_PROPERTY(QString DataField MEMBER DataField)
public:
    using TAccTntEdit::TAccTntEdit;
    QString DataField;
};

class TAccTntMemo : public QPlainTextEdit, public IAccessibleControl
{
    Q_OBJECT
    Q_PROPERTY(QString AccessibleName READ AccessibleName WRITE SetAccessibleName)
public:
    explicit TAccTntMemo(QWidget* parent = nullptr);
    QWidget* GetControl() override { return this; }
    QAccessible::Role GetRole() const override { return QAccessible::EditableText; }
    void AddState(QAccessible::State& state) const override;
    // A memo's text is read through its text interface, never as a value.
    QString GetValue() const override { return QString(); }
    QWidget* GetTextWidget() const override { return const_cast<TAccTntMemo*>(this); }
};

class TAccTntDBMemo : public TAccTntMemo
{
    Q_OBJECT
    Q_PROPERTY(QString DataField MEMBER DataField)
public:
    using TAccTntMemo::TAccTntMemo;
    QString DataField;
};

class TAccTntCheckBox : public QCheckBox, public IAccessibleControl
{
    Q_OBJECT
    Q_PROPERTY(QString AccessibleName READ AccessibleName WRITE SetAccessibleName)
public:
    explicit TAccTntCheckBox(QWidget* parent = nullptr);
    QWidget* GetControl() override { return this; }
    QAccessible::Role GetRole() const override { return QAccessible::CheckBox; }
    void AddState(QAccessible::State& state) const override;
    QString GetValue() const override { return QString(); }
    QString GetFallbackName() const override;

protected:
    QAccessible::State StateAnnouncedByQt() const override;
};

class TAccTntBitBtn : public QPushButton, public IAccessibleControl
{
    Q_OBJECT
    Q_PROPERTY(QString AccessibleName READ AccessibleName WRITE SetAccessibleName)
public:
    explicit TAccTntBitBtn(QWidget* parent = nullptr);
    QWidget* GetControl() override { return this; }
    QAccessible::Role GetRole() const override { return QAccessible::Button; }
    void AddState(QAccessible::State& state) const override;
    QString GetValue() const override;
    QString GetFallbackName() const override;
};

// A combo box speaks its current text as value; the rows of its open list
// speak their own texts (or the item handler's through Qt::AccessibleTextRole
// when the window sets it on the items).
class TAccTntComboBox : public QComboBox, public IAccessibleControl
{
    Q_OBJECT
    Q_PROPERTY(QString AccessibleName READ AccessibleName WRITE SetAccessibleName)
public:
    explicit TAccTntComboBox(QWidget* parent = nullptr);
    QWidget* GetControl() override { return this; }
    QAccessible::Role GetRole() const override { return QAccessible::ComboBox; }
    void AddState(QAccessible::State& state) const override;
    QString GetValue() const override { return currentText(); }
    QWidget* GetTextWidget() const override { return lineEdit(); }
    void showPopup() override;

    // The text a picked entry puts into the edit of an editable combo box,
    // when it is not the entry's shown text (a reader's code for an entry
    // that shows the whole name). It goes in at once, so the screen reader
    // hears one change, not the entry and then its replacement. itemText
    // answers it; the list shows the entries as they are.
    void SetItemEditText(int index, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChooseCurrentInList(int index);
};

class TAccTntDBComboBox : public TAccTntComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString DataField MEMBER DataField)
public:
    using TAccTntComboBox::TAccTntComboBox;
    QString DataField;
};

// The date picker speaks the date as the locale's short date text.
class TAccDateTimePicker : public QDateEdit, public IAccessibleControl
{
    Q_OBJECT
    Q_PROPERTY(QString AccessibleName READ AccessibleName WRITE SetAccessibleName)
public:
    explicit TAccDateTimePicker(QWidget* parent = nullptr);
    QWidget* GetControl() override { return this; }
    QAccessible::Role GetRole() const override { return QAccessible::EditableText; }
    void AddState(QAccessible::State& state) const override;
    QString GetValue() const override;
    QWidget* GetTextWidget() const override;

protected:
    // A language chosen later shows its date form here too.
    void changeEvent(QEvent* event) override;
    // Tab leaves the date as it leaves every other control; the arrow keys
    // go between its day, month and year. Qt's date editor would keep Tab
    // for those parts, presses a screen reader answers with nothing.
    bool focusNextPrevChild(bool next) override;
    // Ctrl+Tab is the window's (it turns its pages); Qt's date editor would
    // take it as a plain Tab between its parts.
    void keyPressEvent(QKeyEvent* event) override;
};

// A progress bar is named by the label whose buddy it is. Qt names it so, but
// never tells the screen reader when the label's text changes, so a screen
// reader would keep the first text. This bar checks its name after each new
// position and each new text of its label, and announces a new name once.
class AccProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit AccProgressBar(QWidget* parent = nullptr);
    // Announces the name now when it changed.
    void NotifyAccessibleChange();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queueNameCheck();
    QString FLastName;
    bool FCheckQueued = false;
};

// A status line: its role tells the screen reader that what it says is
// progress to be spoken as it changes, also in a window without the focus.
// SetSpokenText gives the text it speaks (and announces it once), which may
// be a report the window shows elsewhere, as the splash's start-up lines.
class AccStatusLabel : public QLabel
{
    Q_OBJECT
public:
    explicit AccStatusLabel(QWidget* parent = nullptr);
    void SetSpokenText(const QString& text);
};

// ---- lists ----

// Answers Qt::AccessibleTextRole of its source model from a handler, so that a
// view's rows speak texts made for speech. Other roles pass through.
class AccessibleTextProxyModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    explicit AccessibleTextProxyModel(QObject* parent = nullptr);
    // Sender passed to the handler (the view).
    void SetSender(QObject* sender) { FSender = sender; }
    ItemTextToSpeakHandler OnGetItemTextToSpeak;

    QVariant data(const QModelIndex& index, int role) const override;

private:
    QPointer<QObject> FSender;
};

// Keeps the row of a list view that last held the screen reader's focus
// answerable once it leaves the list. Qt's screen-reader bridge tells of a
// lost focus only at the next focus change, and the screen reader asks the
// object for its name and role after that; a row removed in between has
// neither left and is heard as an object without a name. A removed row that
// held the focus stays at the end of this model, hidden and unselectable,
// with the texts it had, until another such row takes its place. The rows of
// the source keep their numbers.
class KeptRowProxyModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    explicit KeptRowProxyModel(QTreeView* view);

    // Follows which row the view announces; call once the view shows this
    // model.
    void Watch();
    bool HasKeptRow() const { return FKept; }

    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& source) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int realRows() const;
    bool isKept(const QModelIndex& index) const { return FKept && index.isValid() && index.row() == realRows(); }
    void dropKeptRow();
    void keepRow(int row, int first, int last);
    void sourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void sourceRowsRemoved();

    QPointer<QTreeView> FView;
    QList<QMetaObject::Connection> FSourceConnections;
    // The row the view last announced as having the focus.
    QPersistentModelIndex FHolder;
    // The kept row: its texts, column by column.
    bool FKept = false;
    QList<QMap<int, QVariant>> FKeptData;
    // The source row already moved to the end while the source removes it.
    int FSkip = -1;
    bool FRemoving = false;
    QList<QPersistentModelIndex> FLayoutProxy;
    QList<QPersistentModelIndex> FLayoutSource;
};

// Keeps an item view's spoken name current: the list handler's text when it
// gives one, else AccessibleName. It is refreshed whenever the model's content,
// the selection or the current row changes, and when the view gets the focus;
// the screen reader hears of a change only when the text really changed.
// Owned by the view (created as its child).
class AccListSpeech : public QObject
{
    Q_OBJECT
public:
    explicit AccListSpeech(QAbstractItemView* view);

    QString AccessibleName() const { return FAccessibleName; }
    void SetAccessibleName(const QString& name);
    TAccGetTextToSpeakEvent OnGetListTextToSpeak;

    // Recomputes the spoken name now (after a window changed what its handler
    // says, such as a new language).
    void Refresh();

    // Connects to the view's current model and selection model; call again
    // after the view gets a new model.
    void Attach();

    // Tells the screen reader which row is current, as the focus moving onto
    // the list does (the list's own focus event names only the list).
    void AnnounceCurrentRow();

    // Gives the focus to View; when it has the focus already, its current row
    // is announced once more instead, so that a command which leaves the
    // focus where it was is answered with the row, and one that moves it
    // with one focus change, not a hop through another pane.
    static void FocusList(QAbstractItemView* view);

    // The list has just taken the focus; its current row is announced next.
    bool RowAnnouncementPending() const { return FAnnouncePending; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The row of Index as the view's accessible table counts it.
    int visibleRow(const QModelIndex& index) const;

    QAbstractItemView* FView;
    QString FAccessibleName;
    QList<QMetaObject::Connection> FConnections;
    bool FAnnouncePending = false;
};

// A report-style list with columns: a flat tree view over its own item model
// (Items), rows selected whole, one at a time.
class TAccTntListView : public QTreeView
{
    Q_OBJECT
    Q_PROPERTY(QString AccessibleName READ AccessibleName WRITE SetAccessibleName)
public:
    explicit TAccTntListView(QWidget* parent = nullptr);

    QStandardItemModel* Items() const { return FItems; }
    // The selected row, -1 when none.
    int SelectedRow() const;
    void SetColumns(const QStringList& captions);
    QString ColumnCaption(int column) const;
    void SetColumnCaption(int column, const QString& caption);

    QString AccessibleName() const { return FSpeech->AccessibleName(); }
    void SetAccessibleName(const QString& name) { FSpeech->SetAccessibleName(name); }
    void SetOnGetListTextToSpeak(TAccGetTextToSpeakEvent handler);
    void SetOnGetListItemTextToSpeak(ItemTextToSpeakHandler handler);
    AccListSpeech* Speech() const { return FSpeech; }

private:
    QStandardItemModel* FItems;
    AccessibleTextProxyModel* FProxy;
    KeptRowProxyModel* FKeeper;
    AccListSpeech* FSpeech;
};

// A list of text lines with one current line (ItemIndex).
class TAccTntListBox : public QListView
{
    Q_OBJECT
    Q_PROPERTY(QString AccessibleName READ AccessibleName WRITE SetAccessibleName)
public:
    explicit TAccTntListBox(QWidget* parent = nullptr);

    QStandardItemModel* Items() const { return FItems; }
    int Count() const { return FItems->rowCount(); }
    QString Item(int index) const;
    void AddItem(const QString& text);
    void Clear();
    // The selected line, -1 when none.
    int ItemIndex() const;
    void SetItemIndex(int index);

    QString AccessibleName() const { return FSpeech->AccessibleName(); }
    void SetAccessibleName(const QString& name) { FSpeech->SetAccessibleName(name); }
    void SetOnGetListTextToSpeak(TAccGetTextToSpeakEvent handler);
    void SetOnGetListItemTextToSpeak(ItemTextToSpeakHandler handler);
    AccListSpeech* Speech() const { return FSpeech; }

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

    QStandardItemModel* FItems;
    AccessibleTextProxyModel* FProxy;
    AccListSpeech* FSpeech;
};

// A list box whose lines are check boxes, each heard as its shown text and
// its state (no list item handler speaks for them); a line checked or
// unchecked (Space, a click, the window) is heard as the new state of that
// line, a line moved or relabelled as its new name.
class TAccTntCheckListBox : public TAccTntListBox
{
    Q_OBJECT
public:
    explicit TAccTntCheckListBox(QWidget* parent = nullptr);
    void AddItem(const QString& text, bool checked = false);
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
};
