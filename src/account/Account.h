#pragma once

#include "account/PasswordProtection.h"

#include <QSqlDatabase>
#include <QString>

namespace account {

// The school's SMS-panel account: the one row of `unit`.
struct Account
{
    QString userName;
    QString password; // plain text
    QString schoolName;
    QString principalName;
    // The stored password is protected for another user or computer (or its
    // key is gone): it reads as empty and has to be typed again.
    bool passwordUnreadable = false;

    bool operator==(const Account &) const = default;
};

// The four values of the first `unit` row with the password in plain text;
// four empty texts when there is no row. A protected password that cannot be
// opened here reads as empty, with passwordUnreadable set.
Account readAccount(const QSqlDatabase &db,
                    const PasswordProtection &protection = PasswordProtection());

// The same without opening the password (Password stays empty): for what
// only names the account, such as a history record.
Account readAccountNames(const QSqlDatabase &db);

// Whether the stored password is kept with a key of the desktop's Secret
// Service, which a program started by a timer may not reach.
bool passwordNeedsDesktop(const QSqlDatabase &db);

// Keeps the stored password with a key a program started by a timer can
// read: one kept with the desktop's Secret Service is opened here (a
// program with a desktop) and protected again with `unattended` (the key
// file). Returns whether it was changed. Throws AppError when it cannot be
// opened here (nothing is changed then) or cannot be stored.
bool keepPasswordReadableUnattended(const QSqlDatabase &db, const PasswordProtection &here,
                                    const PasswordProtection &unattended);

// Replaces the account row: protects the password, then deletes every row of
// `unit` and inserts the one row, values exactly as given. Delete and insert
// go together: when either fails the old row stays. Throws AppError.
void saveAccount(const QSqlDatabase &db, const Account &account,
                 const PasswordProtection &protection = PasswordProtection());

// The same with the password protected already (PasswordProtection::protect,
// which may wait for the desktop's keyring and so runs off the window's
// thread): `account.password` is ignored, `storedPassword` is stored.
void storeAccount(const QSqlDatabase &db, const Account &account, const QString &storedPassword);

// Where the stored password's key is kept (Kept::Nothing without an
// account row).
PasswordProtection::Kept passwordKept(const QSqlDatabase &db);

// A path as a Persian sentence shows it: with the system's separators, kept
// left to right as one piece (without the isolates the leading "/" of
// "/home/..." goes to the other end of the path).
QString shownPath(const QString &path);

// Where the saved password's key is kept, as the settings dialog says it:
// «رمز عبور: ...». `keyFilePath` names the key file.
QString keptText(PasswordProtection::Kept kept, const QString &keyFilePath);

} // namespace account
