/*
 * Holds the FTP server dialogs: the edit form for one server, the list window where servers are
 * added, edited, deleted and tested, and the picker used before an import. It also holds helpers
 * that fill a list box from the servers stored at the queue path. Each list row keeps its server's
 * ID in Qt::UserRole, and ID 0 stands for no selection throughout. The list window routes every
 * button through guarded, which logs and shows a std::exception instead of letting it leave the
 * click, and refills the list after each change with the affected server selected. Showing the
 * edit form and testing a connection go through hooks that default to a modal exec and a real
 * connect.
 */
#include "import/ftp/FtpServerForms.h"

#include "import/ftp/FtpDownloader.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/lang/Language.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/AccessibleControls.h"

#include <QAction>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QVBoxLayout>

#include <exception>

namespace
{

// Put back whenever the port field is emptied or is shown empty.
const QString DefaultPort = QStringLiteral("21");

TAccTntBitBtn* makeButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = new TAccTntBitBtn(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    return button;
}

TAccTntEdit* makeEdit(const char* name, QWidget* parent)
{
    auto* edit = new TAccTntEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QLabel* makeLabel(const char* name, const QString& caption, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);
    return label;
}

TAccTntListBox* makeServerList(QWidget* parent)
{
    auto* list = new TAccTntListBox(parent);
    list->setObjectName(QStringLiteral("lbxServers"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

// The box when no server is chosen; an older language file without the
// key keeps the designed text.
QString SelectServerText()
{
    // Read straight from the language file; an empty read falls back to the built-in wording.
    const QString text = TiniQuenbyLanguage(GetLanguageFilePath())
                             .ReadText(QStringLiteral("FtpServersForm.Messages.SelectServer"), QString());
    return text.isEmpty() ? QString::fromUtf8("Выделите сервер") : text;
}

} // namespace

void FillServerListBox(TAccTntListBox& list, const QString& queuePath)
{
    list.Clear();
    // The list is cleared first, so Count() - 1 is the row just added.
    for (const auto& [name, id] : FillServerList(queuePath)) {
        list.AddItem(name);
        list.Items()->item(list.Count() - 1)->setData(id, Qt::UserRole);
    }
}

qint32 SelectedServerID(const TAccTntListBox& list)
{
    const int row = list.ItemIndex();
    // No selected row gives 0, which callers treat as no server.
    return row < 0 ? 0 : list.Items()->item(row)->data(Qt::UserRole).toInt();
}

// ---------------------------------------------------------------- TFtpServerForm

TFtpServerForm::TFtpServerForm(const ProgramContext& context, QWidget* parent)
    : ZlvDialog(context, parent), FContext(context)
{
    setObjectName(QStringLiteral("FtpServerForm"));
    setWindowTitle(QStringLiteral("Параметры сервера FTP"));
    setModal(true);
    edtName = makeEdit("edtName", this);
    edtHost = makeEdit("edtHost", this);
    edtUserName = makeEdit("edtUserName", this);
    edtPassword = makeEdit("edtPassword", this);
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPort = makeEdit("edtPort", this);
    // At most five digits. An empty field passes the validator and is refilled by the handler
    // below.
    edtPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), edtPort));
    edtFolder = makeEdit("edtFolder", this);
    lblName = makeLabel("lblName", QStringLiteral("Название"), edtName, this);
    lblHost = makeLabel("lblHost", QStringLiteral("Имя хоста"), edtHost, this);
    lblUserName = makeLabel("lblUserName", QStringLiteral("Имя пользователя"), edtUserName, this);
    lblPassword = makeLabel("lblPassword", QStringLiteral("Пароль"), edtPassword, this);
    lblPort = makeLabel("lblPort", QStringLiteral("Порт"), edtPort, this);
    lblFolder = makeLabel("lblFolder", QStringLiteral("Папка библиотеки"), edtFolder, this);
    chbPassiveMode = new TAccTntCheckBox(this);
    chbPassiveMode->setObjectName(QStringLiteral("chbPassiveMode"));
    chbPassiveMode->setText(QStringLiteral("Использовать пассивный режим"));
    chbPassiveMode->setChecked(true);
    btnOk = makeButton("btnOk", QStringLiteral("ОК"), this);
    btnOk->setDefault(true);
    btnCancel = makeButton("btnCancel", QStringLiteral("Отмена"), this);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // An emptied port field means the usual port.
    connect(edtPort, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The setText re-emits textChanged with a non-empty text, so this runs at most once more.
        if (text.isEmpty())
            edtPort->setText(DefaultPort);
    });

    auto* form = new QFormLayout;
    form->addRow(lblName, edtName);
    form->addRow(lblHost, edtHost);
    form->addRow(lblUserName, edtUserName);
    form->addRow(lblPassword, edtPassword);
    form->addRow(lblPort, edtPort);
    form->addRow(lblFolder, edtFolder);
    form->addRow(chbPassiveMode);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(edtName, edtHost);
    setTabOrder(edtHost, edtUserName);
    setTabOrder(edtUserName, edtPassword);
    setTabOrder(edtPassword, edtPort);
    setTabOrder(edtPort, edtFolder);
    setTabOrder(edtFolder, chbPassiveMode);
    setTabOrder(chbPassiveMode, btnOk);
    setTabOrder(btnOk, btnCancel);
    ApplyTexts();
}

void TFtpServerForm::SetData(const TFtpServerData& data)
{
    // Data hands back this ID, so an update writes the same server.
    FID = data.ID;
    edtName->setText(data.Name);
    edtHost->setText(data.Host);
    edtUserName->setText(data.UserName);
    edtPassword->setText(data.Password);
    edtPort->setText(QString::number(data.Port));
    edtFolder->setText(data.Folder);
    chbPassiveMode->setChecked(data.PassiveMode);
}

TFtpServerData TFtpServerForm::Data() const
{
    TFtpServerData data;
    data.ID = FID;
    data.Name = edtName->text();
    // Only the host is trimmed; name, user, password and folder stay as typed. A port text that
    // does not parse gives 0.
    data.Host = edtHost->text().trimmed();
    data.UserName = edtUserName->text();
    data.Password = edtPassword->text();
    data.Port = edtPort->text().toInt();
    data.Folder = edtFolder->text();
    data.PassiveMode = chbPassiveMode->isChecked();
    return data;
}

void TFtpServerForm::ApplyTexts()
{
    TiniQuenbyLanguage language(GetLanguageFilePath());
    // A missing key yields a single space, which replaces the caption set in the constructor.
    const auto LangText = [&](const char* key) { return language.ReadText(QLatin1String(key), QStringLiteral(" ")); };
    setWindowTitle(LangText("FtpServerFormCaption"));
    const auto label = [&](QLabel* l, TAccTntEdit* edit, const QString& caption) {
        l->setText(caption);
        // The label's text names its edit for the screen reader.
        edit->SetAccessibleName(l->text());
    };
    label(lblName, edtName, LangText("FtpServerFormlblName"));
    label(lblHost, edtHost, LangText("FtpServerFormlblHost"));
    label(lblUserName, edtUserName, LangText("FtpServerFormlblUserName"));
    label(lblPassword, edtPassword, LangText("FtpServerFormlblPassword"));
    label(lblPort, edtPort, LangText("FtpServerFormlblPort"));
    label(lblFolder, edtFolder, LangText("FtpServerFormlblFolder"));
    chbPassiveMode->setText(LangText("FtpServerFormchbPassiveMode"));
    btnOk->setText(LangText("txtButtonOK"));
    btnCancel->setText(LangText("txtButtonCancel"));
}

void TFtpServerForm::showEvent(QShowEvent* event)
{
    if (edtPort->text().isEmpty())
        edtPort->setText(DefaultPort);
    // Texts are re-read on every show, so a language changed meanwhile applies.
    ApplyTexts();
    ZlvDialog::showEvent(event);
}

void TFtpServerForm::done(int result)
{
    // OK with a blank name or host shows a warning and keeps the dialog open; Cancel always
    // closes.
    if (result == QDialog::Accepted && (edtName->text().trimmed().isEmpty() || edtHost->text().trimmed().isEmpty())) {
        ShowWarning(FContext.Prompts(),
                    MessageText(FContext.Texts(), QStringLiteral("FtpServerForm.Messages.FillNameAndHost"),
                                QStringLiteral("Нужно заполнить хотя бы \"Название\" и \"Имя хоста\"")));
        return;
    }
    ZlvDialog::done(result);
}

// ---------------------------------------------------------------- TFtpServersForm

TFtpServersForm::TFtpServersForm(ProgramContext& context, SecretStore& secrets, FtpServersFormHooks hooks,
                                 QWidget* parent)
    : ZlvDialog(context, parent), FContext(context), FSecrets(secrets), FHooks(std::move(hooks))
{
    setObjectName(QStringLiteral("FtpServersForm"));
    setWindowTitle(QStringLiteral("Серверы FTP"));
    setModal(true);
    lbxServers = makeServerList(this);
    lbxServers->SetAccessibleName(windowTitle());
    btnAdd = makeButton("btnAdd", QStringLiteral("Добавить"), this);
    btnEdit = makeButton("btnEdit", QStringLiteral("Редактировать"), this);
    btnDelete = makeButton("btnDelete", QStringLiteral("Удалить"), this);
    btnTest = makeButton("btnTest", QStringLiteral("Проверить"), this);
    btnClose = makeButton("btnClose", QStringLiteral("Закрыть"), this);
    connect(btnAdd, &QPushButton::clicked, this, [this] { guarded([this] { btnAddClick(); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { guarded([this] { btnEditClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { guarded([this] { btnDeleteClick(); }); });
    connect(btnTest, &QPushButton::clicked, this, [this] { guarded([this] { btnTestClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QVBoxLayout;
    for (QWidget* b : {btnAdd, btnEdit, btnDelete, btnTest, btnClose})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(lbxServers, 1);
    layout->addLayout(buttons);
    setTabOrder(lbxServers, btnAdd);
    setTabOrder(btnAdd, btnEdit);
    setTabOrder(btnEdit, btnDelete);
    setTabOrder(btnDelete, btnTest);
    setTabOrder(btnTest, btnClose);
    // Hooks left empty get defaults: the edit form shown modally, and a plain connect as the test.
    if (!FHooks.ShowServerForm)
        FHooks.ShowServerForm = [](TFtpServerForm& form) { return form.exec() == QDialog::Accepted; };
    if (!FHooks.TestConnection)
        FHooks.TestConnection = [](const TFtpServerData& server) { TFTPDownloader(server).Connect(); };
}

void TFtpServersForm::LoadFtpServers(const QString& queuePath)
{
    FQueuePath = queuePath;
    // 0 stands for no server, so no server is selected after loading.
    refill(0);
}

void TFtpServersForm::guarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        ShowError(FContext.Prompts(), FContext.UserText(e));
    }
}

void TFtpServersForm::refill(qint32 selectID)
{
    FillServerListBox(*lbxServers, FQueuePath);
    for (int i = 0; i < lbxServers->Count(); ++i)
        if (lbxServers->Items()->item(i)->data(Qt::UserRole).toInt() == selectID)
            lbxServers->SetItemIndex(i);
}

qint32 TFtpServersForm::selectedOrTell()
{
    const qint32 id = SelectedServerID(*lbxServers);
    if (id == 0)
        ShowMessage(FContext.Prompts(), SelectServerText());
    return id;
}

bool TFtpServersForm::readServer(qint32 id, TFtpServerData& data)
{
    // A server that cannot be read throws, which guarded turns into an error box, so this only
    // ever returns true.
    if (!GetFtpServer(FQueuePath, FSecrets, id, data))
        throw EExtraInfoException(QStringLiteral("TFtpServersForm"),
                                  MessageText(FContext.Texts(),
                                              QStringLiteral("FtpServersForm.Messages.InfoInaccessible"),
                                              QStringLiteral("Информация о сервере недоступна.")));
    return true;
}

void TFtpServersForm::btnAddClick()
{
    TFtpServerForm form(FContext, this);
    if (!FHooks.ShowServerForm(form))
        return;
    // The ID returned by AddFtpServer selects the new server in the refilled list.
    refill(AddFtpServer(FQueuePath, FSecrets, form.Data()));
}

void TFtpServersForm::btnEditClick()
{
    const qint32 id = selectedOrTell();
    if (id == 0)
        return;
    TFtpServerData data;
    readServer(id, data);
    TFtpServerForm form(FContext, this);
    form.SetData(data);
    if (!FHooks.ShowServerForm(form))
        return;
    // Keyed by the ID that SetData stored in the form.
    UpdateFtpServer(FQueuePath, FSecrets, form.Data());
    refill(id);
}

void TFtpServersForm::btnDeleteClick()
{
    const qint32 id = selectedOrTell();
    if (id == 0)
        return;
    const QString name = lbxServers->Item(lbxServers->ItemIndex());
    if (!AskYesNo(FContext.Prompts(),
                  QStringLiteral("Вы действительно хотите удалить сервер ") + name +
                      QStringLiteral("? Будут удалены все закачки с этого сервера"),
                  mbNo))
        return;
    // Each task the deletion removed goes to the DeleteTask hook with its storage folder; with no
    // hook, nothing more is done for it.
    for (const auto& [guid, storage] : DeleteFtpServer(FQueuePath, FSecrets, id))
        if (FHooks.DeleteTask)
            FHooks.DeleteTask(guid, storage);
    refill(0);
}

void TFtpServersForm::btnTestClick()
{
    const qint32 id = selectedOrTell();
    if (id == 0)
        return;
    TFtpServerData data;
    readServer(id, data);
    // The window stays responsive while the server is reached.
    std::exception_ptr failure;
    // The lambda refers to data and failure on this stack; the wait below joins the thread before
    // they go out of scope.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            FHooks.TestConnection(data);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // The nested loop keeps painting and other events running but holds back user input, so no
    // button acts until the test ends.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // finished has quit the loop; wait makes sure run has returned before failure is read.
    worker->wait();
    if (!failure) {
        ShowMessage(FContext.Prompts(),
                    MessageText(FContext.Texts(), QStringLiteral("FtpServersForm.Messages.Connected"),
                                QStringLiteral("Соединение установлено.")));
        return;
    }
    // Rethrown so UserText can word the error by its type; the box is a warning, not an error.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        ShowWarning(FContext.Prompts(), FContext.UserText(e));
    }
}

// ---------------------------------------------------------------- TFtpSelectForm

TFtpSelectForm::TFtpSelectForm(ProgramContext& context, QWidget* parent) : ZlvDialog(context, parent), FContext(context)
{
    setObjectName(QStringLiteral("FtpSelectForm"));
    setWindowTitle(QStringLiteral("Выберите FTP сервер"));
    setModal(true);
    lbxServers = makeServerList(this);
    actOK = new QAction(QStringLiteral("OK"), this);
    actOK->setObjectName(QStringLiteral("actOK"));
    btnOK = makeButton("btnOK", actOK->text(), this);
    btnOK->setDefault(true);
    btnCancel = makeButton("btnCancel", QStringLiteral("Отмена"), this);
    connect(btnOK, &QPushButton::clicked, actOK, &QAction::trigger);
    // The button and a double click both trigger the action. done checks the selection again, so
    // accepting without a server only shows the prompt.
    connect(actOK, &QAction::triggered, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enabled only with a server selected.
    const auto update = [this] {
        actOK->setEnabled(SelectedServerID(*lbxServers) != 0);
        btnOK->setEnabled(actOK->isEnabled());
    };
    connect(lbxServers->selectionModel(), &QItemSelectionModel::selectionChanged, this, update);
    connect(lbxServers->Items(), &QAbstractItemModel::modelReset, this, update);
    connect(lbxServers->Items(), &QAbstractItemModel::rowsRemoved, this, update);
    connect(lbxServers, &QAbstractItemView::doubleClicked, actOK, &QAction::trigger);
    update();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbxServers, 1);
    layout->addLayout(buttons);
    setTabOrder(lbxServers, btnOK);
    setTabOrder(btnOK, btnCancel);
    ApplyTexts();
}

void TFtpSelectForm::ApplyTexts()
{
    TiniQuenbyLanguage language(GetLanguageFilePath());
    const auto LangText = [&](const char* key) { return language.ReadText(QLatin1String(key), QStringLiteral(" ")); };
    setWindowTitle(LangText("FtpSelectFormCaption"));
    // The list's accessible name follows the translated title.
    lbxServers->SetAccessibleName(windowTitle());
    btnOK->setText(LangText("txtButtonOK"));
    btnCancel->setText(LangText("txtButtonCancel"));
}

void TFtpSelectForm::done(int result)
{
    if (result == QDialog::Accepted && SelectedServerID(*lbxServers) == 0) {
        ShowMessage(FContext.Prompts(), SelectServerText());
        return;
    }
    ZlvDialog::done(result);
}
