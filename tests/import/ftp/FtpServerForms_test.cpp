// The FTP server windows: named controls in Tab order, the server dialog's
// rules (name and host required, the port field), the list's commands on a
// real queue database with a keyring in memory, and the chooser that needs a
// selection.

#include "import/ftp/FtpServerForms.h"

#include "FtpServersFixture.h"
#include "FtpTestServer.h"
#include "common/TestContext.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/ui/AccessibleControls.h"

#include <QAction>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The object names the focus visits from First on, pressing Tab.
QStringList TabChain(QWidget* first, int count)
{
    QStringList names;
    QWidget* w = first;
    // Each pass appends one widget that takes focus: the inner loop steps over those with
    // Qt::NoFocus, such as labels, so Count counts only focusable names, and a null widget ends
    // the walk early with a shorter list.
    for (int i = 0; i < count && w; ++i, w = w->nextInFocusChain()) {
        while (w && w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        if (w)
            names.append(w->objectName());
    }
    return names;
}

class FtpServerFormsTest : public FtpServersFixture
{
protected:
    // Gives the forms their program context; the fake message box in it records each message
    // shown, with its type and text, and answers questions from the queue the test fills.
    TestContext t;
};

TEST_F(FtpServerFormsTest, TheServerDialogNeedsANameAndAHostAndKeepsAPort)
{
    TFtpServerForm form(t.context);
    EXPECT_EQ(TabChain(form.edtName, 9), QStringList({"edtName", "edtHost", "edtUserName", "edtPassword", "edtPort",
                                                      "edtFolder", "chbPassiveMode", "btnOk", "btnCancel"}));
    EXPECT_EQ(form.edtPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.chbPassiveMode->isChecked());

    form.show();
    EXPECT_EQ(form.edtPort->text(), "21");
    // Emptying the port field puts 21 back, so the field is never left empty.
    form.edtPort->setText(QString());
    EXPECT_EQ(form.edtPort->text(), "21");
    form.edtName->setText("North");
    // A name without a host: OK keeps the dialog open and shows exactly one warning.
    form.btnOk->click();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(t.fake->shown.size(), 1u);
    EXPECT_EQ(t.fake->shown[0].type, TMsgDlgType::mtWarning);
    // The spaces around the host are dropped: Data() returns the host trimmed.
    form.edtHost->setText(" ftp.example.org ");
    form.btnOk->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Data().Host, "ftp.example.org");
    EXPECT_EQ(form.Data().Port, 21);
}

TEST_F(FtpServerFormsTest, TheListAddsEditsTestsAndDeletesServers)
{
    FtpTestServer server;
    QDir().mkpath(server.Root() + "/lib");
    QStringList deleted;
    FtpServersFormHooks hooks;
    hooks.DeleteTask = [&](const QString& guid, const QString&) { deleted.append(guid); };
    TFtpServerData entered = server.Server();
    // The hook stands in for the modal dialog, filling it from Entered and accepting; it captures
    // Entered by reference, so the changes made before the edit below reach that dialog.
    hooks.ShowServerForm = [&](TFtpServerForm& f) {
        f.SetData(entered);
        return true;
    };
    TFtpServersForm form(t.context, keyring, hooks);
    form.LoadFtpServers(path);
    EXPECT_EQ(TabChain(form.lbxServers, 6),
              QStringList({"lbxServers", "btnAdd", "btnEdit", "btnDelete", "btnTest", "btnClose"}));

    // Commands that need a server say so.
    form.btnEditClick();
    EXPECT_EQ(t.fake->texts().last(), "Выделите сервер");

    form.btnAddClick();
    // The added server is selected, its password is in the keyring under its ID's key and the
    // table's Password column stays NULL.
    ASSERT_EQ(form.lbxServers->Count(), 1);
    EXPECT_EQ(form.lbxServers->ItemIndex(), 0);
    const qint32 id = SelectedServerID(*form.lbxServers);
    EXPECT_EQ(keyring.Secrets.value(FtpPasswordKey(id)), "secret");
    EXPECT_TRUE(Value("SELECT Password FROM FtpServers").isNull());

    form.btnTestClick();
    EXPECT_EQ(t.fake->texts().last(), "Соединение установлено.");
    entered.Password = "wrong";
    // Setting the ID makes the edit rewrite the server just added, now with a password the test
    // server refuses, so Test warns.
    entered.ID = id;
    form.btnEditClick();
    form.btnTestClick();
    EXPECT_EQ(t.fake->shown.back().type, TMsgDlgType::mtWarning);

    // A queued task on this server, whose GUID the delete must hand to DeleteTask.
    Database(path).Execute("INSERT INTO Queue (GUID, BasePath, FtpServerID, FtpBookID) VALUES ('{Q}', '/s/', ?, 3)",
                           {id});
    // Answering No to the confirmation keeps the server; Yes then removes it, hands over the task
    // and empties the keyring.
    t.fake->answers.push_back(TModalResult::mrNo);
    form.btnDeleteClick();
    EXPECT_EQ(form.lbxServers->Count(), 1);
    t.fake->answers.push_back(TModalResult::mrYes);
    form.btnDeleteClick();
    EXPECT_EQ(form.lbxServers->Count(), 0);
    EXPECT_EQ(deleted, QStringList({"{Q}"}));
    EXPECT_TRUE(keyring.Secrets.isEmpty());
}

TEST_F(FtpServerFormsTest, TheChooserNeedsASelection)
{
    // Inserted as B then a; the list shows a first, so its order ignores case, whereas byte order
    // would put B (0x42) before a (0x61).
    Database(path).Execute("INSERT INTO FtpServers (Name, Host) VALUES ('B', 'h'), ('a', 'h')");
    TFtpSelectForm form(t.context);
    FillServerListBox(*form.lbxServers, path);
    EXPECT_EQ(form.lbxServers->Item(0), "a");
    EXPECT_EQ(TabChain(form.lbxServers, 3), QStringList({"lbxServers", "btnOK", "btnCancel"}));
    form.show();
    EXPECT_FALSE(form.actOK->isEnabled());
    // Accepting with nothing selected keeps the dialog open and asks for a selection instead.
    form.done(QDialog::Accepted);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(t.fake->texts().last(), "Выделите сервер");
    // Index 1 is B, which turns the OK action on.
    form.lbxServers->SetItemIndex(1);
    EXPECT_TRUE(form.actOK->isEnabled());
    form.btnOK->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(SelectedServerID(*form.lbxServers), Value("SELECT ID FROM FtpServers WHERE Name = 'B'").toInt());
}

} // namespace
