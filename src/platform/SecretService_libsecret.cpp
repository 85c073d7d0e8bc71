#include "platform/SecretService.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace platform {

namespace {

const SecretSchema *schema()
{
    static const SecretSchema s = {
        "org.varzilsms.AccountKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

const char kPurpose[] = "account-password-key";

bool busAnnounced()
{
    const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

} // namespace

SecretResult secretServiceLookup(std::string &value)
{
    if (!busAnnounced())
        return SecretResult::Unavailable;
    GError *error = nullptr;
    gchar *found = secret_password_lookup_sync(schema(), nullptr, &error, "purpose", kPurpose,
                                               nullptr);
    if (error) {
        g_error_free(error);
        return SecretResult::Unavailable;
    }
    if (!found)
        return SecretResult::NotFound;
    value = found;
    secret_password_free(found);
    return SecretResult::Found;
}

bool secretServiceStore(const std::string &value)
{
    if (!busAnnounced())
        return false;
    GError *error = nullptr;
    const gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "varzilsms account key",
                                   value.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return ok;
}

} // namespace platform
