#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace account {

// Keeps the account password out of the database in the clear. A stored
// value is "VZPW1:<backend>:<base64>", where the backend says where the key
// lives, so a value is read back with the key it was made with:
//   dpapi    Windows' data protection for the current user
//   secret   a random key held by the desktop's Secret Service (libsecret)
//   keyfile  a random key in a per-user file (mode 0600) under the user's
//            data folder
// secret and keyfile encrypt with libsodium's crypto_secretbox, a fresh nonce
// each time. A value without the marker is a plain password from an older
// database and reads as it is.
class PasswordProtection
{
public:
    enum class Backend
    {
        Automatic,
        Dpapi,
        SecretService,
        KeyFile
    };

    static constexpr const char *kMarker = "VZPW1:";

    // `keyFilePath` empty: <user data folder>/varzilsms/account.key.
    explicit PasswordProtection(Backend backend = Backend::Automatic,
                                const QString &keyFilePath = QString());

    // The value to store. An empty password is stored as empty text. Throws
    // AppError when no key can be had (nothing must be stored then).
    QString protect(const QString &password) const;

    // The plain password: a value without the marker as it is; a protected
    // value decrypted, or empty text when it cannot be (another user or
    // computer, the key gone).
    QString unprotect(const QString &stored) const;
    // The same, with nothing for a protected value that cannot be opened.
    std::optional<QString> reveal(const QString &stored) const;

    static bool isProtected(const QString &stored);

    // Where a stored value's key is kept, read from its marker.
    enum class Kept
    {
        Nothing,       // no password stored
        Plain,         // in the clear, from an older version (protected at the next save)
        Dpapi,         // Windows' protection for the user
        SecretService, // the desktop's Secret Service
        KeyFile,       // the key file in the user's data folder
        Unknown        // a marker this version does not know
    };
    static Kept keptWith(const QString &stored);

    // The backend a stored value was protected with; Automatic for a plain
    // password (or a value no backend made).
    static Backend backendOf(const QString &stored);
    Backend backend() const { return m_backend; }
    static QString defaultKeyFilePath();
    QString keyFilePath() const { return m_keyFile; }

private:
    QByteArray keyFromFile(bool create) const;
    QByteArray keyFromSecretService(bool create, bool *available) const;

    Backend m_backend;
    QString m_keyFile;
};

} // namespace account
