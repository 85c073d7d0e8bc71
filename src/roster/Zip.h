#pragma once

#include <zip.h>

namespace roster {

// The libzip calls the .xlsx reader makes. On Windows the program is linked
// with libzip as usual; elsewhere the library is loaded the first time a
// workbook needs it (common/LateLibrary.h).
struct Zip
{
    decltype(&::zip_compression_method_supported) compression_method_supported;
    decltype(&::zip_discard) discard;
    decltype(&::zip_error_fini) error_fini;
    decltype(&::zip_error_init) error_init;
    decltype(&::zip_error_strerror) error_strerror;
    decltype(&::zip_fclose) fclose;
    decltype(&::zip_file_get_error) file_get_error;
    decltype(&::zip_fopen_index) fopen_index;
    decltype(&::zip_fread) fread;
    decltype(&::zip_get_num_entries) get_num_entries;
    decltype(&::zip_name_locate) name_locate;
    decltype(&::zip_open_from_source) open_from_source;
    decltype(&::zip_source_buffer_create) source_buffer_create;
    decltype(&::zip_source_free) source_free;
    decltype(&::zip_stat_index) stat_index;
    decltype(&::zip_strerror) strerror;
};

// The library, loaded on the first call. Throws AppError when it cannot be
// loaded; a later call tries again.
const Zip &libzip();

} // namespace roster
