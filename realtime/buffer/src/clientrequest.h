// Client side of the buffer: one request and its reply, to the in-process store (server 0)
// or over a connected socket; opening and closing connections; exact-length socket transfers;
// print helpers for the protocol records. Clients never convert byte order.
#ifndef QZ_BUFFER_CLIENTREQUEST_H
#define QZ_BUFFER_CLIENTREQUEST_H

#include "message.h"

#include <cstddef>

/// Sends request to server (0 = in-process store, > 0 = connected socket) and stores the
/// malloc'ed reply in *response, which the caller frees. 0 when a reply frame came back
/// (OK or ERR: read its command); -1 for a negative server, -2 when the store produced no
/// reply, -3 when the exchange over the socket failed. The request stays the caller's.
int clientrequest(int server, const message_t* request, message_t** response);

/// One exchange over a connected socket: 0 with a complete reply, -1 with *response null.
/// A reply whose code is not an answer to the request, or whose size cannot belong to it
/// (a failure with a payload, a WAIT_OK that is not 8 bytes, more than a ring's worth of
/// samples, ...), is refused before its payload is allocated; so is one followed by more
/// bytes before the next request. Past 64 MiB the payload's memory grows with the bytes that
/// arrive, so a reply that announces more than it brings holds at most twice what it brought.
int tcprequest(int socket, const message_t* request, message_t** response);

/// Receives until n bytes arrived, the peer closed or an error occurred; returns the count.
int bufread(int socket, void* buffer, int n);
/// Receives at least atLeast and at most atMost bytes (fewer when the peer closed or an error
/// occurred); returns the count.
int bufread_some(int socket, void* buffer, int atLeast, int atMost);
/// Sends until n bytes are out, nothing could be sent or an error occurred; returns the count.
/// Never raises SIGPIPE.
int bufwrite(int socket, const void* buffer, int n);

/// TCP connection to hostname:port (TCP_NODELAY set). 0 for port 0 (use the in-process
/// store), -1 when the host cannot be resolved or no socket can be made, -2 when 10 connect
/// attempts 5 ms apart failed (each attempt with a new socket).
int open_connection(const char* hostname, int port);
/// Connection to a local socket path; -1 when no socket can be made or the path does not fit
/// the address, -2 when 10 connect attempts failed.
int open_unix_connection(const char* path);
/// Closes a socket above 0; 0 for 0 or a negative handle.
int close_connection(int socket);

/// Print helpers, each writing to standard error.
void print_request(const messagedef_t* request);
void print_response(const messagedef_t* response);
void print_headerdef(const headerdef_t* headerdef);
void print_datadef(const datadef_t* datadef);
void print_eventdef(const eventdef_t* eventdef);
void print_datasel(const datasel_t* datasel);
void print_eventsel(const eventsel_t* eventsel);
void print_buf(const void* buf, int size);

#endif
