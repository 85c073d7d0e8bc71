#pragma once

#include <QLibrary>
#include <QString>

namespace common {

// A shared library loaded when the program first needs it rather than at
// start-up: the HTTP client (libcurl) and the .xlsx reader's libzip bring a
// dozen libraries of their own (TLS, LDAP, Kerberos, compression), and
// loading them all took about a third of the time to the main window. It is
// opened by the file name its package installs (libcurl.so.4), which the
// build reads from the library it compiles against.
//
// Throws AppError naming the library when it cannot be loaded or lacks a
// function.
class LateLibrary
{
public:
    explicit LateLibrary(const QString &fileName);

    // Sets `function` to the library's function `name`.
    template <typename Function> void resolve(Function &function, const char *name)
    {
        function = reinterpret_cast<Function>(address(name));
    }

private:
    QFunctionPointer address(const char *name);

    QLibrary m_library; // stays loaded for the rest of the run
};

} // namespace common
