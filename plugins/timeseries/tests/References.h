// Named tables of reference values written by data/make_references.py (numpy, scipy).
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

// Parses the whole reference file on the first call and keeps the tables until the program ends,
// so returned references stay valid; a name that is not in the file makes at() throw
// std::out_of_range.
inline const std::vector<double>& reference(const std::string& name) {
    static const std::map<std::string, std::vector<double>> tables = [] {
        std::map<std::string, std::vector<double>> t;
        std::ifstream in(TIMESERIES_REFERENCES);
        std::string key;
        std::size_t count = 0;
        while (in >> key >> count) {
            std::vector<double>& v = t[key];
            v.resize(count);
            for (double& x : v) in >> x;
        }
        return t;
    }();
    return tables.at(name);
}
