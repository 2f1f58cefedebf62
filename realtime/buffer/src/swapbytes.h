// Byte-order conversion of requests from, and replies to, clients of the other byte order.
// The socket loop that decides when to convert is in socketserver.cpp; the store never
// sees foreign order. Every function stays inside the size it is given: a record or element
// run that does not fit is not converted and the result is -1.
#ifndef QZ_BUFFER_SWAPBYTES_H
#define QZ_BUFFER_SWAPBYTES_H

#include "message.h"

/// Reverse n consecutive 2-, 4- or 8-byte words in place.
void qz_swap16(UINT32_T n, void* buf);
void qz_swap32(UINT32_T n, void* buf);
void qz_swap64(UINT32_T n, void* buf);
/// Reverse n elements of a data type by its word size; 1-byte and unsupported types stay.
void qz_swap_data(UINT32_T n, UINT32_T data_type, void* buf);

/// Header chunk area of size bytes; 0, or -1 when a chunk runs past the area.
int qz_swap_chunks_to_native(UINT32_T size, UINT32_T nchans, void* buf);
int qz_swap_chunks_from_native(UINT32_T size, UINT32_T nchans, void* buf);

/// Packed event array of size bytes; 0, or -1 at an inconsistent event (to native) or an
/// event running past the array (from native; a store reply never has one).
int qz_swap_events_to_native(UINT32_T size, void* buf);
int qz_swap_events_from_native(UINT32_T size, void* buf);

/// Converts a request payload of bufsize bytes whose frame header is already native.
/// 0, or -1 for a command without a rule or a payload too short for its records.
int qz_swap_buf_to_native(UINT16_T command, UINT32_T bufsize, void* buf);

/// Converts a whole native reply (frame header and payload) for a foreign client;
/// command is the native code of the request answered. 0, or -1.
int qz_swap_from_native(UINT16_T command, message_t* reply);

#endif
