// Byte-order conversion of requests from, and replies to, clients of the other byte order:
// one table of the words of every fixed record and one rule for what follows each record,
// used in both directions, whole or for a reply sent in parts. Which requests and replies a
// connection converts is decided in connection.cpp; the store never sees foreign order.
// Every function stays inside the size it is given: a record or element run that does not
// fit is not converted and the result is -1.
#ifndef QZ_BUFFER_SWAPBYTES_H
#define QZ_BUFFER_SWAPBYTES_H

#include "message.h"

#include <cstddef>
#include <functional>

/// Reverse n consecutive 2-, 4- or 8-byte words in place.
void qz_swap16(UINT32_T n, void* buf);
void qz_swap32(UINT32_T n, void* buf);
void qz_swap64(UINT32_T n, void* buf);
/// Reverse n words of the given width (1 and other widths: nothing).
void qz_swap_words(std::size_t n, unsigned width, void* buf);
/// Reverse n elements of a data type by its word size; 1-byte and unsupported types stay.
void qz_swap_data(UINT32_T n, UINT32_T data_type, void* buf);

/// The fixed records of the protocol. Every one but the frame (2, 2 and 4 bytes) consists of
/// 4-byte words only, fsample included.
enum class QzRecord { Frame, Headerdef, Datadef, Eventdef, Selection, SamplesEvents, Waitdef, Chunkdef };
/// Width of the record's words: 4, or 0 for the frame, whose words differ.
unsigned qz_record_width(QzRecord record);
/// Reverses every word of the record in place.
void qz_swap_record(QzRecord record, void* buf);

/// Bytes of a native payload that follow a record, with the width of their words (1: left as
/// they are).
struct QzWordRun {
    const unsigned char* data;
    std::size_t bytes;
    unsigned width;
};
using QzRunSink = std::function<void(const QzWordRun&)>;
/// The data of the native chunk at offset of a chunk area of size bytes (its qz_chunkdef_t
/// stands at offset): the channels' 8-byte values of a type 3 chunk that holds them all, the
/// rest left as it is. Returns the offset of the next chunk, or -1 when the chunk runs past
/// the area (nothing is handed to sink then).
long long qz_chunk_data_runs(const unsigned char* area, UINT64_T size, UINT64_T offset, UINT32_T nchans,
                             const QzRunSink& sink);
/// The bytes after a native eventdef_t (def.bufsize of them at data): its type elements, its
/// value elements, the rest left as it is. False, with nothing handed to sink, when the
/// elements do not fit def.bufsize.
bool qz_event_data_runs(const eventdef_t& def, const unsigned char* data, const QzRunSink& sink);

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
/// The same for a PUT_DAT payload held in pieces of pieceBytes each (a multiple of 8, so
/// that no element straddles two; the last may be shorter).
int qz_swap_put_data_pieces_to_native(UINT32_T bufsize, char* const* pieces, std::size_t pieceBytes);

/// Converts a whole native reply (frame header and payload) for a foreign client;
/// command is the native code of the request answered. 0, or -1.
int qz_swap_from_native(UINT16_T command, message_t* reply);

#endif
