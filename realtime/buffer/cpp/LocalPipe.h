// A connected pair of local stream sockets between two threads: end 1 is written, end 0 read.
#ifndef SENDREL_LOCALPIPE_H
#define SENDREL_LOCALPIPE_H

#include <sys/types.h>

class LocalPipe {
public:
    LocalPipe();
    LocalPipe(const LocalPipe&) = delete;
    LocalPipe& operator=(const LocalPipe&) = delete;
    ~LocalPipe();

    bool isOpen() const { return sockets[0] >= 0; }
    ssize_t write(size_t n, const void* data);
    ssize_t read(size_t n, void* data);

private:
    int sockets[2] = {-1, -1};
};

#endif
