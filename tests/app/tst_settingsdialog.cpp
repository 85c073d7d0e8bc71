/*
 * Tests the account settings dialog TSmsSettingsfrm as the main window provides it, against a
 * local relay server. init builds a fresh Tmainfrm over a temporary folder, takes its settings
 * dialog and gives it a key-file PasswordProtection inside that folder, so saved passwords can be
 * read back without the desktop. MessageBox recording runs for each test, and cleanup requires
 * every recorded box to have been taken, except in relayDownChangesNothing. The save helper clicks
 * Addbtn and, when the dialog closed as accepted, checks the single saved notice and that the main
 * window kept its geometry.
 */
#include "account/Account.h"
#include "app/TSmsSettingsfrm.h"
#include "app/Tmainfrm.h"
#include "store/Sql.h"
#include "support/Controls.h"
#include "support/RelaySettings.h"
#include "support/Rows.h"
#include "ui/Busy.h"
#include "ui/MessageBox.h"

#include "RelayDevServer.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;
using account::Account;
using account::PasswordProtection;
using ui::MessageBox;

namespace {
// The next control that Tab moves to.
QWidget *nextTab(QWidget *w)
{
    // Starts from the control after w and skips any that Tab cannot reach, such as labels.
    do
        w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
}
} // namespace

class SettingsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void looks();
    void firstShowingIsEmpty();
    void savingEmptyValuesStoresOneRowAndRefreshesTemplates();
    void savingTwiceLeavesOneRow();
    void entriesSurviveExactly();
    void legacyPlainPasswordIsShownThenProtected();
    void relayDownChangesNothing();
    void unreadablePasswordIsSaidAtEachOpening();
    void protectingThePasswordSaysSoWhileItWaits();
    void keyFileInPlaceOfTheSecretServiceIsSaidOnce();
    void whereThePasswordIsKeptIsShown();
    void buttonWaitsForTheRelay();

private:
    // Finds one of the dialog's line edits by object name; a wrong name gives null.
    QLineEdit *edit(const char *name) { return m_dialog->findChild<QLineEdit *>(name); }
    void type(const Account &a);
    Account shown();
    void save();
    // Counts rows of a table through the main window's own connection.
    int count(const QString &table) { return testsupport::count(m_main->Connection(), table); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<relaydev::Server> m_relay;
    std::unique_ptr<Tmainfrm> m_main;
    TSmsSettingsfrm *m_dialog = nullptr;
    // Key file account.key in the test folder; readAccount uses the same object to open what the
    // dialog saved.
    std::unique_ptr<PasswordProtection> m_protection;
};

void SettingsDialogTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_relay = std::make_unique<relaydev::Server>();
    m_relay->start();
    // Points the program at the local relay, with short waits for connecting and for its answer.
    testsupport::setRelayEnvironment(m_relay->baseUrl(), 2s, 5s);
    MessageBox::startRecording();
    m_main = std::make_unique<Tmainfrm>(m_dir->path());
    m_protection = std::make_unique<PasswordProtection>(PasswordProtection::Backend::KeyFile,
                                                        m_dir->filePath("account.key"));
    m_dialog = m_main->SmsSettingsfrm();
    // The dialog gets this protection before any test shows it.
    m_dialog->setProtection(*m_protection);
}

void SettingsDialogTest::cleanup()
{
    // The one test named here is not held to expectNoMessageLeft.
    if (QByteArray(QTest::currentTestFunction()) != "relayDownChangesNothing")
        testsupport::expectNoMessageLeft();
    MessageBox::stopRecording();
    // The dialog belongs to the main window, so m_dialog is stale until the next init sets it
    // again.
    m_main.reset();
    m_relay.reset();
}

void SettingsDialogTest::type(const Account &a)
{
    edit("UserName")->setText(a.userName);
    edit("Password")->setText(a.password);
    edit("Schoolname")->setText(a.schoolName);
    edit("Modirname")->setText(a.principalName);
}

Account SettingsDialogTest::shown()
{
    // Same field order as type: user name, password, school name, principal's name.
    return {edit("UserName")->text(), edit("Password")->text(), edit("Schoolname")->text(),
            edit("Modirname")->text()};
}

void SettingsDialogTest::save()
{
    const QRect mainGeometry = m_main->geometry();
    testsupport::click(m_dialog, "Addbtn");
    // Saved: the dialog has gone, and a notice that goes by itself says so
    // over the main window, whose place and size stay.
    if (!m_dialog->isVisible() && m_dialog->result() == QDialog::Accepted) {
        const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessageBox::Kind::Notice);
        QCOMPARE(shown[0].text, QStringLiteral("تنظیمات ذخیره شد"));
        QCOMPARE(m_main->geometry(), mainGeometry);
    }
}

void SettingsDialogTest::looks()
{
    m_dialog->show();
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("تنظیمات حساب پیام کوتاه"));
    QCOMPARE(m_dialog->size(), QSize(533, 520));
    QCOMPARE(m_dialog->minimumSize(), m_dialog->maximumSize());
    QCOMPARE(m_dialog->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(m_dialog->font().pointSize(), 11);
    const QStringList names{"UserName", "Password", "Schoolname", "Modirname"};
    const QStringList labels{QStringLiteral("نام کاربری :"), QStringLiteral("رمز عبور :"),
                             QStringLiteral("نام مدرسه :"), QStringLiteral("نام مدیر : ")};
    for (int i = 0; i < 4; ++i) {
        QLineEdit *e = edit(qPrintable(names[i]));
        // The edits are stacked 32 pixels apart: y = 16, 48, 80 and 112.
        QCOMPARE(e->geometry(), QRect(176, 16 + 32 * i, 181, 26));
        auto *label = m_dialog->findChild<QLabel *>(names[i] + "Label");
        QCOMPARE(label->text(), labels[i]);
        // In the right-to-left dialog each label starts at or past its edit's right edge.
        QVERIFY(label->x() >= e->geometry().right()); // to the right of its edit
    }
    QCOMPARE(edit("Password")->echoMode(), QLineEdit::Password);
    auto *add = m_dialog->findChild<QToolButton *>("Addbtn");
    QCOMPARE(add->text(), QStringLiteral("تایید و ذخیره اطلاعات"));
    QCOMPARE(add->toolTip(), QStringLiteral("جهت اعمال تغییرات انجام شده کلیک نمایید"));
    QCOMPARE(add->geometry(), QRect(167, 144, 184, 37));
    QVERIFY(!add->icon().isNull());
    QCOMPARE(nextTab(edit("UserName")), edit("Password"));
    QCOMPARE(nextTab(edit("Password")), edit("Schoolname"));
    QCOMPARE(nextTab(edit("Schoolname")), edit("Modirname"));
    QCOMPARE(nextTab(edit("Modirname")), add);
    // Under the button: where the password's key is; then the help.
    auto *kept = m_dialog->findChild<QLabel *>("passwordkeptlbl");
    QVERIFY(kept && kept->isVisible());
    QVERIFY(kept->geometry().top() >= add->geometry().bottom());
    auto *help = m_dialog->findChild<QLabel *>("helpLabel");
    // The help fills the bottom 270 pixels of the 520-pixel dialog, so its top is 250.
    QCOMPARE(help->geometry(), QRect(0, 520 - 270, 533, 270));
    QVERIFY(help->geometry().top() > kept->geometry().bottom());
    QVERIFY(help->font().bold() && help->wordWrap());
    // Neither text is cut off: the help whole, and the key file's line with
    // a path of a usual length.
    QVERIFY(help->heightForWidth(help->width()) <= help->height());
    kept->setText(account::keptText(PasswordProtection::Kept::KeyFile,
                                    "/home/office-computer/.local/share/varzilsms/account.key"));
    QVERIFY(kept->heightForWidth(kept->width()) <= kept->height());
    m_dialog->close();
}

void SettingsDialogTest::firstShowingIsEmpty()
{
    // Typed before the first showing, and showing the dialog must clear it.
    type({"left", "over", "from", "before"}); // unsaved typing is gone at the next showing
    m_dialog->show();
    QCOMPARE(shown(), Account{});
    m_dialog->close();
}

void SettingsDialogTest::savingEmptyValuesStoresOneRowAndRefreshesTemplates()
{
    m_dialog->show();
    save();
    QVERIFY(!m_dialog->isVisible()); // closed after saving
    QCOMPARE(count("unit"), 1);
    QCOMPARE(account::readAccount(m_main->Connection(), *m_protection), Account{});
    // Saving also downloads the templates: exactly one request to the templates endpoint with an
    // empty body.
    QVERIFY(count("SmsPatern") > 0);
    const auto requests = m_relay->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].endpoint, "templates");
    QVERIFY(requests[0].body.isEmpty()); // the account is not sent
}

void SettingsDialogTest::savingTwiceLeavesOneRow()
{
    for (const char *user : {"first", "second"}) {
        m_dialog->show();
        type({user, "pw", "s", "m"});
        save();
    }
    QCOMPARE(count("unit"), 1);
    QCOMPARE(account::readAccount(m_main->Connection(), *m_protection).userName, "second");
}

void SettingsDialogTest::entriesSurviveExactly()
{
    // Leading and trailing spaces and apostrophes must come back unchanged, so nothing is trimmed
    // or lost in quoting.
    const Account typed{"  admin ", " p'w ", QStringLiteral("دبیرستان O'Hara "),
                        QStringLiteral(" مدیر")};
    m_dialog->show();
    type(typed);
    save();
    m_dialog->show();
    QCOMPARE(shown(), typed);
    m_dialog->close();
}

void SettingsDialogTest::legacyPlainPasswordIsShownThenProtected()
{
    // A raw row holding a plain password, as older versions stored it.
    store::exec(m_main->Connection(), "INSERT INTO unit VALUES ('u', 'plain-old', 's', 'm')");
    m_dialog->show();
    QCOMPARE(edit("Password")->text(), "plain-old");
    QCOMPARE(edit("Password")->echoMode(), QLineEdit::Password);
    // The text holds the password, but what is displayed is masked.
    QVERIFY(!edit("Password")->displayText().contains("plain"));
    save();
    QSqlQuery q = store::exec(m_main->Connection(), "SELECT Password FROM unit");
    QVERIFY(q.next());
    // After saving, the stored value carries the VZPW1: prefix, yet readAccount still gives back
    // plain-old.
    QVERIFY(q.value(0).toString().startsWith("VZPW1:"));
    QCOMPARE(account::readAccount(m_main->Connection(), *m_protection).password, "plain-old");
}

void SettingsDialogTest::relayDownChangesNothing()
{
    account::saveAccount(m_main->Connection(), {"old", "oldpw", "s", "m"}, *m_protection);
    store::exec(m_main->Connection(), "INSERT INTO SmsPatern VALUES ('s', '1', 'text', '1_1')");
    m_dialog->show();
    const Account typed{"new", "newpw", "t", "n"};
    type(typed);
    // Stopped after typing, so the save's template request is the one that fails.
    m_relay->stop();
    save();
    const auto shownBoxes = MessageBox::takeRecorded();
    QCOMPARE(shownBoxes.size(), 1);
    QCOMPARE(shownBoxes[0].kind, MessageBox::Kind::Error);
    // The error text must not reveal the typed password.
    QVERIFY(!shownBoxes[0].text.contains("newpw"));
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(shown(), typed);
    // Neither the old account nor the single template row changed when the download failed.
    QCOMPARE(account::readAccount(m_main->Connection(), *m_protection),
             (Account{"old", "oldpw", "s", "m"}));
    QCOMPARE(count("SmsPatern"), 1);
    m_dialog->close();
}

// The database came from another computer: its password cannot be opened
// here. Each opening says so once; the box is empty and a new password saved
// is read again.
void SettingsDialogTest::unreadablePasswordIsSaidAtEachOpening()
{
    // A different key file, which the dialog's own protection cannot use to open this password.
    const PasswordProtection elsewhere(PasswordProtection::Backend::KeyFile,
                                       m_dir->filePath("elsewhere.key"));
    account::saveAccount(m_main->Connection(), {"u", "secret", "s", "m"}, elsewhere);
    for (int opening = 0; opening < 2; ++opening) {
        m_dialog->show();
        const auto boxes = MessageBox::takeRecorded();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].kind, MessageBox::Kind::Information);
        QCOMPARE(boxes[0].text, QStringLiteral("رمز عبور ذخیره شده در این رایانه خوانده نمی شود؛ "
                                               "آن را دوباره وارد کنید"));
        // The password box is empty while the other fields keep their saved values.
        QCOMPARE(shown(), (Account{"u", "", "s", "m"}));
        m_dialog->close();
    }
    m_dialog->show();
    // Drops the box this third opening shows, as the two before did.
    MessageBox::takeRecorded();
    edit("Password")->setText("typed again");
    save();
    m_dialog->show();
    // Saved again with the dialog's own key, the password now opens with no box.
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    QCOMPARE(edit("Password")->text(), "typed again");
    m_dialog->close();
}

// Protecting the password may wait for the desktop's keyring to ask for its
// own password: the busy indicator says that is what the program waits for,
// not the template download before it.
void SettingsDialogTest::protectingThePasswordSaysSoWhileItWaits()
{
    // Records the label of each progress dialog named busyDialog as it is shown; returning false
    // lets every event through.
    struct BusyTexts : QObject
    {
        QStringList texts;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            auto *busy = qobject_cast<QProgressDialog *>(o);
            if (e->type() == QEvent::Show && busy && busy->objectName() == "busyDialog")
                texts << busy->labelText();
            return false;
        }
    } busy;
    m_dialog->show();
    type({"u", "pw", "s", "m"});
    qApp->installEventFilter(&busy);
    save();
    qApp->removeEventFilter(&busy);
    // The template download is waited for first, then the password's protection, each with its own
    // text.
    QCOMPARE(busy.texts, (QStringList{ui::Busy::kDownloadingTemplates,
                                      ui::Busy::kProtectingPassword}));
    QVERIFY(ui::Busy::kProtectingPassword.contains(QStringLiteral("رمز عبور")));
    QCOMPARE(account::readAccount(m_main->Connection(), *m_protection).password, "pw");
}

// With no Secret Service to answer (declined, or none on the desktop), the
// password is kept protected with a key file in the user's folder, and the
// office is told so once, not at every save.
void SettingsDialogTest::keyFileInPlaceOfTheSecretServiceIsSaidOnce()
{
#ifdef Q_OS_WIN
    QSKIP("Windows protects the password with DPAPI");
#endif
    // Kept to restore afterwards, and only if it was set at all.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // no Secret Service answers
    const QString keyFile = m_dir->filePath("user/account.key");
    m_dialog->setProtection(
        PasswordProtection(PasswordProtection::Backend::Automatic, keyFile));
    QList<MessageBox::Shown> shown;
    for (int press = 0; press < 2; ++press) {
        m_dialog->show();
        type({"u", "pw", "s", "m"});
        // Clicked directly rather than through save, since the first press also shows an
        // information box besides the saved notice.
        testsupport::click(m_dialog, "Addbtn");
        shown << MessageBox::takeRecorded();
    }
    if (!bus.isNull())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    QStringList texts;
    for (const MessageBox::Shown &box : shown)
        texts << box.text;
    // The key-file message comes at the first press only; both presses then say saved.
    QCOMPARE(texts, (QStringList{TSmsSettingsfrm::kKeptInKeyFile.arg(
                                     account::shownPath(keyFile)),
                                 TSmsSettingsfrm::kSaved, TSmsSettingsfrm::kSaved}));
    QCOMPARE(shown[0].kind, MessageBox::Kind::Information);
    QVERIFY(QFileInfo::exists(keyFile));
    m_dialog->show();
    QCOMPARE(m_dialog->findChild<QLabel *>("passwordkeptlbl")->text(),
             account::keptText(PasswordProtection::Kept::KeyFile, keyFile));
    QVERIFY(m_dialog->findChild<QLabel *>("passwordkeptlbl")->text().contains(
        QDir::toNativeSeparators(keyFile)));
    m_dialog->close();
}

// The dialog says where the saved password's key is: nothing saved yet, a
// password from an older version in the clear, the key file.
void SettingsDialogTest::whereThePasswordIsKeptIsShown()
{
    // Looks the label up anew at each call.
    const auto kept = [this] { return m_dialog->findChild<QLabel *>("passwordkeptlbl"); };
    m_dialog->show();
    QCOMPARE(kept()->text(), QStringLiteral("رمز عبور: ذخیره نشده است."));
    m_dialog->close();
    store::exec(m_main->Connection(), "INSERT INTO unit VALUES ('u', 'plain-old', 's', 'm')");
    m_dialog->show();
    QCOMPARE(kept()->text(), account::keptText(PasswordProtection::Kept::Plain, {}));
    save();
    m_dialog->show();
    QCOMPARE(kept()->text(),
             account::keptText(PasswordProtection::Kept::KeyFile, m_dir->filePath("account.key")));
    m_dialog->close();
}

// While the relay is asked the window goes on (its events are handled, no
// loop of its own), the busy indicator shows and the button is disabled: a
// second press downloads nothing more and saves nothing twice.
void SettingsDialogTest::buttonWaitsForTheRelay()
{
    // The delay keeps the request pending while the button is checked and pressed again.
    m_relay->setDelay(300ms);
    m_dialog->show();
    type({"school7", "pw", "s", "m"});
    auto *addbtn = testsupport::child<QToolButton>(m_dialog, "Addbtn");
    addbtn->click();
    // The busy dialog exists straight after the click, so the click returned while the request was
    // still running.
    QVERIFY(m_dialog->findChild<QWidget *>("busyDialog"));
    QVERIFY(!addbtn->isEnabled());
    // Pressed again while disabled: no second download and no second save.
    addbtn->click();
    QVERIFY(testsupport::waitForWork());
    QCOMPARE(m_relay->requests().size(), 1);
    QVERIFY(addbtn->isEnabled());
    QVERIFY(!m_dialog->findChild<QWidget *>("busyDialog"));
    QCOMPARE(count("unit"), 1);
    // Exactly one saved notice for the two presses.
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList{QStringLiteral("تنظیمات ذخیره شد")});
}

QTEST_MAIN(SettingsDialogTest)
#include "tst_settingsdialog.moc"
