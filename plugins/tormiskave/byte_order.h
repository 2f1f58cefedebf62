// Byte-order reversal and decoding of stored numbers, and the HP 1000 real format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tormiskave {

std::uint16_t swap16(std::uint16_t v);
std::uint32_t swap32(std::uint32_t v);
void swap16_array(std::uint16_t* v, std::size_t count);
void swap32_array(std::uint32_t* v, std::size_t count);
/// Copies count bytes as 16-bit units with their two bytes exchanged.
void swap16_copy(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);

/// Stored numbers of a known byte order, decoded on any machine.
std::uint16_t read_be16(const std::uint8_t* p);
std::uint32_t readBe32(const std::uint8_t* p);
std::uint16_t readLe16(const std::uint8_t* p);
std::uint32_t readLe32(const std::uint8_t* p);

/// An HP 1000 real (two 16-bit words, the first one high) as an IEEE float.
float hp_real_to_float(std::uint16_t high, std::uint16_t low);

}  // namespace tormiskave
