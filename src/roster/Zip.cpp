/*
 * Builds the table of libzip entry points that the .xlsx reader calls through. When
 * VARZIL_ZIP_LIBRARY is defined, each pointer is resolved by its exported name from a library
 * loaded at run time. Otherwise each pointer is taken from the linked symbol. libzip() builds the
 * table once and hands out the same instance afterwards.
 */
#include "roster/Zip.h"

#ifdef VARZIL_ZIP_LIBRARY
#include "common/LateLibrary.h"
#endif

namespace roster {

namespace {

Zip load()
{
    // Every one of the 16 pointers is set in both branches; a member added to Zip has to be set in
    // both, or it is left indeterminate.
    Zip z;
#ifdef VARZIL_ZIP_LIBRARY
    common::LateLibrary library(QStringLiteral(VARZIL_ZIP_LIBRARY));
    library.resolve(z.compression_method_supported, "zip_compression_method_supported");
    library.resolve(z.discard, "zip_discard");
    library.resolve(z.error_fini, "zip_error_fini");
    library.resolve(z.error_init, "zip_error_init");
    library.resolve(z.error_strerror, "zip_error_strerror");
    library.resolve(z.fclose, "zip_fclose");
    library.resolve(z.file_get_error, "zip_file_get_error");
    library.resolve(z.fopen_index, "zip_fopen_index");
    library.resolve(z.fread, "zip_fread");
    library.resolve(z.get_num_entries, "zip_get_num_entries");
    library.resolve(z.name_locate, "zip_name_locate");
    library.resolve(z.open_from_source, "zip_open_from_source");
    library.resolve(z.source_buffer_create, "zip_source_buffer_create");
    library.resolve(z.source_free, "zip_source_free");
    library.resolve(z.stat_index, "zip_stat_index");
    library.resolve(z.strerror, "zip_strerror");
#else
    z.compression_method_supported = &::zip_compression_method_supported;
    z.discard = &::zip_discard;
    z.error_fini = &::zip_error_fini;
    z.error_init = &::zip_error_init;
    z.error_strerror = &::zip_error_strerror;
    z.fclose = &::zip_fclose;
    z.file_get_error = &::zip_file_get_error;
    z.fopen_index = &::zip_fopen_index;
    z.fread = &::zip_fread;
    z.get_num_entries = &::zip_get_num_entries;
    z.name_locate = &::zip_name_locate;
    z.open_from_source = &::zip_open_from_source;
    z.source_buffer_create = &::zip_source_buffer_create;
    z.source_free = &::zip_source_free;
    z.stat_index = &::zip_stat_index;
    z.strerror = &::zip_strerror;
#endif
    return z;
}

} // namespace

const Zip &libzip()
{
    // A function-local static is built only once, even with concurrent callers; if load() throws,
    // it counts as not built and the next call runs load() again.
    static const Zip loaded = load();
    return loaded;
}

} // namespace roster
