// Counting of the header chunks and events that unfinished streamed replies refer to.
#include "sharedblocks.h"

#include <algorithm>

// Keeps one table from block address to size and hold count, plus a running byte total, both under
// lock_. hold() counts a reply's blocks and records their addresses in the Hold, which gives them
// back when released, overwritten or destroyed. A move passes that duty on and leaves the source
// without an owner, so nothing is given back twice.
SharedReplyBlocks::Hold& SharedReplyBlocks::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        owner_ = other.owner_;
        blocks_ = std::move(other.blocks_);
        other.owner_ = nullptr;
        other.blocks_.clear();
    }
    return *this;
}

void SharedReplyBlocks::Hold::release()
{
    if (owner_ != nullptr)
        owner_->release(blocks_);
    owner_ = nullptr;
    blocks_.clear();
}

bool SharedReplyBlocks::hold(const std::vector<Block>& blocks, Hold& hold)
{
    std::lock_guard<std::mutex> guard(lock_);
    // A reply may name the same block more than once; what is new is counted once.
    UINT64_T added = 0;
    std::vector<const void*> fresh;
    for (const Block& b : blocks) {
        if (counted_.count(b.first) == 0 && std::find(fresh.begin(), fresh.end(), b.first) == fresh.end()) {
            fresh.push_back(b.first);
            added += b.second;
        }
    }
    // With 90 bytes counted and a limit of 100, 10 new bytes pass and 11 are refused; a reply that
    // adds none passes even at a lowered limit.
    if (added > 0 && bytes_ + added > limit.load())
        return false;
    // Reserving first means push_back cannot throw, so blocks_ lists exactly what was counted when
    // the catch undoes it.
    hold.blocks_.reserve(blocks.size());
    try {
        for (const Block& b : blocks) {
            auto& entry = counted_[b.first];
            if (entry.second++ == 0) {
                entry.first = b.second;
                bytes_ += b.second;
            }
            hold.blocks_.push_back(b.first);
        }
    } catch (...) {
        releaseLocked(hold.blocks_);
        hold.blocks_.clear();
        throw;
    }
    hold.owner_ = this;
    return true;
}

void SharedReplyBlocks::release(const std::vector<const void*>& blocks)
{
    std::lock_guard<std::mutex> guard(lock_);
    releaseLocked(blocks);
}

void SharedReplyBlocks::releaseLocked(const std::vector<const void*>& blocks)
{
    for (const void* b : blocks) {
        auto it = counted_.find(b);
        if (it == counted_.end())
            continue;
        // A block named twice in one reply was counted twice and is listed twice, so both go back
        // here.
        if (--it->second.second == 0) {
            bytes_ -= it->second.first;
            counted_.erase(it);
        }
    }
}

UINT64_T SharedReplyBlocks::bytes()
{
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_;
}
