// Wire records, command codes and data types of the realtime buffer protocol, and the
// helpers that validate packed events and walk header chunks. Byte-order conversion is
// in swapbytes.h, the store in bufferstore.h, sockets in socketserver.h and clientrequest.h.
#ifndef QZ_BUFFER_MESSAGE_H
#define QZ_BUFFER_MESSAGE_H

#include <cstddef>
#include <cstdint>

typedef std::uint16_t UINT16_T;
typedef std::uint32_t UINT32_T;
typedef std::int32_t INT32_T;
typedef float FLOAT32_T;
typedef std::uint64_t UINT64_T;

#define PROTOCOL_VERSION 1

// Requests: high byte = operation (1 put, 2 get, 3 flush, 4 wait), low byte = object.
// Replies keep the high byte; low byte 4 = success, 5 = failure.
#define PUT_HDR 0x0101
#define PUT_DAT 0x0102
#define PUT_EVT 0x0103
#define PUT_OK 0x0104
#define PUT_ERR 0x0105
#define GET_HDR 0x0201
#define GET_DAT 0x0202
#define GET_EVT 0x0203
#define GET_OK 0x0204
#define GET_ERR 0x0205
#define FLUSH_HDR 0x0301
#define FLUSH_DAT 0x0302
#define FLUSH_EVT 0x0303
#define FLUSH_OK 0x0304
#define FLUSH_ERR 0x0305
#define WAIT_DAT 0x0402
#define WAIT_OK 0x0404
#define WAIT_ERR 0x0405

#define DATATYPE_CHAR 0
#define DATATYPE_UINT8 1
#define DATATYPE_UINT16 2
#define DATATYPE_UINT32 3
#define DATATYPE_UINT64 4
#define DATATYPE_INT8 5
#define DATATYPE_INT16 6
#define DATATYPE_INT32 7
#define DATATYPE_INT64 8
#define DATATYPE_FLOAT32 9
#define DATATYPE_FLOAT64 10

// Header chunk types with a fixed content.
#define QZ_CHUNK_CHANNEL_NAMES 1
#define QZ_CHUNK_RESOLUTIONS 3

/// The 8-byte frame header in front of every request and reply.
typedef struct {
    UINT16_T version;  ///< PROTOCOL_VERSION
    UINT16_T command;  ///< request or reply code
    UINT32_T bufsize;  ///< payload bytes after this header
} messagedef_t;

/// A message in memory. Both pointers lie on the heap (malloc); the receiver of a message
/// frees buf, def and the record itself. buf is null when def->bufsize is 0.
typedef struct {
    messagedef_t* def;
    void* buf;
} message_t;

/// Stream description (24 bytes); followed on the wire by bufsize bytes of chunks.
typedef struct {
    UINT32_T nchans;
    UINT32_T nsamples;  ///< samples since the header was put or the data flushed
    UINT32_T nevents;   ///< events since the header was put or the events flushed
    FLOAT32_T fsample;  ///< Hz
    UINT32_T data_type;
    UINT32_T bufsize;   ///< chunk bytes after this record
} headerdef_t;

/// A block of samples (16 bytes); bufsize sample bytes follow, channel varying fastest.
typedef struct {
    UINT32_T nchans;
    UINT32_T nsamples;
    UINT32_T data_type;
    UINT32_T bufsize;
} datadef_t;

/// Fixed part of one event (32 bytes); bufsize bytes follow: the type elements, the
/// value elements, then anything else, carried unchanged.
typedef struct {
    UINT32_T type_type;
    UINT32_T type_numel;
    UINT32_T value_type;
    UINT32_T value_numel;
    INT32_T sample;  ///< -1 in a PUT_EVT: the current sample count
    INT32_T offset;
    INT32_T duration;
    UINT32_T bufsize;
} eventdef_t;

/// Absolute sample numbers, both inclusive; endsample 0xFFFFFFFF = up to the newest.
typedef struct {
    UINT32_T begsample;
    UINT32_T endsample;
} datasel_t;

/// Absolute event numbers, both inclusive.
typedef struct {
    UINT32_T begevent;
    UINT32_T endevent;
} eventsel_t;

typedef struct {
    UINT32_T nsamples;
    UINT32_T nevents;
} samples_events_t;

typedef struct {
    samples_events_t threshold;
    UINT32_T milliseconds;  ///< longest wait
} waitdef_t;

typedef struct {
    UINT32_T type;
    UINT32_T size;  ///< data bytes that follow
} qz_chunkdef_t;

typedef struct {
    qz_chunkdef_t def;
    char data[1];  ///< first of def.size bytes
} qz_chunk_t;

static_assert(sizeof(messagedef_t) == 8, "frame header is 8 bytes");
static_assert(sizeof(headerdef_t) == 24, "headerdef_t is 24 bytes");
static_assert(sizeof(datadef_t) == 16, "datadef_t is 16 bytes");
static_assert(sizeof(eventdef_t) == 32, "eventdef_t is 32 bytes");
static_assert(sizeof(datasel_t) == 8 && sizeof(eventsel_t) == 8, "selections are 8 bytes");
static_assert(sizeof(samples_events_t) == 8 && sizeof(waitdef_t) == 12, "wait records");
static_assert(sizeof(qz_chunkdef_t) == 8, "chunk definition is 8 bytes");

/// Bytes per element of a data-type code; 0 for an unsupported code.
unsigned int wordsize_from_type(UINT32_T data_type);

/// Validates a packed event array of bufsize bytes. Returns the number of events, or at the
/// first bad event the bitwise complement of the number of good events before it. Fewer than
/// 32 trailing bytes are not examined. Sizes are summed in 64 bits, so no event can wrap.
int check_event_array(UINT32_T bufsize, const void* buf);

/// First chunk of the given type in the chunk area buf[0..size), searched from byte offset;
/// null when none starts before fewer than 8 bytes remain. A chunk found here may still
/// announce more data than the area holds: the caller checks def.size against the rest.
/// Chunks follow each other without padding, so the result may be unaligned: copy the
/// qz_chunkdef_t out with memcpy rather than reading its fields through the pointer.
const qz_chunk_t* find_chunk(const void* buf, UINT32_T offset, UINT32_T size, UINT32_T type);

/// Kept for callers of the library; performs no check.
void check_datatypes();

/// Appends n bytes to the heap buffer *buffer of size bytes (allocating it when it is null
/// and size is 0) and returns size + n. Returns 0 and prints "append err1" / "append err2"
/// for an inconsistent buffer, and 0 with the buffer unchanged when memory runs out or the
/// new size would pass 2^32 - 1.
UINT32_T append(void** buffer, UINT32_T size, const void* bytes, UINT32_T n);

#endif
