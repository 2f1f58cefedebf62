// The header chunks and events that unfinished streamed replies still send from. They never
// change once stored, so every reply of the same header or event shares its bytes; one that
// the store has replaced lives on until its last reply is done. Each distinct block is counted
// once, and a reply that would take the count past the limit is refused, so that clients that
// leave replies of ever new headers or events unread cannot pile them up.
#ifndef QZ_BUFFER_SHAREDBLOCKS_H
#define QZ_BUFFER_SHAREDBLOCKS_H

#include "message.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

/// Bytes of the distinct header chunks and events that unfinished streamed replies refer to
/// (the store's own header and events stay within 16 MiB together, so only replaced ones can
/// come near this).
#define QZ_MAX_SHARED_REPLY_BYTES 0x20000000u

class SharedReplyBlocks {
public:
    /// The blocks counted for one reply; gives them back when destroyed. It must go before the
    /// references that keep its blocks alive.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept { *this = std::move(other); }
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }
        void release();

    private:
        friend class SharedReplyBlocks;
        SharedReplyBlocks* owner_ = nullptr;
        std::vector<const void*> blocks_;
    };

    /// A block: where it lies (it stays there while any hold counts it) and its bytes.
    using Block = std::pair<const void*, std::size_t>;

    /// Counts the blocks of one reply into hold (which held nothing). False, with nothing
    /// counted, when the bytes of all counted blocks would pass the limit; may throw
    /// std::bad_alloc, also with nothing counted.
    bool hold(const std::vector<Block>& blocks, Hold& hold);
    /// Bytes of all counted blocks.
    UINT64_T bytes();

    std::atomic<UINT64_T> limit{QZ_MAX_SHARED_REPLY_BYTES};

private:
    void release(const std::vector<const void*>& blocks);
    void releaseLocked(const std::vector<const void*>& blocks);

    std::mutex lock_;
    std::unordered_map<const void*, std::pair<std::size_t, unsigned>> counted_;  // bytes, holds
    UINT64_T bytes_ = 0;
};

#endif
