// Fuzz target: a sequence of requests, in either byte order, through the conversion and the
// store, as a connection thread would pass them. Input: one byte (bit 0 set = the client
// has the other byte order), then frames of 8 bytes, each followed by up to bufsize bytes.
#include "buffer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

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
