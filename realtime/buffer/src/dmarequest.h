// dmarequest: one protocol request against the process-wide store, answered whole, as the
// in-process buffer (clientrequest with server 0) uses it. The store is in bufferstore.h.
#ifndef QZ_BUFFER_DMAREQUEST_H
#define QZ_BUFFER_DMAREQUEST_H

#include "bufferstore.h"

/// Executes one request against the process-wide store; see BufferStore::request.
int dmarequest(const message_t* request, message_t** response);

#endif
