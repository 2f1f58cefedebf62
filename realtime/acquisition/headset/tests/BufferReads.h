// Reads back what the acquisition program put into a buffer: the header with its label
// chunk and all samples so far, from the in-process store (server 0) or over a socket.
#ifndef SENDREL_TESTS_BUFFERREADS_H
#define SENDREL_TESTS_BUFFERREADS_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "realtime/buffer/src/clientrequest.h"
#include "realtime/buffer/src/message.h"

struct StreamHeader {
    bool ok = false;
    UINT32_T nchans = 0, nsamples = 0, dataType = 0;
    float fsample = 0;    // Hz
    std::string chunks;   // the chunk area, type and size records included
};

inline message_t* bufferCall(int server, UINT16_T command, const void* payload = nullptr, UINT32_T size = 0)
{
    messagedef_t def{PROTOCOL_VERSION, command, size};
    message_t request{&def, const_cast<void*>(payload)};
    message_t* reply = nullptr;
    if (clientrequest(server, &request, &reply) != 0) return nullptr;
    return reply;
}

inline void freeReply(message_t* reply)
{
    if (!reply) return;
    std::free(reply->buf);
    std::free(reply->def);
    std::free(reply);
}

inline StreamHeader readStreamHeader(int server)
{
    StreamHeader header;
    message_t* reply = bufferCall(server, GET_HDR);
    if (reply && reply->def->command == GET_OK && reply->def->bufsize >= sizeof(headerdef_t)) {
        headerdef_t def;
        std::memcpy(&def, reply->buf, sizeof def);
        header.ok = true;
        header.nchans = def.nchans;
        header.nsamples = def.nsamples;
        header.dataType = def.data_type;
        header.fsample = def.fsample;
        header.chunks.assign(static_cast<const char*>(reply->buf) + sizeof def, def.bufsize);
    }
    freeReply(reply);
    return header;
}

/// Samples first..last (inclusive) as floats, channel varying fastest; empty on a refusal.
inline std::vector<float> readSamples(int server, UINT32_T first, UINT32_T last)
{
    std::vector<float> values;
    datasel_t selection{first, last};
    message_t* reply = bufferCall(server, GET_DAT, &selection, sizeof selection);
    if (reply && reply->def->command == GET_OK) {
        datadef_t def;
        std::memcpy(&def, reply->buf, sizeof def);
        values.resize(def.bufsize / sizeof(float));
        std::memcpy(values.data(), static_cast<const char*>(reply->buf) + sizeof def, def.bufsize);
    }
    freeReply(reply);
    return values;
}

#endif
