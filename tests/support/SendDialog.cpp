/*
 * Builds the send dialog through its main window against a local relay. The relay starts first
 * because its base URL, on a free port, is known only once it runs. The environment and message
 * recording are set before the main window is made. Teardown runs the other way: recording stops,
 * then the main window goes, then the relay.
 */
#include "support/SendDialog.h"

#include "account/PasswordProtection.h"
#include "app/Tmainfrm.h"
#include "send/SendingWindow.h"
#include "send/TSmsSenderfrm.h"
#include "support/PlainAccount.h"
#include "support/RelaySettings.h"
#include "ui/MessageBox.h"

#include "RelayDevServer.h"

using namespace std::chrono_literals;

namespace testsupport {

SendDialog::SendDialog(const QString &password) : m_relay(std::make_unique<relaydev::Server>())
{
    m_relay->start();
    setRelayEnvironment(m_relay->baseUrl(), 1000ms, 3000ms);
    ui::MessageBox::startRecording();
    m_main = std::make_unique<Tmainfrm>(m_folder.path());
    m_dialog = m_main->SmsSenderfrm();
    // The key file sits in the temporary folder, so it goes with this object.
    m_dialog->setProtection(account::PasswordProtection(
        account::PasswordProtection::Backend::KeyFile, file(QStringLiteral("account.key"))));
    setAccount(QStringLiteral("school1"), password);
    // The tests run at any hour: the sending window is the whole day.
    sending::saveSendingWindow(db(), {0, sending::SendingWindow::kDay});
}

SendDialog::~SendDialog()
{
    ui::MessageBox::stopRecording();
    m_main.reset();
    m_relay.reset();
}

QSqlDatabase SendDialog::db() const
{
    return m_main->Connection();
}

void SendDialog::setAccount(const QString &user, const QString &password)
{
    setPlainAccount(db(), user, password);
}

} // namespace testsupport
