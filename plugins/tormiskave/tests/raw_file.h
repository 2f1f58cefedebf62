// Test helpers: an anonymous temporary file holding given bytes, and little builders
// of header records.
#pragma once

#include "plugins/tormiskave/raw_header.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tormiskave_test {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The stream is rewound before it is handed over, so the first read starts at byte 0. Length comes
// from the string, so NUL bytes are kept. Closing the stream also removes the temporary file.
inline FilePtr fileWith(const std::string& bytes) {
    FilePtr f(std::tmpfile(), &std::fclose);
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    std::rewind(f.get());
    return f;
}

inline std::string bytesOf(const tormiskave::ByteRecord& r) {
    return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}

// Only the low 16 bits count: -2 gives the bytes FF FE.
inline std::string be16(int v) {
    const char b[2] = {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
    return std::string(b, 2);
}

inline std::string le16(int v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
    return std::string(b, 2);
}

}  // namespace tormiskave_test
