// One request and its reply: to the in-process store, or over a socket with a reply that is
// checked against the request before its payload is allocated.
#include "clientrequest.h"

#include "dmarequest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A reply payload is first given room for up to this many bytes (a GET_DAT of a typical ring
// fits), and beyond it room grows with the bytes that arrive: then a reply that announces more
// than it brings holds at most twice what it brought.
constexpr std::size_t kFirstPayloadBytes = 64u << 20;

// Whether a reply frame can answer the request: same operation, success or failure code,
// and a payload size that the store can send for it (its limits are in bufferstore.h).
bool replyFits(UINT16_T request, UINT16_T reply, UINT32_T size)
{
    switch (request) {
    case PUT_HDR: case PUT_DAT: case PUT_EVT: case GET_HDR: case GET_DAT: case GET_EVT:
    case FLUSH_HDR: case FLUSH_DAT: case FLUSH_EVT: case WAIT_DAT:
        break;
    default:
        // A user handler's own command: nothing larger than the largest store reply.
        return size <= sizeof(datadef_t) + QZ_MAX_RING_DATA_BYTES;
    }
    if ((reply & 0xFF00) != (request & 0xFF00))
        return false;
    if ((reply & 0xFF) == 0x05)
        return size == 0;
    if ((reply & 0xFF) != 0x04)
        return false;
    switch (request) {
    case GET_HDR: return size >= sizeof(headerdef_t) && size <= sizeof(headerdef_t) + QZ_MAX_HEADER_EVENT_BYTES;
    case GET_DAT: return size >= sizeof(datadef_t) && size <= sizeof(datadef_t) + QZ_MAX_RING_DATA_BYTES;
    case GET_EVT: return size <= QZ_MAX_HEADER_EVENT_BYTES;
    case WAIT_DAT: return size == sizeof(samples_events_t);
    default: return size == 0;
    }
}

int failExchange(message_t** response)
{
    message_t* r = *response;
    if (r) {
        std::free(r->buf);
        std::free(r->def);
        std::free(r);
    }
    *response = nullptr;
    return -1;
}

}  // namespace

int clientrequest(int server, const message_t* request, message_t** response)
{
    if (server < 0) {
        std::fprintf(stderr, "clientrequest: invalid value for server (%d)\n", server);
        return -1;
    }
    if (server == 0)
        return dmarequest(request, response) == 0 ? 0 : -2;
    return tcprequest(server, request, response) == 0 ? 0 : -3;
}

int tcprequest(int socket, const message_t* request, message_t** response)
{
    *response = static_cast<message_t*>(std::calloc(1, sizeof(message_t)));
    if (*response == nullptr)
        return -1;
    (*response)->def = static_cast<messagedef_t*>(std::calloc(1, sizeof(messagedef_t)));
    if ((*response)->def == nullptr || request == nullptr || request->def == nullptr)
        return failExchange(response);
    const messagedef_t* def = request->def;
    if (def->bufsize > 0 && request->buf == nullptr) {
        std::fprintf(stderr, "tcprequest: request without its payload\n");
        return failExchange(response);
    }
    if (def->bufsize > 0x7FFFFFFFu - sizeof(messagedef_t)) {
        std::fprintf(stderr, "tcprequest: request of %u bytes is too large\n", def->bufsize);
        return failExchange(response);
    }

    // 1. Send the request, in one write where the payload follows the frame or both fit 4096 bytes.
    const int total = static_cast<int>(sizeof(messagedef_t) + def->bufsize);
    int written;
    if (def->bufsize == 0 || request->buf == reinterpret_cast<const char*>(def) + sizeof(messagedef_t)) {
        written = bufwrite(socket, def, total);
    } else if (total <= 4096) {
        char staging[4096];
        std::memcpy(staging, def, sizeof(messagedef_t));
        std::memcpy(staging + sizeof(messagedef_t), request->buf, def->bufsize);
        written = bufwrite(socket, staging, total);
    } else {
        written = bufwrite(socket, def, sizeof(messagedef_t));
        if (written == static_cast<int>(sizeof(messagedef_t)))
            written += bufwrite(socket, request->buf, static_cast<int>(def->bufsize));
    }
    if (written != total) {
        std::fprintf(stderr, "write size = %d, should be %d\n", written, total);
        return failExchange(response);
    }

    // 2. Read the reply frame, with whatever part of the payload came with it (nothing follows
    // a reply before the next request), and check that it answers the request.
    messagedef_t* reply = (*response)->def;
    char head[4096];
    const int got = bufread_some(socket, head, static_cast<int>(sizeof(messagedef_t)), static_cast<int>(sizeof head));
    if (got < static_cast<int>(sizeof(messagedef_t))) {
        std::fprintf(stderr, "packet size = %d, should be %d\n", got, static_cast<int>(sizeof(messagedef_t)));
        return failExchange(response);
    }
    std::memcpy(reply, head, sizeof(messagedef_t));
    if (reply->version != PROTOCOL_VERSION) {
        std::fprintf(stderr, "incorrect version\n");
        return failExchange(response);
    }
    if (!replyFits(def->command, reply->command, reply->bufsize)) {
        std::fprintf(stderr, "tcprequest: reply 0x%04x of %u bytes does not answer request 0x%04x\n",
                     reply->command, reply->bufsize, def->command);
        return failExchange(response);
    }

    // 3. The payload, into a buffer that grows with the bytes that arrive past the first room.
    const int early = got - static_cast<int>(sizeof(messagedef_t));
    if (early > static_cast<int>(reply->bufsize)) {
        std::fprintf(stderr, "tcprequest: %d bytes more than the reply of %u bytes\n",
                     early - static_cast<int>(reply->bufsize), reply->bufsize);
        return failExchange(response);
    }
    if (reply->bufsize > 0) {
        const std::size_t size = reply->bufsize;
        std::size_t room = std::min(size, std::max<std::size_t>(early, kFirstPayloadBytes));
        char* buf = static_cast<char*>(std::malloc(room));
        (*response)->buf = buf;
        std::size_t have = static_cast<std::size_t>(early);
        if (buf != nullptr)
            std::memcpy(buf, head + sizeof(messagedef_t), have);
        while (buf != nullptr && have < size) {
            if (have == room) {
                room = std::min(size, 2 * room);
                buf = static_cast<char*>(std::realloc((*response)->buf, room));
                if (buf == nullptr)
                    break;
                (*response)->buf = buf;
            }
            const std::size_t wanted = room - have;
            const int n = bufread(socket, buf + have, static_cast<int>(wanted));
            have += static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) != wanted)
                break;
        }
        if (buf == nullptr) {
            std::fprintf(stderr, "tcprequest: out of memory\n");
            return failExchange(response);
        }
        if (have != size) {
            std::fprintf(stderr, "read size = %d, should be %d\n", static_cast<int>(have), static_cast<int>(size));
            return failExchange(response);
        }
    }
    return 0;
}
