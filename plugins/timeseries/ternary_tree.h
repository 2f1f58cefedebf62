// A ternary search tree over integer keys of fixed length K, the store of occupied
// boxes of the box-counting and mutual-information estimators. Nodes are carved from
// blocks that double in size (512, 1024, ...), at most 128 of them, and are freed only
// all together; a traversal visits the nodes in allocation order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

template <class Key> class ternary_search_tree {
public:
    struct Node {
        Key value;
        int32_t level;  // key position 0..K-1
        int64_t count;  // keys inserted whose first level+1 components lead here
        Node* lo;
        Node* eq;       // next position; on level 1 of a pair tree: the level-0 value
        Node* hi;
    };

    static constexpr int maxBlocks = 128;

    explicit ternary_search_tree(int keyLength) : keyLength_(keyLength) {}
    ternary_search_tree(const ternary_search_tree&) = delete;
    ternary_search_tree& operator=(const ternary_search_tree&) = delete;

    /// 0, or -1 when a 129th block would be needed (the key is then partly inserted).
    int insert(const Key* key) {
        Node** link = &root_;
        for (int i = 0; i < keyLength_;) {
            Node* node = *link;
            if (!node) return appendChain(link, key, i);
            if (key[i] == node->value) {
                ++node->count;
                if (++i == keyLength_) break;
                link = &node->eq;
            } else {
                link = key[i] > node->value ? &node->hi : &node->lo;
            }
        }
        return 0;
    }

    /// Hands level and count of every node, in allocation order, to visit(node).
    template <class Visit> void traverse(Visit visit) const {
        for (size_t b = 0; b < blocks_.size(); ++b) {
            const size_t used = b + 1 == blocks_.size() ? blockSize(b) - freeLeft_ : blockSize(b);
            for (size_t k = 0; k < used; ++k) visit(blocks_[b][k]);
        }
    }

protected:
    virtual void linked(Node*, const Key*, int) {}

private:
    static size_t blockSize(size_t b) { return size_t(512) << b; }

    int appendChain(Node** link, const Key* key, int from) {
        for (int i = from; i < keyLength_; ++i) {
            Node* node = take();
            if (!node) return -1;
            *node = Node{key[i], i, 1, nullptr, nullptr, nullptr};
            *link = node;
            linked(node, key, i);
            link = &node->eq;
        }
        return 0;
    }

    Node* take() {
        if (freeLeft_ == 0) {
            if (static_cast<int>(blocks_.size()) == maxBlocks) return nullptr;
            blocks_.emplace_back(new Node[blockSize(blocks_.size())]);
            freeLeft_ = blockSize(blocks_.size() - 1);
        }
        Node* node = &blocks_.back()[blockSize(blocks_.size() - 1) - freeLeft_];
        --freeLeft_;
        return node;
    }

    int keyLength_;
    Node* root_ = nullptr;
    std::vector<std::unique_ptr<Node[]>> blocks_;
    size_t freeLeft_ = 0;
};

/// Pair keys: a node on level 1 has no children, so its eq link holds the value of its
/// level-0 ancestor and a traversal can hand out the pair with its count.
class mt_ternary_tree : public ternary_search_tree<int> {
public:
    mt_ternary_tree() : ternary_search_tree<int>(2) {}
    int insert2(int first, int second) {
        const int key[2] = {first, second};
        return insert(key);
    }
    /// visit(first, second, count) for every level-1 node.
    template <class Visit> void traverse2(Visit visit) const {
        traverse([&](const Node& n) {
            if (n.level == 1) visit(static_cast<int>(reinterpret_cast<intptr_t>(n.eq)), n.value, n.count);
        });
    }

protected:
    void linked(Node* node, const int* key, int level) override {
        if (level == 1) node->eq = reinterpret_cast<Node*>(static_cast<intptr_t>(key[0]));
    }
};
