// FIFF tag directory and block tree: opening a file, locating its tags through the
// directory tag or by following the `next` chain, the tree of blocks built from the
// directory, and the searches over it. Decoding a tag is in FIL_FiffTag.cpp.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"

#include <cstdio>
#include <vector>

using namespace FIL_FiffConstants;

// Opens a FIFF file, gets its list of tags into m_dir, turns that flat list into a tree of nested
// blocks and searches the tree by block or tag kind. fiff_open has to succeed before
// make_dir_tree, because tree nodes hold indexes into m_dir and readEntry goes back to the file
// through them. Nodes, links and ids are handed out as raw pointers into pools that keep growing,
// so the pools must not move their elements when appended to. Building and searching share
// m_counter and m_dontsetnodebecauseitsempty, so neither can run twice at once on one reader.
// delall ends the life of every such pointer.
Tree* FIL_Fiff_c::newNode()
{
    m_treenodes.emplace_back();
    return &m_treenodes.back();
}

tree_chain* FIL_Fiff_c::newTreeLink()
{
    m_treelinks.emplace_back();
    return &m_treelinks.back();
}

dir_chain* FIL_Fiff_c::newDirLink()
{
    m_dirlinks.emplace_back();
    return &m_dirlinks.back();
}

// Prefers the directory named by the pointer tag and otherwise walks the tag headers one by one.
// Failure is reported through m_EXIT_now, since nothing is returned. Deviations in the leading id
// tag are only printed and do not stop the opening.
void FIL_Fiff_c::fiff_open()
{
    // 1. Open.
    std::printf("Open FIF-File: %s\n", m_name ? m_name : "");
    f = m_name ? std::fopen(m_name, "rb") : nullptr;
    if (!f) {
        std::printf("file not found! \n");
        m_EXIT_now = true;
        return;
    }
    std::printf("file exists! \n");
    std::fseek(f, 0, SEEK_END);
    m_filesize = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // A tag header alone takes 16 bytes, and the bounds below subtract 16 from the file size.
    if (m_filesize < 16) {
        fail("file is too short for a FIFF file \n");
        m_EXIT_now = true;
        return;
    }

    // 2. The file id.
    Tag first = read_tag_info();
    if (first.kind != FIFF_FILE_ID) std::printf("file does not start with a file id tag");
    if (first.type != FIFFT_ID_STRUCT) std::printf("file does not start with a file id tag");
    if (first.size != 20) std::printf("file does not start with a file id tag");

    // 3. The directory pointer.
    seekTo(first.pos + 16 + (first.size > 0 ? first.size : 0));
    // A positive next pointer overrides the position computed from the size of the first tag.
    if (first.next > 0) seekTo(first.next);
    Tag pointer = read_tag();
    if (pointer.kind != FIFF_DIR_POINTER) {
        std::printf("file does have a directory pointer");
        std::printf("file does have a directory pointer \n");
    }
    std::printf("Creating tag directory for %s... \n", m_name);

    // A pointer tag that is missing, unreadable, not an integer or not positive leads to the chain
    // walk instead of an error.
    if (m_lastTagOk && pointer.kind == FIFF_DIR_POINTER && pointer.type == FIFFT_INT && pointer.datavalue > 0) {
        // 4. A directory tag.
        const long at = static_cast<long>(pointer.datavalue);
        // A whole header must fit at the target: in a file of 1000 bytes the last acceptable
        // offset is 984.
        if (at > m_filesize - 16) {
            fail("directory pointer %ld lies outside the file \n", at);
        } else {
            Tag dir = read_tag_relativ2begin(at);
            if (m_lastTagOk && dir.type != FIFFT_DIR_ENTRY_STRUCT)
                fail("directory pointer %ld does not lead to a directory \n", at);
        }
    } else {
        // 5./6. Follow the chain of headers until one carries a negative next. Each step
        // must move forward inside the file, so the walk ends; its length is capped.
        m_dir.clear();
        long pos = 0;
        bool ended = false;
        while (!ended) {
            // Reached when the last tag ends exactly at the end of the file. It has to come before
            // the next test, which would treat this position as a cut header.
            if (pos == m_filesize) break;  // a file without a closing tag: all tags usable
            if (pos > m_filesize - 16) {
                fail("file ends inside a tag header at %ld \n", pos);
                break;
            }
            if (static_cast<long>(m_dir.size()) >= kMaxTags) {
                fail("more than %ld tags \n", kMaxTags);
                break;
            }
            seekTo(pos);
            Tag t = read_tag_info();
            // The stored position is that of the header, not of the data; readEntry seeks to it
            // and reportOpenBlocks adds 16 to reach the data.
            t.pos = pos;
            // Compares against the room left, which avoids adding an untrusted size to the
            // position. A tag at 100 in a file of 1000 bytes may carry at most 884 bytes.
            if (t.size < 0 || t.size > m_filesize - pos - 16) {
                fail("tag %d at %ld runs past the end of the file \n", t.kind, pos);
                break;
            }
            m_dir.push_back(t);
            if (t.next < 0) {
                ended = true;
            } else if (t.next == 0) {
                // A next of zero means the following header comes directly after the data: a tag
                // at 100 with 20 bytes leads to 136.
                pos = pos + 16 + t.size;
            } else {
                // Requiring at least one header of progress rules out loops. A target equal to the
                // file size is accepted and ends the walk at the top of the loop.
                if (t.next < pos + 16 || t.next > m_filesize) {
                    fail("next pointer %d of the tag at %ld does not move forward in the file \n", t.next, pos);
                    break;
                }
                pos = t.next;
            }
        }
        // The closing tag (negative next) is stored but outside the usable range.
        m_numberoftags = static_cast<long>(m_dir.size()) - (ended ? 1 : 0);
    }
    if (m_failed) m_EXIT_now = true;
    else reportOpenBlocks();
    // 7.
    seekTo(0);
}

namespace {

const char* blockName(int kind)
{
    switch (kind) {
    case FIFFB_MEAS: return "FIFFB_MEAS";
    case FIFFB_MEAS_INFO: return "FIFFB_MEAS_INFO";
    case FIFFB_PROCESSED_DATA: return "FIFFB_PROCESSED_DATA";
    case FIFFB_EVOKED: return "FIFFB_EVOKED";
    case FIFFB_ASPECT: return "FIFFB_ASPECT";
    case FIFFB_ISOTRAK: return "FIFFB_ISOTRAK";
    case FIFFB_HPI_RESULT: return "FIFFB_HPI_RESULT";
    case FIFFB_PROJ: return "FIFFB_PROJ";
    case FIFFB_PROJ_ITEM: return "FIFFB_PROJ_ITEM";
    case FIFFB_MNE_BAD_CHANNELS: return "FIFFB_MNE_BAD_CHANNELS";
    default: return nullptr;
    }
}

}  // namespace

// Replays starts and ends on a stack; what remains at the end is printed from the outermost block
// inwards. Ends are matched by nesting alone, and an end without a start is ignored.
void FIL_Fiff_c::reportOpenBlocks()
{
    // Only block kinds that lie inside the file are read, so this never fails the reader;
    // a broken block start is reported by the reading that needs it.
    std::vector<int> open;
    for (long k = 0; k < m_numberoftags && k < static_cast<long>(m_dir.size()); ++k) {
        const Tag& entry = m_dir[k];
        if (entry.kind == FIFF_BLOCK_END) {
            if (!open.empty()) open.pop_back();
        } else if (entry.kind == FIFF_BLOCK_START) {
            int kind = -1;
            // 20 bytes are the 16 of the header plus the 4 of the block kind.
            if (entry.size >= 4 && entry.pos >= 0 && entry.pos <= m_filesize - 20) {
                seekTo(static_cast<long>(entry.pos) + 16);
                kind = readint();
            }
            // Pushed even when the kind could not be read (-1), so that the block's end does not
            // pop its parent.
            open.push_back(kind);
        }
    }
    for (const int kind : open) {
        const char* name = blockName(kind);
        std::printf("the file ends while block %d%s%s%s is still open: it may be truncated \n", kind,
                    name ? " (" : "", name ? name : "", name ? ")" : "");
    }
}

// A start of -1 asks for the whole directory. The success flag of buildTree is dropped here, and a
// failed build still returns its partly filled root, so a non-null result does not prove success.
Tree* FIL_Fiff_c::make_dir_tree(Tag* dir, long ntags, long start, int level)
{
    Tree* node = nullptr;
    buildTree(dir, ntags, start, level, node);
    return node;
}

// Recursive descent with m_counter as the cursor shared by all levels. With tags 0 id, 1 start, 2
// entry, 3 end, 4 entry, the top level takes 0 and calls itself for 1; the child takes 2 and
// returns at 3 with m_counter at 3, so the parent resumes at 4. If the directory runs out inside a
// block, m_counter becomes ntags and every enclosing loop ends too, which closes open blocks
// implicitly.
bool FIL_Fiff_c::buildTree(Tag* dir, long ntags, long start, int level, Tree*& node)
{
    // 1. The node and its first entry link.
    node = newNode();
    node->dir = newDirLink();
    long own;
    if (start == -1) {
        m_counter = 0;
        own = 0;
    } else {
        own = start;
    }
    if (level > kMaxDepth) return fail("blocks nested deeper than %d levels \n", kMaxDepth);
    // 2. Block kind.
    node->block = 0;
    if (start != -1 && own < ntags && dir[own].kind == FIFF_BLOCK_START) {
        Tag t;
        if (!readEntry(own, t)) return false;
        node->block = intOf(t);
        if (m_failed) return false;
    }
    node->nent = node->nchild = 0;
    // Only a placeholder until the first entry replaces it. In a block without entries it stays,
    // but nent is 0 and find_tag never looks at it.
    node->dir->dir_index = m_counter;
    dir_chain* lastEntry = node->dir;
    tree_chain* lastChild = nullptr;

    // 3. Entries, child blocks and the closing block end.
    for (long k = m_counter; k < ntags; k = m_counter + 1) {
        // Must be set before the recursive call, because the child starts its own loop at
        // m_counter.
        m_counter = k;
        const int kind = dir[k].kind;
        if (kind == FIFF_BLOCK_START) {
            // The child's loop begins at its own block start, which would otherwise recurse
            // without end.
            if (k == own && start != -1) continue;
            Tree* child = nullptr;
            if (!buildTree(dir, ntags, k, level + 1, child)) return false;
            // A search without a match raises this flag. If it is still set here, the child is
            // left out of the tree although its tags have been consumed.
            if (m_dontsetnodebecauseitsempty) {
                m_dontsetnodebecauseitsempty = false;
                continue;
            }
            ++node->nchild;
            tree_chain* link = newTreeLink();
            link->notempty = true;
            link->chain_end = true;
            link->ast = child;
            if (lastChild) {
                lastChild->chain_end = false;
                lastChild->dir_next = link;
            } else {
                node->children = link;
            }
            lastChild = link;
        } else if (kind == FIFF_BLOCK_END) {
            // A block end at the top level closes nothing and is passed over.
            if (start != -1) return true;
        } else {
            ++node->nent;
            if (node->nent == 1) {
                // The first entry reuses the link made with the node; later ones get a link of
                // their own.
                node->dir->dir_index = k;
            } else {
                dir_chain* link = newDirLink();
                link->dir_index = k;
                lastEntry->chain_end = false;
                lastEntry->dir_next = link;
                lastEntry = link;
            }
            if (node->block == 0 && start == -1 && kind == FIFF_FILE_ID) {
                Tag t;
                if (!readEntry(k, t)) return false;
                // readEntry has just filled m_tagdata, which the next read overwrites, hence the
                // copy. With several file ids at the top level, the last one stays in node->id.
                m_ids.push_back(m_tagdata);
                node->id = &m_ids.back();
                node->id->machid = nullptr;  // the id's buffer belongs to the next tag read
            }
        }
    }
    // 4. Directory exhausted.
    if (ntags > 0) m_counter = ntags;
    return true;
}

// Reads the tag with its data and moves the file position. The index is checked against m_dir
// itself, so a stale or foreign index fails instead of reading out of range.
bool FIL_Fiff_c::readEntry(long index, Tag& t)
{
    if (index < 0 || index >= static_cast<long>(m_dir.size()))
        return fail("Error: tag not found \n");
    seekTo(m_dir[index].pos);
    t = read_tag();
    return m_lastTagOk;
}

// Needs no file access, so loops can filter by kind before paying for readEntry. The -1 for a bad
// index matches none of the listed tag kinds.
int FIL_Fiff_c::kindAt(long index) const
{
    return index >= 0 && index < static_cast<long>(m_dir.size()) ? m_dir[index].kind : -1;
}

// Looks only at the node's direct entries, not into child blocks, and stops at the first match. A
// default Tag comes back when there is none; m_found_a_tag tells the cases apart, but it is only
// ever raised here, so the caller must clear it beforehand.
Tag FIL_Fiff_c::find_tag(Tree* node, long kind)
{
    Tag t;
    if (!node) return t;
    dir_chain* link = node->dir;
    for (long i = 0; i < node->nent && link; ++i) {
        const long index = link->dir_index;
        if (index >= 0 && index < static_cast<long>(m_dir.size()) && m_dir[index].kind == kind) {
            if (readEntry(index, t)) m_found_a_tag = true;
            return t;
        }
        if (link->chain_end) break;
        link = link->dir_next;
    }
    return t;
}

// Collects matches in depth-first order, a block before those nested in it. A miss is signalled by
// a null result together with m_dontsetnodebecauseitsempty.
tree_chain* FIL_Fiff_c::dir_tree_find2(Tree* node, int kind)
{
    tree_chain* result = nullptr;
    if (!node) {
        m_dontsetnodebecauseitsempty = true;
        return nullptr;
    }
    // 1. The node itself, before the matches inside it.
    if (node->block == kind) {
        // A new link is needed because addsubchain rewrites links; reusing those of the tree would
        // break its child chains.
        result = newTreeLink();
        result->chain_end = true;
        result->notempty = true;
        result->ast = node;
        somethingfound = true;
        m_dontsetnodebecauseitsempty = false;
    }
    // 2. The children in order.
    tree_chain* child = node->children;
    for (long c = 0; c < node->nchild && child; ++c) {
        tree_chain* sub = dir_tree_find2(child->ast, kind);
        if (m_dontsetnodebecauseitsempty) {
            // A miss in one child must not count as a miss of the whole node; the flag is raised
            // again below only if nothing matched at all.
            m_dontsetnodebecauseitsempty = false;
        } else if (sub) {
            if (!result) result = sub;
            else addsubchain(result, sub);
        }
        if (child->chain_end) break;
        child = child->dir_next;
    }
    // 3.
    if (!result) m_dontsetnodebecauseitsempty = true;
    return result;
}

// Resets both search flags first, since dir_tree_find2 never clears somethingfound, and lowers the
// empty flag afterwards so that it cannot affect a later buildTree or addsubtree.
Tree* FIL_Fiff_c::firstBlock(Tree* node, int kind)
{
    somethingfound = false;
    m_dontsetnodebecauseitsempty = false;
    tree_chain* list = dir_tree_find2(node, kind);
    m_dontsetnodebecauseitsempty = false;
    if (!somethingfound || !list) return nullptr;
    return list->ast;
}

Tree* FIL_Fiff_c::dir_tree_find(Tree* node, int kind)
{
    // The older search: the first matching node, whose own children carry the rest.
    return firstBlock(node, kind);
}

// Counts the steps to the closing link, not the links: a chain of three gives 2, while a single
// link and null both give 0.
long FIL_Fiff_c::chain_length(tree_chain* chain)
{
    long n = 0;
    for (tree_chain* l = chain; l && !l->chain_end; l = l->dir_next) ++n;
    return n;
}

// Hooks b on without copying, so both chains share links afterwards. A null a takes nothing and
// still gives true; dir_tree_find2 therefore assigns its first match directly.
bool FIL_Fiff_c::addsubchain(tree_chain* a, tree_chain* b)
{
    if (!a) return true;
    tree_chain* last = a;
    while (!last->chain_end && last->dir_next) last = last->dir_next;
    if (b && b->notempty) {
        last->chain_end = false;
        last->dir_next = b;
    }
    return true;
}

bool FIL_Fiff_c::addsubtree(Tree* node, Tree* sub)
{
    // A pending empty result means there is nothing to attach; the flag is used up here.
    if (m_dontsetnodebecauseitsempty) {
        m_dontsetnodebecauseitsempty = false;
        return node != nullptr;
    }
    if (!node) return false;
    tree_chain* link = newTreeLink();
    link->notempty = true;
    link->chain_end = true;
    link->ast = sub;
    if (!node->children) {
        node->children = link;
    } else {
        tree_chain* last = node->children;
        while (!last->chain_end && last->dir_next) last = last->dir_next;
        last->chain_end = false;
        last->dir_next = link;
    }
    // dir_tree_find2 visits at most nchild children, so an uncounted link would never be searched.
    ++node->nchild;
    return true;
}

// Leaves nent unchanged, and find_tag follows no more than nent links, so the count must already
// include the new entry. With a count of 0 or 1 the index goes into the first link, replacing what
// was there.
Tree* FIL_Fiff_c::addtreedirnode(Tree* node, long index)
{
    if (!node) return node;
    if (!node->dir) node->dir = newDirLink();
    if (node->nent <= 1) {
        node->dir->dir_index = index;
        return node;
    }
    dir_chain* last = node->dir;
    while (!last->chain_end && last->dir_next) last = last->dir_next;
    dir_chain* link = newDirLink();
    link->dir_index = index;
    last->chain_end = false;
    last->dir_next = link;
    return node;
}

void FIL_Fiff_c::deletetree(Tree* node)
{
    // Nodes and links live in the reader's pools and go with the reader; a released
    // tree is only unhooked.
    if (node == m_baum) m_baum = nullptr;
}

// The root pointers are cleared along with the pools they point into. The open file is not
// touched.
void FIL_Fiff_c::delall()
{
    m_baum = m_meas = m_measinfo = m_isotrak = m_badchannels = m_processed_data = nullptr;
    m_evokeddata_chain = nullptr;
    m_treelinks.clear();
    m_dirlinks.clear();
    m_treenodes.clear();
    m_ids.clear();
    m_dir.clear();
    m_numberoftags = 0;
}
