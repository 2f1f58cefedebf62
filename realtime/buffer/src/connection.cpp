// One connection of the buffer socket server: receive a frame and its payload, let the store
// (or the user handler) answer, send the reply, repeat. Every well-framed request is answered
// as the in-process store answers it; what the connection holds in memory is bounded (see
// socketserver.h): payloads take their share of the server's in-flight budget before they are
// received, payloads the store never reads are drained, and large GET_DAT replies are copied
// from the ring piece by piece as the client takes them.
#include "socketserver.h"

#include "dmarequest.h"
#include "swapbytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kDrainBytes = 64 * 1024;

UINT16_T failureOf(UINT16_T command)
{
    return static_cast<UINT16_T>((command & 0xFF00) | 0x05);
}

void freeMessage(message_t* m)
{
    if (m) {
        std::free(m->buf);
        std::free(m->def);
        std::free(m);
    }
}

// A reply record with an empty payload (null when memory runs out).
message_t* newReply(UINT16_T command)
{
    message_t* m = static_cast<message_t*>(std::malloc(sizeof(message_t)));
    messagedef_t* def = static_cast<messagedef_t*>(std::malloc(sizeof(messagedef_t)));
    if (m == nullptr || def == nullptr) {
        std::free(m);
        std::free(def);
        return nullptr;
    }
    *def = messagedef_t{PROTOCOL_VERSION, command, 0};
    m->def = def;
    m->buf = nullptr;
    return m;
}

class Connection {
public:
    Connection(qz_buffer_server_t* server, SOCKET socket, bool merge)
        : server_(server), socket_(socket), merge_(merge)
    {
    }
    ~Connection()
    {
        releasePayload();
        std::free(kept_);
        freeMessage(reply_);
    }
    void run();

private:
    enum State {
        kFrame,         // receiving the 8-byte request frame
        kAwaitBudget,   // the payload waits for its share of the in-flight budget
        kPayload,       // receiving the payload
        kDrain,         // receiving and discarding a payload the store does not read
        kReplyFrame,    // sending the reply frame
        kReplyPayload,  // sending the reply payload (or the merged frame and payload)
    };

    bool receive();
    bool frameComplete();
    bool startPayload();
    bool handle();
    int answer(message_t* request, message_t** reply);
    bool sendSome();
    bool nextReplyPiece();
    void releasePayload();

    qz_buffer_server_t* server_;
    SOCKET socket_;
    bool merge_;
    State state_ = kFrame;
    messagedef_t frame_{};
    // The request payload: the kept buffer (up to QZ_KEPT_REQUEST_BYTES, reused) or a buffer
    // of its own; reserved_ bytes of the in-flight budget are held for it.
    unsigned char* kept_ = nullptr;
    std::size_t keptCapacity_ = 0;
    unsigned char* payload_ = nullptr;
    UINT64_T reserved_ = 0;
    bool refuse_ = false;  // drained because it passes the whole in-flight budget
    std::vector<unsigned char> drain_;
    message_t* reply_ = nullptr;
    UINT32_T replySize_ = 0;  // reply payload bytes, native
    // A GET_DAT reply sent piece by piece.
    std::unique_ptr<BufferStore::SampleReader> samples_;
    std::vector<unsigned char> piece_;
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
        if (state_ == kAwaitBudget) {
            if (server_->reserveInFlight(frame_.bufsize, 10)) {
                reserved_ = frame_.bufsize;
                if (!startPayload())
                    return;
            }
            continue;
        }
        if (state_ == kPayload || state_ == kDrain) {
            if (!receive())
                return;
            continue;
        }
        pollfd p{socket_, static_cast<short>(state_ == kFrame ? POLLIN : POLLOUT), 0};
        const int ready = poll(&p, 1, 10);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0 || (p.revents & POLLNVAL)) {
            std::fprintf(stderr, "Error in 'select' operation - closing client connection.\n");
            return;
        }
        const bool ok = state_ == kFrame ? receive() : sendSome();
        if (!ok)
            return;
    }
}

bool Connection::receive()
{
    unsigned char* dst;
    std::size_t room = wanted_ - done_;
    int flags = MSG_WAITALL;
    if (state_ == kFrame) {
        dst = reinterpret_cast<unsigned char*>(&frame_) + done_;
        flags = MSG_DONTWAIT;
    } else if (state_ == kDrain) {
        dst = drain_.data();
        room = std::min(room, drain_.size());
        flags = 0;
    } else {
        dst = payload_ + done_;
    }
    const ssize_t n = recv(socket_, dst, room, flags);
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
    if (frame_.bufsize == 0)
        return handle();
    done_ = 0;
    wanted_ = frame_.bufsize;
    // Draining costs no memory, so no size is too large for it. The store answers such a
    // request from its frame alone, exactly as it answers it with the payload in process.
    refuse_ = frame_.bufsize > server_->inFlightLimit.load();
    if (refuse_ || (server_->callback == nullptr && !BufferStore::readsPayload(frame_.command, frame_.bufsize))) {
        if (refuse_)
            std::fprintf(stderr,
                         "buffer_socket_func: request of %u bytes passes the limit of %llu bytes for requests in "
                         "flight\n",
                         frame_.bufsize, static_cast<unsigned long long>(server_->inFlightLimit.load()));
        drain_.resize(std::min<std::size_t>(frame_.bufsize, kDrainBytes));
        state_ = kDrain;
        return true;
    }
    state_ = kAwaitBudget;
    return true;
}

bool Connection::startPayload()
{
    const std::size_t size = frame_.bufsize;
    if (size <= QZ_KEPT_REQUEST_BYTES) {
        if (keptCapacity_ < size) {
            // Grown in steps so that a connection of small requests keeps a small buffer.
            const std::size_t grown = std::min<std::size_t>(QZ_KEPT_REQUEST_BYTES, std::max(size, keptCapacity_ * 2));
            void* bigger = std::realloc(kept_, grown);
            if (bigger == nullptr) {
                std::fprintf(stderr, "Out of memory\n");
                return false;
            }
            kept_ = static_cast<unsigned char*>(bigger);
            keptCapacity_ = grown;
        }
        payload_ = kept_;
    } else {
        // Pages of a large allocation are touched only as the bytes arrive.
        payload_ = static_cast<unsigned char*>(std::malloc(size));
        if (payload_ == nullptr) {
            std::fprintf(stderr, "Out of memory\n");
            return false;
        }
    }
    state_ = kPayload;
    return true;
}

void Connection::releasePayload()
{
    if (payload_ != kept_)
        std::free(payload_);
    payload_ = nullptr;
    if (reserved_ > 0)
        server_->releaseInFlight(reserved_);
    reserved_ = 0;
}

// Lets the user handler or the store answer; returns the handler's result. A GET_DAT reply
// larger than one piece is left in samples_, to be copied from the ring while it is sent.
int Connection::answer(message_t* request, message_t** reply)
{
    const UINT16_T command = request->def->command;
    const UINT32_T size = request->def->bufsize;
    *reply = nullptr;
    if (refuse_) {
        *reply = newReply(failureOf(command));
        return *reply ? 0 : -1;
    }
    if (server_->callback)
        return server_->callback(request, reply, server_->user_data);
    BufferStore& store = BufferStore::instance();
    if (command != GET_DAT || (size != 0 && size != sizeof(datasel_t)))
        return store.request(request, reply, &server_->keepRunning);
    *reply = newReply(GET_ERR);
    if (*reply == nullptr)
        return -1;
    messagedef_t* def = (*reply)->def;
    std::unique_ptr<BufferStore::SampleReader> samples = store.startGetData(request, def);
    if (samples == nullptr)
        return 0;
    if (def->bufsize <= QZ_REPLY_PIECE_BYTES) {
        (*reply)->buf = store.copyGetData(*samples, def);
        return 0;
    }
    // The frame and the datadef_t go first; samples_ delivers the rest.
    (*reply)->buf = std::malloc(sizeof(datadef_t));
    if ((*reply)->buf == nullptr) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        *def = messagedef_t{PROTOCOL_VERSION, GET_ERR, 0};
        return 0;
    }
    std::memcpy((*reply)->buf, &samples->def(), sizeof(datadef_t));
    samples_ = std::move(samples);
    return 0;
}

bool Connection::handle()
{
    const UINT16_T command = frame_.command;
    const bool withPayload = frame_.bufsize > 0 && state_ == kPayload;
    if (foreign_ && withPayload)
        qz_swap_buf_to_native(command, frame_.bufsize, payload_);
    message_t request{&frame_, withPayload ? payload_ : nullptr};
    message_t* reply = nullptr;
    const int result = answer(&request, &reply);
    releasePayload();
    refuse_ = false;
    if (result != 0 || reply == nullptr || reply->def == nullptr || (reply->def->bufsize > 0 && reply->buf == nullptr)) {
        std::fprintf(stderr, server_->callback
                                 ? "buffer_socket_func: an unexpected error occurred in user-defined request handler\n"
                                 : "buffer_socket_func: an unexpected error occurred in dmarequest\n");
        if (reply != nullptr && reply->def == nullptr)
            std::free(reply);
        else
            freeMessage(reply);
        samples_.reset();
        return false;
    }
    reply_ = reply;
    replySize_ = reply->def->bufsize;
    done_ = 0;
    ++server_->replySegments;  // counted before it goes out, so a client that has its reply sees it
    if (samples_) {
        // Frame and datadef_t in one piece; the samples follow piece by piece.
        const datadef_t def = samples_->def();
        std::memcpy(stage_, reply->def, sizeof(messagedef_t));
        std::memcpy(stage_ + sizeof(messagedef_t), &def, sizeof def);
        if (foreign_) {
            qz_swap16(2, stage_);
            qz_swap32(5, stage_ + 4);
        }
        out_ = stage_;
        wanted_ = sizeof(messagedef_t) + sizeof(datadef_t);
        state_ = kReplyFrame;
        return true;
    }
    if (foreign_)
        qz_swap_from_native(command, reply);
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

// Copies the next samples of a streamed GET_DAT reply into piece_.
bool Connection::nextReplyPiece()
{
    const datadef_t& def = samples_->def();
    const std::size_t perSample = def.nsamples ? def.bufsize / def.nsamples : 0;
    const UINT32_T count = static_cast<UINT32_T>(
        std::min<std::size_t>(samples_->remaining(), std::max<std::size_t>(1, QZ_REPLY_PIECE_BYTES / perSample)));
    piece_.resize(count * perSample);
    if (!samples_->copyNext(reinterpret_cast<char*>(piece_.data()), count)) {
        // The frame promised these samples and is already out: the reply cannot be completed.
        std::fprintf(stderr,
                     "buffer_socket_func: samples of a GET_DAT reply were overwritten before the client read "
                     "them - closing client connection.\n");
        return false;
    }
    if (foreign_)
        qz_swap_data(count * def.nchans, def.data_type, piece_.data());
    out_ = piece_.data();
    wanted_ = piece_.size();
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
    if (samples_ && samples_->remaining() > 0) {
        if (state_ == kReplyFrame)
            ++server_->replySegments;
        state_ = kReplyPayload;
        return nextReplyPiece();
    }
    if (state_ == kReplyFrame && replySize_ > 0 && !samples_) {
        ++server_->replySegments;
        state_ = kReplyPayload;
        out_ = static_cast<const unsigned char*>(reply_->buf);
        wanted_ = replySize_;
        return true;
    }
    samples_.reset();
    piece_.clear();
    piece_.shrink_to_fit();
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
