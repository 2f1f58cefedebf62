// The error-record writer: the console block and the [Errors] record appended to the
// run's parameter file.
#include "application/uif/datafiles/UIF2_c.h"

#include <cstdio>
#include <iostream>

bool UIF2_c::uif2_append_ErrorMessage(std::string inParameterFileName, int code, std::string type,
                                      std::string origin, std::string description)
{
    std::cout << std::endl;
    std::cout << "[Error]" << std::endl;
    std::cout << "code= " << code << std::endl;
    std::cout << "type= " << type << std::endl;
    std::cout << "origin= " << origin << std::endl;
    std::cout << "code= " << description << std::endl;

    FILE* file = std::fopen(inParameterFileName.c_str(), "a");
    if (!file) return false;
    // The description goes under a second "code=" key; readers of these files expect it there.
    const bool written = std::fprintf(file, "\n[Errors]\n") >= 0 && std::fprintf(file, "code= %05d\n", code) >= 0 &&
                         std::fprintf(file, "type= %s\n", type.c_str()) >= 0 &&
                         std::fprintf(file, "origin= %s\n", origin.c_str()) >= 0 &&
                         std::fprintf(file, "code= %s\n", description.c_str()) >= 0;
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}
