// A reply payload as a sequence of parts, produced as the client takes them. Each part says
// the width of its words, so that a client of the other byte order can get them reversed on
// the way. The sources themselves are in replystream.h.
#ifndef QZ_BUFFER_REPLYSOURCE_H
#define QZ_BUFFER_REPLYSOURCE_H

#include <cstddef>

struct ReplyPart {
    const unsigned char* data;
    std::size_t size;
    unsigned width;  ///< of the words that a client of the other byte order gets reversed (1: none)
};

class ReplySource {
public:
    virtual ~ReplySource() = default;
    /// The next part; false at the end, or with failed set when the reply cannot go on.
    virtual bool next(ReplyPart& part, bool& failed) = 0;
};

#endif
