// The exception thrown by value for invalid container sizes and indices, dimension
// mismatches and Ezu files that cannot be read or written. Fatal reports that end the
// process are in utilities/UTI_DebugFuncs_c.h; container contract checks in ContractCheck.h.
#ifndef TOOLBOX_ERROR_H
#define TOOLBOX_ERROR_H

#include <string>

enum wq_errorcode {
    wq_error_mincode = 0,
    wq_error_array_range = 1,
    wq_error_array_alloc = 2,
    wq_error_array_index = 3,
    wq_error_array_dimmatch = 4,
    wq_error_array_selectrows = 5,
    wq_error_array_selectcols = 6,
    wq_error_geo_copy = 7,
    wq_error_geo_alloc = 8,
    wq_error_geo_join = 9,
    wq_error_geo_dimension = 10,
    wq_error_geo_timescale = 11,
    wq_error_geo_fileio = 12,
    wq_error_geo_wronglength = 13,
    wq_error_geo_range = 14,
    wq_error_img_negspace = 15,
    wq_error_complist_type = 16,
    wq_error_wrongmodel = 17,
    wq_error_tree_paste = 18,
    wq_error_bsspm = 19,
    wq_error_grid = 20,
    wq_error_gradiometer = 21,
    wq_error_maxcode = 22,
    wq_error_unknown = 23
};

/// Code, message and location of a failure. Every constructor but the copy
/// constructor stores codes outside 1..21 as wq_error_unknown (23).
class Error {
public:
    Error(const std::string& where, const std::string& what, unsigned code);
    Error(const char* where, const char* what, unsigned code);
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;

    /// The message; valid while this object lives.
    const char* what() const { return message.c_str(); }
    /// The location; valid while this object lives.
    const char* where() const { return location.c_str(); }
    std::string What() const { return message; }
    std::string Where() const { return location; }

    unsigned code;
    std::string message;
    std::string location;

private:
    static unsigned normalise(unsigned code);
};

#endif
