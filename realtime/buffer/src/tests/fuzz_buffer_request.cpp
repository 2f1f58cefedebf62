// Fuzz target: a sequence of requests, in either byte order, through the conversion and the
// store, as a connection thread would pass them. Input: one byte (bit 0 set = the client
// has the other byte order), then frames of 8 bytes, each followed by up to bufsize bytes.
#include "realtime/buffer/src/buffer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Rings of hundreds of MiB take the same paths as small ones but cost the sanitizer a long
// time per input; headers that would need one get fewer channels, so the fuzzer stays fast.
// Headers whose size arithmetic overflows (no ring at all) are left as they are.
static void keepRingSmall(unsigned char* payload)
{
    headerdef_t h;
    std::memcpy(&h, payload, sizeof h);
    const UINT64_T perSample = static_cast<UINT64_T>(h.nchans) * wordsize_from_type(h.data_type);
    if (perSample == 0)
        return;
    const UINT64_T capacity = h.nchans <= 256 ? QZ_MAX_NUM_SAMPLE : QZ_MAX_RING_BYTES / perSample;
    if (capacity * perSample > (64u << 20)) {
        h.nchans = h.nchans % 8 + 1;
        std::memcpy(payload, &h, sizeof h);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    BufferStore& store = BufferStore::instance();
    store.reset();
    const bool foreign = data[0] & 1;
    size_t pos = 1;
    for (int requests = 0; requests < 64 && pos + sizeof(messagedef_t) <= size; ++requests) {
        messagedef_t def;
        std::memcpy(&def, data + pos, sizeof def);
        pos += sizeof def;
        if (foreign) {
            qz_swap16(2, &def);
            qz_swap32(1, &def.bufsize);
        }
        const size_t take = std::min<size_t>(def.bufsize, size - pos);
        def.bufsize = static_cast<UINT32_T>(take);
        std::vector<unsigned char> payload(data + pos, data + pos + take);
        pos += take;
        if (foreign)
            qz_swap_buf_to_native(def.command, def.bufsize, payload.empty() ? nullptr : payload.data());
        if (def.command == PUT_HDR && payload.size() >= sizeof(headerdef_t))
            keepRingSmall(payload.data());
        if (def.command == WAIT_DAT && payload.size() == sizeof(waitdef_t))
            std::memset(payload.data() + 8, 0, 4);  // nobody else writes: never wait
        message_t request{&def, payload.empty() ? nullptr : payload.data()};
        message_t* reply = nullptr;
        if (store.request(&request, &reply) != 0 || reply == nullptr)
            std::abort();
        if (foreign)
            qz_swap_from_native(def.command, reply);
        std::free(reply->buf);
        std::free(reply->def);
        std::free(reply);
    }
    return 0;
}
