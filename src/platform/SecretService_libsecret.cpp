/*
 * Keeps one key in the desktop's Secret Service through libsecret's password calls. The calls go
 * through a table of function pointers that load fills once, either with dlopen and dlsym or
 * straight from the linked library. Lookup and store both check first that a session bus is
 * announced. They then use the same schema and purpose attribute, and treat any GError as an
 * unavailable service.
 */
#include "platform/SecretService.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <optional>
#include <type_traits>

#ifdef VARZIL_SECRET_LIBRARY
#include <dlfcn.h>
#endif

namespace platform {

namespace {

// The libsecret calls made here. Where the build loads libraries late
// (VARZIL_SECRET_LIBRARY, see the top CMakeLists.txt) libsecret and the GLib
// and GIO libraries under it are loaded the first time the Secret Service
// is asked, not at start-up; a machine without it has no Secret Service.
struct Secret
{
    // Each pointer is typed by decltype of libsecret's own declaration, so dlsym's result is cast
    // to the exact signature.
    decltype(&::secret_password_lookup_sync) lookup_sync;
    decltype(&::secret_password_store_sync) store_sync;
    decltype(&::secret_password_free) password_free;
    decltype(&::g_error_free) error_free;
};

std::optional<Secret> load()
{
    Secret s;
#ifdef VARZIL_SECRET_LIBRARY
    // RTLD_NOW resolves every symbol at once, so a broken library fails here and not at a later
    // call. The handle is never closed, so the pointers stay valid.
    void *library = dlopen(VARZIL_SECRET_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::nullopt;
    // Casts dlsym's result to the pointer's own type and reports whether the symbol was found.
    const auto resolve = [library](auto &function, const char *name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        return function != nullptr;
    };
    // Any missing symbol makes the whole service unavailable.
    if (!resolve(s.lookup_sync, "secret_password_lookup_sync") ||
        !resolve(s.store_sync, "secret_password_store_sync") ||
        !resolve(s.password_free, "secret_password_free") || !resolve(s.error_free, "g_error_free"))
        return std::nullopt;
#else
    s.lookup_sync = &::secret_password_lookup_sync;
    s.store_sync = &::secret_password_store_sync;
    s.password_free = &::secret_password_free;
    s.error_free = &::g_error_free;
#endif
    return s;
}

// Null when libsecret cannot be loaded.
const Secret *secret()
{
    // Loaded at most once, and a failed load is remembered as well; later calls reuse the result.
    static const std::optional<Secret> loaded = load();
    return loaded ? &*loaded : nullptr;
}

const SecretSchema *schema()
{
    // The schema name, no flags, one string attribute, then the list's null-named end; the
    // trailing reserved fields are null.
    static const SecretSchema s = {
        "org.varzilsms.AccountKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// The same attribute value is used in lookup and store, so a store replaces the earlier key.
const char kPurpose[] = "account-password-key";

bool busAnnounced()
{
    const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An unset or empty variable counts as no bus.
    return bus && *bus;
}

} // namespace

SecretResult secretServiceLookup(std::string &value)
{
    // The bus is checked first, so on a machine without one the libraries are never loaded.
    const Secret *lib = busAnnounced() ? secret() : nullptr;
    if (!lib)
        return SecretResult::Unavailable;
    GError *error = nullptr;
    // The attribute name and value pairs end with nullptr.
    gchar *found = lib->lookup_sync(schema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        lib->error_free(error);
        return SecretResult::Unavailable;
    }
    // No error and no password means the service answered but holds no such item.
    if (!found)
        return SecretResult::NotFound;
    // Copied out before libsecret frees its string.
    value = found;
    lib->password_free(found);
    return SecretResult::Found;
}

bool secretServiceStore(const std::string &value)
{
    const Secret *lib = busAnnounced() ? secret() : nullptr;
    if (!lib)
        return false;
    GError *error = nullptr;
    // Stored in the default collection under a fixed label, with the same purpose attribute as
    // lookups.
    const gboolean ok =
        lib->store_sync(schema(), SECRET_COLLECTION_DEFAULT, "varzilsms account key", value.c_str(),
                        nullptr, &error, "purpose", kPurpose, nullptr);
    // An error counts as a failure even if `ok` were set.
    if (error) {
        lib->error_free(error);
        return false;
    }
    return ok;
}

} // namespace platform
