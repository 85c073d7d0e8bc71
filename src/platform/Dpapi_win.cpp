/*
 * Wraps CryptProtectData and CryptUnprotectData for the current user. Both public calls go through
 * run, which passes the bytes with a fixed entropy string, copies the result out, then wipes and
 * frees the system's buffer.
 */
#include "platform/Dpapi.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <dpapi.h>

namespace platform {

namespace {

// Binds the protected value to this program; not a secret.
const char kEntropy[] = "varzilsms account password";

bool run(bool protect, const std::string &in, std::string &out)
{
    // DATA_BLOB holds a non-const pointer, hence the casts on the input and the entropy.
    DATA_BLOB input{static_cast<DWORD>(in.size()),
                    reinterpret_cast<BYTE *>(const_cast<char *>(in.data()))};
    // sizeof minus one leaves out the terminating NUL; protecting and unprotecting must pass the
    // same entropy bytes.
    DATA_BLOB entropy{static_cast<DWORD>(sizeof(kEntropy) - 1),
                      reinterpret_cast<BYTE *>(const_cast<char *>(kEntropy))};
    DATA_BLOB output{0, nullptr};
    // The description is given only when protecting. CRYPTPROTECT_UI_FORBIDDEN makes a call fail
    // rather than show a prompt.
    const BOOL ok = protect ? CryptProtectData(&input, L"varzilsms", &entropy, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &output)
                            : CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr,
                                                 CRYPTPROTECT_UI_FORBIDDEN, &output);
    // On failure `out` keeps whatever it held before.
    if (!ok)
        return false;
    out.assign(reinterpret_cast<const char *>(output.pbData), output.cbData);
    // The buffer may hold the plain text, so it is zeroed before LocalFree releases the memory the
    // API allocated.
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return true;
}

} // namespace

bool dpapiProtect(const std::string &plain, std::string &protectedBytes)
{
    return run(true, plain, protectedBytes);
}

bool dpapiUnprotect(const std::string &protectedBytes, std::string &plain)
{
    return run(false, protectedBytes, plain);
}

bool hasDpapi()
{
    return true;
}

} // namespace platform
