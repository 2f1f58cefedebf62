// A growable heap byte block that keeps its allocation from use to use.
#ifndef SENDREL_SIMPLESTORAGE_H
#define SENDREL_SIMPLESTORAGE_H

#include <cstdlib>

class SimpleStorage {
public:
    SimpleStorage() = default;
    SimpleStorage(const SimpleStorage&) = delete;
    SimpleStorage& operator=(const SimpleStorage&) = delete;
    ~SimpleStorage() { clear(); }

    /// Makes n bytes usable, reallocating to exactly n when the block is smaller; false and
    /// the old block kept when the allocation fails.
    bool resize(size_t n)
    {
        if (n > m_capacity) {
            void* grown = std::realloc(m_data, n);
            if (!grown) return false;
            m_data = grown;
            m_capacity = n;
        }
        m_size = n;
        return true;
    }

    void clear()
    {
        std::free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

    void* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    size_t m_size = 0;
    size_t m_capacity = 0;
    void* m_data = nullptr;
};

#endif
