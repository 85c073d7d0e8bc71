# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX threads).
# scripts/windows passes the folders of the dependencies it built in
# VARZIL_MINGW_ROOTS (a list); CMake looks for libraries, headers and packages
# under the compiler's own root and those folders only, never under the
# host's /usr, whose headers a Windows compile must not see.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")

if(NOT VARZIL_MINGW_ROOTS AND DEFINED ENV{VARZIL_MINGW_ROOTS})
  set(VARZIL_MINGW_ROOTS "$ENV{VARZIL_MINGW_ROOTS}") # a CMake list, ";" between folders
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${VARZIL_MINGW_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The checks' own projects (try_compile) read this file again, with the same
# folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARZIL_MINGW_ROOTS)

# pkg-config reads the .pc files of the dependencies, never the host's. The
# environment is the whole process's: set only where the folders are known.
if(NOT VARZIL_MINGW_ROOTS)
  return()
endif()
set(pc_dirs)
foreach(root ${VARZIL_MINGW_ROOTS})
  list(APPEND pc_dirs ${root}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" pc_dirs "${pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
