#pragma once

#include <curl/curl.h>

namespace relay {

// The libcurl calls the relay exchange makes. On Windows the program is
// linked with libcurl as usual; elsewhere the library is loaded the first
// time an exchange needs it (common/LateLibrary.h).
struct Curl
{
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    // The multi interface, for an exchange that keeps its own time-outs.
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_strerror) multi_strerror;
};

// The library, loaded and set up (curl_global_init) on the first call.
// Throws AppError when it cannot be loaded or set up; a later call tries
// again.
const Curl &curl();

// Throws the AppError of setOption below unless `code` is CURLE_OK.
void checkOption(CURLcode code, const char *name);

// Sets one option of `handle`. An option the library refuses (one it was
// built without, a value it does not take) would make the request weaker
// or other than intended: it is an AppError naming the option and the
// library's reason.
template <typename Value>
void setOption(CURL *handle, CURLoption option, const char *name, Value value)
{
    checkOption(curl().easy_setopt(handle, option, value), name);
}

} // namespace relay
