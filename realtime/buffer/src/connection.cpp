// One connection of the buffer socket server: receive a frame and its payload, let the store
// (or the user handler) answer, send the reply, repeat. Every well-framed request is answered
// as the in-process store answers it. No client can hold others up: a payload takes its
// share of the server's budget only as its bytes arrive, a request that has begun must go on
// arriving (QZ_REQUEST_TIMEOUT_MS), and a connection that waits (for budget or in WAIT_DAT)
// notices when its client leaves. What a connection holds is bounded (see socketserver.h).
#include "socketserver.h"

#include "replystream.h"
#include "storechecks.h"
#include "swapbytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

using namespace qzstore;

namespace {

constexpr std::size_t kPieceBytes = QZ_RING_COPY_PIECE_BYTES;
// Native reply parts at least this large are sent from where they lie, without a copy.
constexpr std::size_t kDirectBytes = 16 * 1024;
constexpr int kWaitSliceMs = 10;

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
    Connection(qz_buffer_server_t* server, SOCKET socket, qz_buffer_server_t::ClientThread* entry)
        : server_(server), socket_(socket), entry_(entry)
    {
    }
    ~Connection() { releasePayload(); }
    void run();

private:
    enum class Mode { kNone, kDrain, kSmall, kChunks, kMapped };

    bool receiveFrame();
    bool receivePayload();
    bool nextRoom(unsigned char*& dst, std::size_t& room);
    bool waitForBudget(std::size_t n);
    bool receiveInto(unsigned char* dst, std::size_t room);
    bool handle();
    bool answer(std::unique_ptr<ReplySource>& source, messagedef_t& frame);
    void swapPayloadToNative();
    void releasePayload();
    bool sendReply(messagedef_t frame, ReplySource* source);
    std::size_t fill(ReplySource* source, unsigned char* dst, std::size_t cap, bool& failed);
    bool sendAll(const unsigned char* p, std::size_t n);
    bool stopping() const;
    bool peerGone() const;
    bool timedOut(long long lastByteMs) const;

    qz_buffer_server_t* server_;
    SOCKET socket_;
    qz_buffer_server_t::ClientThread* entry_;
    bool foreign_ = false;
    bool peerLeft_ = false;
    bool answeredElsewhere_ = false;  // a WAIT_DAT answered by the thread that stored the block
    messagedef_t frame_{};
    long long lastByteMs_ = 0;

    // The request payload: drained, in the small buffer, in pool chunks (PUT_DAT to the
    // store) or in a mapping of its own; budget_ holds its share of the server's budget.
    Mode mode_ = Mode::kNone;
    bool refuse_ = false;  // drained because it passes the whole budget
    std::vector<unsigned char> small_;
    std::vector<char*> chunks_;
    unsigned char* mapped_ = nullptr;
    PayloadBudget::Claim budget_;
    UINT64_T received_ = 0, granted_ = 0;

    // The reply being sent: the part in hand and how much of it went out.
    ReplyPart part_{nullptr, 0, 1};
    std::size_t partDone_ = 0;
    std::vector<unsigned char> piece_;
};

bool Connection::stopping() const
{
    return server_->keepRunning.load() != 1 || entry_->closing.load();
}

// The client closed its side (or the connection broke).
bool Connection::peerGone() const
{
    pollfd p{socket_, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

bool Connection::timedOut(long long lastByteMs) const
{
    const int limit = server_->requestTimeoutMs.load();
    if (qz_now_ms() - lastByteMs <= limit)
        return false;
    std::fprintf(stderr,
                 "buffer_socket_func: no byte of a started request for %d ms - closing client connection.\n", limit);
    return true;
}

void Connection::run()
{
    // Reads and writes block for at most kWaitSliceMs, then the loops look at the server's
    // state; a read takes everything that has arrived meanwhile in one call.
    timeval slice{0, kWaitSliceMs * 1000};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
    while (!stopping()) {
        if (!receiveFrame() || !receivePayload() || !handle())
            return;
    }
}

bool Connection::receiveFrame()
{
    std::size_t done = 0;
    unsigned char* frame = reinterpret_cast<unsigned char*>(&frame_);
    while (done < sizeof frame_) {
        const ssize_t n = recv(socket_, frame + done, sizeof frame_ - done, MSG_WAITALL);
        if (n > 0) {
            if (done == 0)
                entry_->idle = false;
            done += static_cast<std::size_t>(n);
            lastByteMs_ = qz_now_ms();
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (stopping() || (done > 0 && timedOut(lastByteMs_)))
                return false;
            continue;
        }
        if (server_->verbosity > 0 && !entry_->closing.load())
            std::printf("Remote side closed client connection\n");
        return false;
    }
    if (frame_.version == 0x0100) {
        foreign_ = true;
        qz_swap_record(QzRecord::Frame, &frame_);
    }
    if (frame_.version != PROTOCOL_VERSION) {
        std::fprintf(stderr, "Incorrect version requested - closing socket.\n");
        return false;
    }
    return true;
}

bool Connection::receivePayload()
{
    const UINT32_T size = frame_.bufsize;
    received_ = granted_ = 0;
    refuse_ = false;
    if (size == 0) {
        mode_ = Mode::kNone;
        return true;
    }
    // Draining costs no memory, so no size is too large for it. The store answers such a
    // request from its frame alone, exactly as it answers it with the payload in process.
    refuse_ = size > server_->payloads.limit.load();
    const bool store = server_->callback == nullptr;
    if (refuse_ || (store && !BufferStore::readsPayload(frame_.command, size))) {
        if (refuse_)
            std::fprintf(stderr,
                         "buffer_socket_func: request of %u bytes passes the limit of %llu bytes for requests in "
                         "flight\n",
                         size, static_cast<unsigned long long>(server_->payloads.limit.load()));
        mode_ = Mode::kDrain;
    } else if (size <= QZ_SMALL_REQUEST_BYTES) {
        mode_ = Mode::kSmall;
    } else {
        mode_ = store && frame_.command == PUT_DAT ? Mode::kChunks : Mode::kMapped;
        server_->payloads.open(budget_, size);
    }
    if (mode_ == Mode::kDrain || mode_ == Mode::kSmall)
        small_.resize(std::min<std::size_t>(size, QZ_SMALL_REQUEST_BYTES));
    if (mode_ == Mode::kMapped) {
        // Pages are touched, and count, only as the bytes arrive.
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            std::fprintf(stderr, "Out of memory\n");
            return false;
        }
        mapped_ = static_cast<unsigned char*>(p);
    }
    while (received_ < size) {
        unsigned char* dst;
        std::size_t room;
        if (!nextRoom(dst, room) || !receiveInto(dst, room))
            return false;
    }
    return true;
}

// Where the next bytes of the payload go, and how many may come now (taking budget first).
bool Connection::nextRoom(unsigned char*& dst, std::size_t& room)
{
    const UINT64_T left = frame_.bufsize - received_;
    switch (mode_) {
    case Mode::kDrain:
        dst = small_.data();
        room = static_cast<std::size_t>(std::min<UINT64_T>(left, small_.size()));
        return true;
    case Mode::kSmall:
        dst = small_.data() + received_;
        room = static_cast<std::size_t>(left);
        return true;
    case Mode::kChunks: {
        const std::size_t inChunk = received_ % QZ_PAYLOAD_CHUNK_BYTES;
        if (granted_ == received_) {
            const std::size_t piece = static_cast<std::size_t>(std::min<UINT64_T>(left, QZ_PAYLOAD_CHUNK_BYTES - inChunk));
            if (!waitForBudget(piece))
                return false;
        }
        if (inChunk == 0 && chunks_.size() * UINT64_T(QZ_PAYLOAD_CHUNK_BYTES) == received_) {
            char* chunk = server_->chunks.get();
            if (chunk == nullptr) {
                std::fprintf(stderr, "Out of memory\n");
                return false;
            }
            chunks_.push_back(chunk);
        }
        dst = reinterpret_cast<unsigned char*>(chunks_.back()) + inChunk;
        room = static_cast<std::size_t>(std::min<UINT64_T>(granted_ - received_, QZ_PAYLOAD_CHUNK_BYTES - inChunk));
        return true;
    }
    case Mode::kMapped:
        if (granted_ == received_ && !waitForBudget(static_cast<std::size_t>(std::min<UINT64_T>(left, QZ_PAYLOAD_CHUNK_BYTES))))
            return false;
        dst = mapped_ + received_;
        room = static_cast<std::size_t>(granted_ - received_);
        return true;
    case Mode::kNone:
        break;
    }
    return false;
}

// Takes n bytes of budget once bytes are there to fill them. While it waits, the request
// timeout runs only as long as the client sends nothing; a client that leaves ends the wait.
bool Connection::waitForBudget(std::size_t n)
{
    int queued = 0;
    for (; ioctl(socket_, FIONREAD, &queued) != 0 || queued == 0;) {
        pollfd p{socket_, POLLIN | POLLRDHUP, 0};
        const int ready = poll(&p, 1, kWaitSliceMs);
        if (stopping())
            return false;
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0)
            break;
        if (ready > 0) {
            // Gone, or closed with the last bytes still unread: those are useless without the rest.
            if (server_->verbosity > 0)
                std::printf("Remote side closed client connection\n");
            return false;
        }
        if (timedOut(lastByteMs_))
            return false;
    }
    while (!server_->payloads.take(budget_, n, kWaitSliceMs)) {
        if (stopping())
            return false;
        if (peerGone()) {
            if (server_->verbosity > 0)
                std::printf("Remote side closed client connection\n");
            return false;
        }
    }
    granted_ += n;
    lastByteMs_ = qz_now_ms();  // the client could not be expected to send while we waited
    return true;
}

bool Connection::receiveInto(unsigned char* dst, std::size_t room)
{
    const ssize_t n = recv(socket_, dst, room, 0);
    if (n > 0) {
        received_ += static_cast<UINT64_T>(n);
        lastByteMs_ = qz_now_ms();
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return !stopping() && !timedOut(lastByteMs_);
    if (server_->verbosity > 0)
        std::printf("Remote side closed client connection\n");
    return false;
}

void Connection::releasePayload()
{
    for (char* c : chunks_)
        server_->chunks.put(c);
    chunks_.clear();
    if (mapped_ != nullptr)
        munmap(mapped_, frame_.bufsize);
    mapped_ = nullptr;
    server_->payloads.close(budget_);
}

void Connection::swapPayloadToNative()
{
    const UINT32_T size = frame_.bufsize;
    if (mode_ == Mode::kSmall || mode_ == Mode::kMapped)
        qz_swap_buf_to_native(frame_.command, size, mode_ == Mode::kSmall ? small_.data() : mapped_);
    else if (mode_ == Mode::kChunks)
        qz_swap_put_data_pieces_to_native(size, chunks_.data(), QZ_PAYLOAD_CHUNK_BYTES);
}

// Lets the user handler or the store answer. frame gets the reply's frame header (native);
// source its payload.
bool Connection::answer(std::unique_ptr<ReplySource>& source, messagedef_t& frame)
{
    const UINT16_T command = frame_.command;
    const UINT32_T size = frame_.bufsize;
    unsigned char* payload = mode_ == Mode::kSmall ? small_.data() : mode_ == Mode::kMapped ? mapped_ : nullptr;
    frame = messagedef_t{PROTOCOL_VERSION, failureOf(command), 0};
    if (refuse_)
        return true;
    if (server_->callback == nullptr) {
        PayloadPieces pieces;
        BufferStore::RequestPayload from{payload, nullptr};
        if (mode_ == Mode::kChunks) {
            for (std::size_t i = 0; i < chunks_.size(); ++i)
                pieces.pieces.emplace_back(chunks_[i], std::min<UINT64_T>(QZ_PAYLOAD_CHUNK_BYTES,
                                                                          size - i * UINT64_T(QZ_PAYLOAD_CHUNK_BYTES)));
            from.pieces = &pieces;
        }
        // A waiting client is answered by whichever thread stores the block it waits for.
        qz_buffer_server_t::Waiter waiter{socket_, {0, 0}, foreign_};
        const bool waits = command == WAIT_DAT && size == sizeof(waitdef_t);
        if (waits) {
            std::memcpy(&waiter.threshold, payload, sizeof waiter.threshold);
            std::lock_guard<std::mutex> guard(server_->waitersLock);
            server_->waiters.push_back(&waiter);
        }
        BufferStore::Answer a = BufferStore::instance().answer(
            frame_, from, foreign_ ? BufferStore::ReplyForm::InWords : BufferStore::ReplyForm::Streamed,
            [this, &waiter] {
                if (stopping())
                    return true;
                {
                    std::lock_guard<std::mutex> guard(server_->waitersLock);
                    if (waiter.answered)
                        return true;
                }
                peerLeft_ = peerGone();
                return peerLeft_;
            });
        if (waits) {
            std::lock_guard<std::mutex> guard(server_->waitersLock);
            auto& list = server_->waiters;
            list.erase(std::find(list.begin(), list.end(), &waiter));
            answeredElsewhere_ = waiter.answered;
        }
        frame = a.frame;
        source = std::move(a.parts);
        return true;
    }
    message_t request{&frame_, payload};
    message_t* reply = nullptr;
    const int result = server_->callback(&request, &reply, server_->user_data);
    if (result != 0 || reply == nullptr || reply->def == nullptr || (reply->def->bufsize > 0 && reply->buf == nullptr)) {
        std::fprintf(stderr, "buffer_socket_func: an unexpected error occurred in user-defined request handler\n");
        if (reply != nullptr && reply->def == nullptr)
            std::free(reply);
        else
            freeMessage(reply);
        return false;
    }
    frame = *reply->def;
    if (foreign_)
        qz_swap_from_native(command, reply);  // the payload; the frame is converted on sending
    source = ownedReplySource(reply, frame.bufsize);
    return true;
}

bool Connection::handle()
{
    if (foreign_ && frame_.bufsize > 0)
        swapPayloadToNative();
    std::unique_ptr<ReplySource> source;
    messagedef_t frame;
    answeredElsewhere_ = false;
    const bool answered = answer(source, frame);
    releasePayload();
    if (!answered || peerLeft_ || stopping())
        return false;
    if (!answeredElsewhere_ && !sendReply(frame, source.get()))
        return false;
    entry_->idleSinceMs = qz_now_ms();
    entry_->idle = true;
    return true;
}

// Copies the next reply bytes to dst (at most cap), converted for a client of the other byte
// order; stops before a part that can be sent where it lies.
std::size_t Connection::fill(ReplySource* source, unsigned char* dst, std::size_t cap, bool& failed)
{
    std::size_t filled = 0;
    while (filled < cap) {
        if (partDone_ == part_.size) {
            if (source == nullptr || !source->next(part_, failed)) {
                part_ = ReplyPart{nullptr, 0, 1};
                partDone_ = 0;
                break;
            }
            partDone_ = 0;
            if (filled > 0 && !foreign_ && part_.size >= kDirectBytes)
                break;
        }
        const unsigned width = foreign_ ? part_.width : 1;
        std::size_t n = std::min(part_.size - partDone_, cap - filled);
        n -= n % width;
        if (n == 0)
            break;
        std::memcpy(dst + filled, part_.data + partDone_, n);
        qz_swap_words(n / width, width, dst + filled);
        partDone_ += n;
        filled += n;
    }
    return filled;
}

// The frame goes out with the first bytes of the payload in one write (a reply up to a piece
// long in a single write), the rest piece by piece without waiting in between.
bool Connection::sendReply(messagedef_t frame, ReplySource* source)
{
    const UINT32_T size = frame.bufsize;
    if (foreign_)
        qz_swap_record(QzRecord::Frame, &frame);
    part_ = ReplyPart{nullptr, 0, 1};
    partDone_ = 0;
    bool failed = false;
    if (piece_.size() < kPieceBytes)
        piece_.resize(kPieceBytes);
    std::memcpy(piece_.data(), &frame, sizeof frame);
    std::size_t n = sizeof frame + (size > 0 ? fill(source, piece_.data() + sizeof frame, kPieceBytes - sizeof frame, failed) : 0);
    UINT64_T sent = 0;
    for (;;) {
        if (n > 0) {
            ++server_->replySegments;  // counted before it goes out, so a client that has it sees it
            if (!sendAll(piece_.data(), n))
                return false;
            sent += n;
        }
        if (partDone_ == part_.size) {
            if (source == nullptr || !source->next(part_, failed))
                break;
            partDone_ = 0;
        }
        if (!foreign_ && partDone_ == 0 && part_.size >= kDirectBytes) {
            // A large native part goes out from where it lies.
            ++server_->replySegments;
            if (!sendAll(part_.data, part_.size))
                return false;
            sent += part_.size;
            partDone_ = part_.size;
            n = 0;
            continue;
        }
        n = fill(source, piece_.data(), piece_.size(), failed);
        if (n == 0)
            break;
    }
    if (failed || sent != sizeof frame + UINT64_T(size)) {
        std::fprintf(stderr, "buffer_socket_func: a reply could not be completed - closing client connection.\n");
        return false;
    }
    return true;
}

bool Connection::sendAll(const unsigned char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t sent = send(socket_, p, n, MSG_NOSIGNAL);
        if (sent > 0) {
            p += sent;
            n -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (stopping())
                return false;
            continue;
        }
        std::fprintf(stderr, "Cannot write to socket -- closing client connection.\n");
        return false;
    }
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
        Connection connection(server, arg.clientSocket, arg.entry);
        connection.run();
    }
    {
        // Under the lock: the accept thread shuts down only sockets still open.
        std::lock_guard<std::mutex> guard(server->lock);
        close(arg.clientSocket);
        arg.entry->socket = -1;
        --server->numClients;
    }
    arg.entry->finished.store(true);
}
