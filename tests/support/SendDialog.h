#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class Tmainfrm;
class TSmsSenderfrm;
namespace relaydev {
class Server;
}

namespace testsupport {

// The send dialog as the main window makes it, with a local relay to send
// to: the program's database in a temporary folder of its own, a relay on a
// free loopback port set in the environment (1 s to connect, 3 s for an
// answer), the message boxes recorded, the dialog's password protection on
// a key file in the folder, the account saved with `password` as it is, and
// the sending window the whole day (the tests run at any hour).
//   testsupport::SendDialog send(QStringLiteral("pw"));
//   sendtest::insertRow(send.db(), sendtest::queueRow(1));
//   send.dialog()->show();
// Going, it stops recording the message boxes (what is left is the test's
// to look at first), closes the main window and stops the relay.
class SendDialog
{
public:
    explicit SendDialog(const QString &password);
    ~SendDialog();
    SendDialog(const SendDialog &) = delete;
    SendDialog &operator=(const SendDialog &) = delete;

    QSqlDatabase db() const;
    Tmainfrm *main() const { return m_main.get(); }
    TSmsSenderfrm *dialog() const { return m_dialog; }
    relaydev::Server *relay() const { return m_relay.get(); }
    // A file of that name in the temporary folder.
    QString file(const QString &name) const { return m_folder.filePath(name); }

    // Replaces the account row (unit); a password without the protection
    // marker is read as it is.
    void setAccount(const QString &user, const QString &password);

private:
    QTemporaryDir m_folder; // made first, removed last
    std::unique_ptr<relaydev::Server> m_relay;
    std::unique_ptr<Tmainfrm> m_main;
    TSmsSenderfrm *m_dialog = nullptr;
};

} // namespace testsupport
