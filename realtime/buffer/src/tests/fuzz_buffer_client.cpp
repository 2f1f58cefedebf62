// Fuzz target: what a hostile or broken server sends to a client. Input: one byte that picks
// the exchange, then the bytes that the server side of a socket pair sends before it closes.
// Exchanges 0-10 send one request with clientrequest (the ten commands, then a command of a
// user handler) and check its reply; 11 reads with bufread and 12 with bufread_some, sizes
// taken from the first bytes.
#include "realtime/buffer/src/buffer.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const UINT16_T kCommands[] = {PUT_HDR, PUT_DAT,   PUT_EVT,   GET_HDR,  GET_DAT, GET_EVT,
                              FLUSH_HDR, FLUSH_DAT, FLUSH_EVT, WAIT_DAT, 0x0777};
constexpr std::size_t kExchanges = sizeof kCommands / sizeof kCommands[0];

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// One request (a payload of the right size where the command has one) and the reply checks
// that every caller relies on.
void exchange(int client, UINT16_T command)
{
    std::vector<unsigned char> payload;
    switch (command) {
    case PUT_HDR: payload.resize(sizeof(headerdef_t)); break;
    case PUT_DAT: payload.resize(sizeof(datadef_t)); break;
    case GET_DAT: payload.resize(sizeof(datasel_t)); break;
    case WAIT_DAT: payload.resize(sizeof(waitdef_t)); break;
    default: break;
    }
    messagedef_t def{PROTOCOL_VERSION, command, static_cast<UINT32_T>(payload.size())};
    message_t request{&def, payload.empty() ? nullptr : payload.data()};
    message_t* reply = nullptr;
    const int result = clientrequest(client, &request, &reply);
    check(result == 0 || result == -3);
    if (result != 0) {
        check(reply == nullptr);
        return;
    }
    check(reply != nullptr && reply->def != nullptr);
    check(reply->def->version == PROTOCOL_VERSION);
    check(reply->def->bufsize == 0 || reply->buf != nullptr);
    if (command != 0x0777)
        check((reply->def->command & 0xFF00) == (command & 0xFF00));
    // Every byte of the payload was received: reading it must be defined.
    volatile unsigned char sum = 0;
    for (UINT32_T i = 0; i < reply->def->bufsize; ++i)
        sum = sum + static_cast<const unsigned char*>(reply->buf)[i];
    std::free(reply->buf);
    std::free(reply->def);
    std::free(reply);
}

void reads(int client, bool some, const uint8_t* sizes, std::size_t sent)
{
    const int atMost = sizes[0] | (sizes[1] << 8);
    const int atLeast = some ? (sizes[2] | (sizes[3] << 8)) : atMost;
    std::vector<unsigned char> buf(static_cast<std::size_t>(atMost));
    const int got = some ? bufread_some(client, buf.data(), atLeast, atMost) : bufread(client, buf.data(), atMost);
    // All that was sent is there before the close: exactly what was asked for, or all there was.
    const int wanted = some ? std::min(atLeast, atMost) : atMost;
    check(got >= 0 && got <= atMost);
    check(got >= std::min<int>(wanted, static_cast<int>(sent)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The server's bytes go into the socket before the client reads; more than the socket
    // holds would block.
    if (size < 5 || size > 65536)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        std::abort();
    const int client = pair[0], server = pair[1];
    const int bytes = 1 << 20;
    setsockopt(server, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    const std::size_t pick = data[0] % (kExchanges + 2);
    const std::size_t sent = size - 1;
    check(bufwrite(server, data + 1, static_cast<int>(sent)) == static_cast<int>(sent));
    shutdown(server, SHUT_WR);
    if (pick < kExchanges)
        exchange(client, kCommands[pick]);
    else
        reads(client, pick == kExchanges + 1, data + 1, sent);
    close(client);
    close(server);
    return 0;
}
