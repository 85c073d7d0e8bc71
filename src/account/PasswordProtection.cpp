/*
 * Turns a plain password into a stored text and back. A stored text is kMarker, a backend name, a
 * colon and base64 of the sealed bytes; a text without the marker is taken as plain. protect uses
 * Windows DPAPI when that is asked for, or when it is present in Automatic mode. Otherwise it
 * seals with a libsodium secretbox key from the Secret Service, falling back to a key file in
 * Automatic mode. reveal reads the backend name back out of the text and fetches the key without
 * ever creating one. keptWith and backendOf classify a stored text without opening it.
 */
#include "account/PasswordProtection.h"

#include "common/AppError.h"
#include "platform/Dpapi.h"
#include "platform/SecretService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

namespace account {

namespace {

// These names are written into every stored text, so changing one makes passwords already stored
// read as Kept::Unknown and fail to open.
const QString kDpapi = QStringLiteral("dpapi");
const QString kSecret = QStringLiteral("secret");
const QString kKeyFile = QStringLiteral("keyfile");

void initSodium()
{
    // sodium_init returns 1 when libsodium is already set up, so only a negative result is a
    // failure, and calling it before each protect does no harm.
    if (sodium_init() < 0)
        throw AppError(QStringLiteral("کتابخانه رمزنگاری آماده نشد؛ رمز عبور ذخیره نشد."));
}

QByteArray randomKey()
{
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    return key;
}

// The layout is a random nonce, then the MAC, then the ciphertext. With libsodium's 24-byte nonce
// and 16-byte MAC, a 10-byte password seals to 50 bytes.
QByteArray seal(const QByteArray &plain, const QByteArray &key)
{
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                   Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // A fresh nonce for each seal, so sealing the same password twice gives different stored
    // texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          quint64(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(key.constData()));
    return out;
}

// The inverse of seal. A key of the wrong size, or a text too short to hold a nonce and a MAC, is
// refused before libsodium is called; a MAC mismatch (wrong key or altered bytes) also gives
// false.
bool open(const QByteArray &sealed, const QByteArray &key, QByteArray &plain)
{
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (key.size() != crypto_secretbox_KEYBYTES || sealed.size() < overhead)
        return false;
    plain.resize(sealed.size() - overhead);
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    // The length passed counts the MAC together with the ciphertext: everything after the nonce.
    return crypto_secretbox_open_easy(
               reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
               quint64(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
               reinterpret_cast<const unsigned char *>(key.constData())) == 0;
}

QString keyFileError(const QString &path, const QString &why)
{
    return QStringLiteral("کلید حفاظت از رمز عبور در دسترس نیست؛ چیزی ذخیره نشد.\n%1\n%2")
        .arg(QDir::toNativeSeparators(path), why);
}

} // namespace

// An empty path means the default file under the user's generic data folder.
PasswordProtection::PasswordProtection(Backend backend, const QString &keyFilePath)
    : m_backend(backend), m_keyFile(keyFilePath.isEmpty() ? defaultKeyFilePath() : keyFilePath)
{}

QString PasswordProtection::defaultKeyFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("varzilsms/account.key"));
}

bool PasswordProtection::isProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(kMarker));
}

PasswordProtection::Backend PasswordProtection::backendOf(const QString &stored)
{
    if (!isProtected(stored))
        return Backend::Automatic;
    const QString rest = stored.mid(qsizetype(qstrlen(kMarker)));
    // With no colon, indexOf gives -1, and QString::left(-1) returns all of `rest`, which then
    // matches no backend name.
    const QString backend = rest.left(rest.indexOf(QLatin1Char(':')));
    if (backend == kDpapi)
        return Backend::Dpapi;
    if (backend == kSecret)
        return Backend::SecretService;
    if (backend == kKeyFile)
        return Backend::KeyFile;
    // An unknown backend name reads as Automatic, which keptWith turns into Kept::Unknown.
    return Backend::Automatic;
}

// With `create` false, any problem gives an empty key, so reveal fails. With `create` true, an
// existing file that is unreadable or not exactly key-sized throws. Only a missing file is
// created, and an existing file is never overwritten.
QByteArray PasswordProtection::keyFromFile(bool create) const
{
    QFile file(m_keyFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = file.readAll();
        if (key.size() == crypto_secretbox_KEYBYTES)
            return key;
        if (create)
            throw AppError(keyFileError(m_keyFile, QStringLiteral("پرونده کلید خراب است.")));
        return QByteArray();
    }
    if (!create || QFileInfo::exists(m_keyFile)) {
        if (create)
            throw AppError(keyFileError(m_keyFile, file.errorString()));
        return QByteArray();
    }
    const QString folder = QFileInfo(m_keyFile).absolutePath();
    if (!QDir().mkpath(folder))
        throw AppError(keyFileError(m_keyFile, QStringLiteral("پوشه ساخته نشد.")));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Created with owner-only rights from the start, never readable by others.
    QFile out(m_keyFile);
    // NewOnly fails if the file has appeared in the meantime, so a key written by another process
    // is not replaced.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        throw AppError(keyFileError(m_keyFile, out.errorString()));
    const QByteArray key = randomKey();
    if (out.write(key) != key.size() || !out.flush()) {
        // The partial file is removed so that the next attempt creates a fresh key instead of
        // throwing for a damaged file.
        out.remove();
        throw AppError(keyFileError(m_keyFile, out.errorString()));
    }
    return key;
}

// `*available` is false only when the service cannot be reached or storing a new key fails. With
// `create` false, a missing or damaged item gives an empty key, with `*available` true.
QByteArray PasswordProtection::keyFromSecretService(bool create, bool *available) const
{
    std::string value;
    switch (platform::secretServiceLookup(value)) {
    case platform::SecretResult::Unavailable:
        *available = false;
        return QByteArray();
    case platform::SecretResult::Found: {
        *available = true;
        const QByteArray key = QByteArray::fromBase64(QByteArray::fromStdString(value));
        if (key.size() == crypto_secretbox_KEYBYTES)
            return key;
        if (!create)
            return QByteArray();
        // When creating, an item that does not decode to a key of the right size is overwritten by
        // a new random key.
        break; // a damaged item is replaced below
    }
    case platform::SecretResult::NotFound:
        *available = true;
        if (!create)
            return QByteArray();
        break;
    }
    const QByteArray key = randomKey();
    // A failed store counts as unavailable and gives an empty key, so protect in Automatic mode
    // falls back to the key file.
    if (!platform::secretServiceStore(key.toBase64().toStdString())) {
        *available = false;
        return QByteArray();
    }
    return key;
}

QString PasswordProtection::protect(const QString &password) const
{
    // An empty password is stored as empty text, which keptWith reports as Kept::Nothing.
    if (password.isEmpty())
        return QString();
    const QByteArray plain = password.toUtf8();

    const bool dpapi =
        m_backend == Backend::Dpapi || (m_backend == Backend::Automatic && platform::hasDpapi());
    if (dpapi) {
        std::string sealed;
        if (!platform::dpapiProtect(plain.toStdString(), sealed))
            throw AppError(QStringLiteral("حفاظت ویندوز از رمز عبور انجام نشد؛ چیزی ذخیره نشد."));
        return QLatin1String(kMarker) + kDpapi + QLatin1Char(':') +
               QString::fromLatin1(QByteArray::fromStdString(sealed).toBase64());
    }

    initSodium();
    // In KeyFile mode this block is skipped. In Automatic mode, getting no key from the Secret
    // Service falls through to the key file; in SecretService mode it throws instead.
    if (m_backend == Backend::Automatic || m_backend == Backend::SecretService) {
        bool available = false;
        const QByteArray key = keyFromSecretService(true, &available);
        if (!key.isEmpty())
            return QLatin1String(kMarker) + kSecret + QLatin1Char(':') +
                   QString::fromLatin1(seal(plain, key).toBase64());
        if (m_backend == Backend::SecretService)
            throw AppError(QStringLiteral("سرویس نگهداری رمزها پاسخ نداد؛ چیزی ذخیره نشد."));
    }
    // Either returns a key of the right size or throws, so the sealing below always has a key.
    const QByteArray key = keyFromFile(true);
    return QLatin1String(kMarker) + kKeyFile + QLatin1Char(':') +
           QString::fromLatin1(seal(plain, key).toBase64());
}

PasswordProtection::Kept PasswordProtection::keptWith(const QString &stored)
{
    // Empty text is checked before the marker, so no row and an empty password both read as
    // Nothing.
    if (stored.isEmpty())
        return Kept::Nothing;
    if (!isProtected(stored))
        return Kept::Plain;
    switch (backendOf(stored)) {
    case Backend::Dpapi:
        return Kept::Dpapi;
    case Backend::SecretService:
        return Kept::SecretService;
    case Backend::KeyFile:
        return Kept::KeyFile;
    case Backend::Automatic:
        break;
    }
    return Kept::Unknown;
}

QString PasswordProtection::unprotect(const QString &stored) const
{
    // An empty result cannot tell a failure from an empty password; reveal keeps the two apart.
    return reveal(stored).value_or(QString());
}

std::optional<QString> PasswordProtection::reveal(const QString &stored) const
{
    // Text without the marker comes back unchanged, whatever it holds.
    if (!isProtected(stored))
        return stored;
    const QString rest = stored.mid(qsizetype(qstrlen(kMarker)));
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString backend = rest.left(colon);
    // QByteArray::fromBase64 skips characters that are not base64 by default, so damaged text
    // shows up as a failure to open rather than here.
    const QByteArray sealed = QByteArray::fromBase64(rest.mid(colon + 1).toLatin1());

    if (backend == kDpapi) {
        std::string plain;
        if (!platform::dpapiUnprotect(sealed.toStdString(), plain))
            return std::nullopt;
        return QString::fromUtf8(QByteArray::fromStdString(plain));
    }
    // Fails with an empty result instead of throwing, as every other failure in reveal does.
    if (sodium_init() < 0)
        return std::nullopt;
    QByteArray key;
    if (backend == kSecret) {
        bool available = false;
        key = keyFromSecretService(false, &available);
    } else if (backend == kKeyFile) {
        key = keyFromFile(false);
    }
    QByteArray plain;
    if (key.isEmpty() || !open(sealed, key, plain))
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace account
