/*
 * Holds the process-wide table of libcurl entry points. load() fills a Curl either from the
 * library named by VARZIL_CURL_LIBRARY or from the linked functions' addresses, then runs
 * curl_global_init. curl() keeps the result in a function-local static, and checkOption uses that
 * same table to word a refused option.
 */
#include "relay/Curl.h"

#include "common/AppError.h"

#ifdef VARZIL_CURL_LIBRARY
#include "common/LateLibrary.h"
#endif

namespace relay {

namespace {

Curl load()
{
    Curl c;
    // global_init is a local because it is called once here, so it stays out of the Curl table
    // callers share.
    decltype(&::curl_global_init) global_init;
#ifdef VARZIL_CURL_LIBRARY
    common::LateLibrary library(QStringLiteral(VARZIL_CURL_LIBRARY));
    library.resolve(global_init, "curl_global_init");
    library.resolve(c.easy_init, "curl_easy_init");
    library.resolve(c.easy_setopt, "curl_easy_setopt");
    library.resolve(c.easy_perform, "curl_easy_perform");
    library.resolve(c.easy_getinfo, "curl_easy_getinfo");
    library.resolve(c.easy_cleanup, "curl_easy_cleanup");
    library.resolve(c.easy_strerror, "curl_easy_strerror");
    library.resolve(c.slist_append, "curl_slist_append");
    library.resolve(c.slist_free_all, "curl_slist_free_all");
    library.resolve(c.multi_init, "curl_multi_init");
    library.resolve(c.multi_add_handle, "curl_multi_add_handle");
    library.resolve(c.multi_remove_handle, "curl_multi_remove_handle");
    library.resolve(c.multi_perform, "curl_multi_perform");
    library.resolve(c.multi_poll, "curl_multi_poll");
    library.resolve(c.multi_info_read, "curl_multi_info_read");
    library.resolve(c.multi_cleanup, "curl_multi_cleanup");
    library.resolve(c.multi_strerror, "curl_multi_strerror");
#else
    global_init = &::curl_global_init;
    c.easy_init = &::curl_easy_init;
    c.easy_setopt = &::curl_easy_setopt;
    c.easy_perform = &::curl_easy_perform;
    c.easy_getinfo = &::curl_easy_getinfo;
    c.easy_cleanup = &::curl_easy_cleanup;
    c.easy_strerror = &::curl_easy_strerror;
    c.slist_append = &::curl_slist_append;
    c.slist_free_all = &::curl_slist_free_all;
    c.multi_init = &::curl_multi_init;
    c.multi_add_handle = &::curl_multi_add_handle;
    c.multi_remove_handle = &::curl_multi_remove_handle;
    c.multi_perform = &::curl_multi_perform;
    c.multi_poll = &::curl_multi_poll;
    c.multi_info_read = &::curl_multi_info_read;
    c.multi_cleanup = &::curl_multi_cleanup;
    c.multi_strerror = &::curl_multi_strerror;
#endif
    // Runs only after every pointer is set, since a failure message needs easy_strerror from the
    // table; the throw leaves nothing cached.
    const CURLcode code = global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK)
        throw AppError(QStringLiteral("کتابخانه HTTP آماده نشد: ") +
                       QString::fromUtf8(c.easy_strerror(code)));
    return c;
}

} // namespace

// Concurrent first callers wait for a single load(); if it throws, the static stays uninitialised
// and the next call runs load() again.
const Curl &curl()
{
    // Loaded once, by whichever thread asks first (the exchanges run off the
    // user-interface thread).
    static const Curl loaded = load();
    return loaded;
}

void checkOption(CURLcode code, const char *name)
{
    // The option name is shown as given, e.g. "CURLOPT_URL" from the stringised SET macro in
    // Senderm, followed by the library's reason.
    if (code != CURLE_OK)
        throw AppError(
            QStringLiteral("کتابخانه HTTP گزینه %1 را نپذیرفت: %2")
                .arg(QString::fromLatin1(name), QString::fromUtf8(curl().easy_strerror(code))));
}

} // namespace relay
