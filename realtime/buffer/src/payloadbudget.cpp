// The payload budget of a socket server and its pool of payload chunks.
#include "payloadbudget.h"

#include <algorithm>
#include <chrono>
#include <sys/mman.h>

void PayloadBudget::open(Claim& claim, UINT64_T size)
{
    std::lock_guard<std::mutex> guard(lock_);
    claim.held = 0;
    claim.need = size;
    claim.open = true;
    claims_.push_back(&claim);
}

// Whether granting n bytes to claim leaves a state in which the open payloads can all be
// received: repeatedly finish one whose need fits in what is free (the smallest need first
// is always a right choice), which frees what it held.
bool PayloadBudget::safeWith(const Claim& claim, UINT64_T n) const
{
    const UINT64_T total = limit.load();
    if (inUse_ + n > total)
        return false;
    UINT64_T free = total - inUse_ - n;
    std::vector<std::pair<UINT64_T, UINT64_T>> needs;  // need, held
    needs.reserve(claims_.size());
    for (const Claim* c : claims_) {
        if (c == &claim)
            needs.emplace_back(c->need - n, c->held + n);
        else
            needs.emplace_back(c->need, c->held);
    }
    std::sort(needs.begin(), needs.end());
    for (const auto& c : needs) {
        if (c.first > free)
            return false;
        free += c.second;
    }
    return true;
}

bool PayloadBudget::take(Claim& claim, UINT64_T n, int wait_ms)
{
    std::unique_lock<std::mutex> guard(lock_);
    n = std::min(n, claim.need);
    if (!released_.wait_for(guard, std::chrono::milliseconds(wait_ms), [&] { return safeWith(claim, n); }))
        return false;
    claim.held += n;
    claim.need -= n;
    inUse_ += n;
    return true;
}

void PayloadBudget::close(Claim& claim)
{
    if (!claim.open)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        claims_.remove(&claim);
        inUse_ -= claim.held;
        claim = Claim{};
    }
    released_.notify_all();
}

UINT64_T PayloadBudget::inUse()
{
    std::lock_guard<std::mutex> guard(lock_);
    return inUse_;
}

ChunkPool::~ChunkPool()
{
    for (char* c : free_)
        munmap(c, QZ_PAYLOAD_CHUNK_BYTES);
}

char* ChunkPool::get()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!free_.empty()) {
            char* c = free_.back();
            free_.pop_back();
            return c;
        }
    }
    // Mapped directly, so that a chunk given back beyond what the pool keeps is returned to
    // the system at once.
    void* p = mmap(nullptr, QZ_PAYLOAD_CHUNK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

void ChunkPool::put(char* chunk)
{
    if (chunk == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (free_.size() * QZ_PAYLOAD_CHUNK_BYTES < QZ_PAYLOAD_POOL_KEEP_BYTES) {
            free_.push_back(chunk);
            return;
        }
    }
    munmap(chunk, QZ_PAYLOAD_CHUNK_BYTES);
}
