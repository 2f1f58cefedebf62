// One connection of the buffer socket server: receive a frame and its payload, let the store
// (or the user handler) answer, send the reply, repeat. The payload size is capped per
// command before anything is allocated, and the buffer grows only as bytes really arrive.
#include "socketserver.h"

#include "dmarequest.h"
#include "swapbytes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr std::size_t kFirstChunk = 64 * 1024;
// A receive buffer up to this size is kept for the connection's next request: refilling
// fresh pages for every large PUT_DAT costs more than the copy itself.
constexpr std::size_t kKeptBuffer = 16 * 1024 * 1024;

UINT64_T payloadLimit(UINT16_T command)
{
    switch (command) {
    case GET_HDR:
    case FLUSH_HDR:
    case FLUSH_DAT:
    case FLUSH_EVT:
        return 0;
    case GET_DAT:
        return sizeof(datasel_t);
    case GET_EVT:
        return sizeof(eventsel_t);
    case WAIT_DAT:
        return sizeof(waitdef_t);
    case PUT_DAT:
        return QZ_MAX_PUT_DAT_BYTES;
    case PUT_HDR:
    case PUT_EVT:
        return QZ_MAX_PUT_OTHER_BYTES;
    default:
        return QZ_MAX_UNKNOWN_BYTES;
    }
}

void freeMessage(message_t* m)
{
    if (m) {
        std::free(m->buf);
        std::free(m->def);
        std::free(m);
    }
}

class Connection {
public:
    Connection(qz_buffer_server_t* server, SOCKET socket, bool merge)
        : server_(server), socket_(socket), merge_(merge)
    {
    }
    ~Connection()
    {
        std::free(payload_);
        freeMessage(reply_);
    }
    void run();

private:
    enum State { kFrame = 0, kPayload = 1, kReplyFrame = 2, kReplyPayload = 3 };

    bool receive();
    bool frameComplete();
    bool handle();
    bool sendSome();

    qz_buffer_server_t* server_;
    SOCKET socket_;
    bool merge_;
    State state_ = kFrame;
    messagedef_t frame_{};
    unsigned char* payload_ = nullptr;
    std::size_t payloadCapacity_ = 0;
    message_t* reply_ = nullptr;
    UINT32_T replySize_ = 0;  // reply payload bytes, native
    unsigned char stage_[4096];
    const unsigned char* out_ = nullptr;
    std::size_t done_ = 0, wanted_ = sizeof(messagedef_t);
    bool foreign_ = false;
};

void Connection::run()
{
    // Payload reads block for at most 10 ms (SO_RCVTIMEO) and take everything that arrives
    // meanwhile in one call, instead of one poll and one small read per TCP segment.
    timeval timeout{0, 10000};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    while (server_->keepRunning.load() == 1) {
        if (state_ == kPayload) {
            if (!receive())
                return;
            continue;
        }
        pollfd p{socket_, static_cast<short>(state_ <= kPayload ? POLLIN : POLLOUT), 0};
        const int ready = poll(&p, 1, 10);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0 || (p.revents & POLLNVAL)) {
            std::fprintf(stderr, "Error in 'select' operation - closing client connection.\n");
            return;
        }
        const bool ok = state_ <= kPayload ? receive() : sendSome();
        if (!ok)
            return;
    }
}

bool Connection::receive()
{
    unsigned char* dst;
    std::size_t room;
    if (state_ == kFrame) {
        dst = reinterpret_cast<unsigned char*>(&frame_);
        room = wanted_ - done_;
    } else {
        if (done_ == payloadCapacity_) {
            const std::size_t grown = std::min<std::size_t>(wanted_, std::max(payloadCapacity_ * 2, kFirstChunk));
            void* bigger = std::realloc(payload_, grown);
            if (bigger == nullptr) {
                std::fprintf(stderr, "Out of memory\n");
                return false;
            }
            payload_ = static_cast<unsigned char*>(bigger);
            payloadCapacity_ = grown;
        }
        dst = payload_;
        room = std::min(payloadCapacity_, wanted_) - done_;
    }
    const ssize_t n = recv(socket_, dst + done_, room, state_ == kPayload ? MSG_WAITALL : MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (n <= 0) {
        if (server_->verbosity > 0)
            std::printf("Remote side closed client connection\n");
        return false;
    }
    done_ += static_cast<std::size_t>(n);
    if (done_ < wanted_)
        return true;
    return state_ == kFrame ? frameComplete() : handle();
}

bool Connection::frameComplete()
{
    if (frame_.version == 0x0100) {
        foreign_ = true;
        qz_swap16(2, &frame_);
        qz_swap32(1, &frame_.bufsize);
    }
    if (frame_.version != PROTOCOL_VERSION) {
        std::fprintf(stderr, "Incorrect version requested - closing socket.\n");
        return false;
    }
    if (frame_.bufsize > payloadLimit(frame_.command)) {
        std::fprintf(stderr,
                     "buffer_socket_func: %u payload bytes exceed the limit for command 0x%04x - "
                     "closing client connection.\n",
                     frame_.bufsize, frame_.command);
        return false;
    }
    if (frame_.bufsize == 0)
        return handle();
    if (payload_ == nullptr) {
        payloadCapacity_ = std::min<std::size_t>(frame_.bufsize, kFirstChunk);
        payload_ = static_cast<unsigned char*>(std::malloc(payloadCapacity_));
        if (payload_ == nullptr) {
            std::fprintf(stderr, "Out of memory\n");
            return false;
        }
    }
    state_ = kPayload;
    done_ = 0;
    wanted_ = frame_.bufsize;
    return true;
}

bool Connection::handle()
{
    const UINT16_T command = frame_.command;
    if (foreign_ && frame_.bufsize > 0)
        qz_swap_buf_to_native(command, frame_.bufsize, payload_);
    message_t request{&frame_, frame_.bufsize > 0 ? payload_ : nullptr};
    message_t* reply = nullptr;
    int result;
    if (server_->callback)
        result = server_->callback(&request, &reply, server_->user_data);
    else
        result = BufferStore::instance().request(&request, &reply, &server_->keepRunning);
    if (payloadCapacity_ > kKeptBuffer) {
        std::free(payload_);
        payload_ = nullptr;
        payloadCapacity_ = 0;
    }
    if (result != 0 || reply == nullptr || reply->def == nullptr ||
        (reply->def->bufsize > 0 && reply->buf == nullptr)) {
        std::fprintf(stderr, server_->callback
                                 ? "buffer_socket_func: an unexpected error occurred in user-defined request handler\n"
                                 : "buffer_socket_func: an unexpected error occurred in dmarequest\n");
        if (reply != nullptr && reply->def == nullptr)
            std::free(reply);
        else
            freeMessage(reply);
        return false;
    }
    reply_ = reply;
    replySize_ = reply->def->bufsize;
    if (foreign_)
        qz_swap_from_native(command, reply);
    done_ = 0;
    ++server_->replySegments;  // counted before it goes out, so a client that has its reply sees it
    if (merge_ && replySize_ > 0 && sizeof(messagedef_t) + replySize_ <= sizeof stage_) {
        std::memcpy(stage_, reply->def, sizeof(messagedef_t));
        std::memcpy(stage_ + sizeof(messagedef_t), reply->buf, replySize_);
        out_ = stage_;
        wanted_ = sizeof(messagedef_t) + replySize_;
        state_ = kReplyPayload;
    } else {
        out_ = reinterpret_cast<const unsigned char*>(reply->def);
        wanted_ = sizeof(messagedef_t);
        state_ = kReplyFrame;
    }
    return true;
}

bool Connection::sendSome()
{
    const ssize_t n = send(socket_, out_ + done_, wanted_ - done_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (n <= 0) {
        std::fprintf(stderr, "Cannot write to socket -- closing client connection.\n");
        return false;
    }
    done_ += static_cast<std::size_t>(n);
    if (done_ < wanted_)
        return true;
    done_ = 0;
    if (state_ == kReplyFrame && replySize_ > 0) {
        ++server_->replySegments;
        state_ = kReplyPayload;
        out_ = static_cast<const unsigned char*>(reply_->buf);
        wanted_ = replySize_;
        return true;
    }
    freeMessage(reply_);
    reply_ = nullptr;
    state_ = kFrame;
    wanted_ = sizeof(messagedef_t);
    return true;
}

}  // namespace

void _buffer_socket_func(qz_buffer_socket_t* argument)
{
    const qz_buffer_socket_t arg = *argument;
    delete argument;
    qz_buffer_server_t* server = arg.server;
    if (server->verbosity > 0) {
        std::printf("Started new client thread with packet merging = %i\n", arg.mergePackets);
        std::fflush(stdout);
    }
    {
        Connection connection(server, arg.clientSocket, arg.mergePackets != 0);
        connection.run();
    }
    close(arg.clientSocket);
    {
        std::lock_guard<std::mutex> guard(server->lock);
        --server->numClients;
    }
    arg.finished->store(true);
}
