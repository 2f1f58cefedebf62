// The realtime buffer library in one include: protocol records, byte-order conversion,
// the in-process store, the socket server and the client side.
#ifndef QZ_BUFFER_H
#define QZ_BUFFER_H

#include "message.h"
#include "swapbytes.h"
#include "bufferstore.h"
#include "dmarequest.h"
#include "socketserver.h"
#include "clientrequest.h"

#endif
