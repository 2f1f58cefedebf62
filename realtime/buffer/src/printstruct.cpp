// Print helpers for the buffer protocol records, all to standard error.
#include "clientrequest.h"

#include <cstdio>

// Writes the fields of each protocol record to standard error, one labelled line per field, and
// raw payload bytes as hex on a single line. The functions share no state and can be called in any
// order. Values are printed as the host reads them, so a record still in the other byte order
// shows reversed numbers: a GET_HDR code 0x0201 would appear as 0x0102, which is PUT_DAT. The
// printers for headers, data blocks, events and buffers accept null and say so; the other four
// read through their pointer at once and need a valid record.
void print_request(const messagedef_t* request)
{
    std::fprintf(stderr, "request.version = 0x%04x\n", request->version);
    std::fprintf(stderr, "request.command = 0x%04x\n", request->command);
    std::fprintf(stderr, "request.bufsize = %u\n", request->bufsize);
}

void print_response(const messagedef_t* response)
{
    std::fprintf(stderr, "response.version = 0x%04x\n", response->version);
    std::fprintf(stderr, "response.command = 0x%04x\n", response->command);
    std::fprintf(stderr, "response.bufsize = %u\n", response->bufsize);
}

void print_headerdef(const headerdef_t* h)
{
    if (h == nullptr) {
        std::fprintf(stderr, "headerdef==NULL\n");
        return;
    }
    std::fprintf(stderr, "headerdef.nchans    = %u\n", h->nchans);
    std::fprintf(stderr, "headerdef.nsamples  = %u\n", h->nsamples);
    std::fprintf(stderr, "headerdef.nevents   = %u\n", h->nevents);
    std::fprintf(stderr, "headerdef.fsample   = %f\n", h->fsample);
    std::fprintf(stderr, "headerdef.data_type = %u\n", h->data_type);
    std::fprintf(stderr, "headerdef.bufsize   = %u\n", h->bufsize);
}

void print_datadef(const datadef_t* d)
{
    if (d == nullptr) {
        std::fprintf(stderr, "datadef==NULL\n");
        return;
    }
    std::fprintf(stderr, "datadef.nchans    = %u\n", d->nchans);
    std::fprintf(stderr, "datadef.nsamples  = %u\n", d->nsamples);
    std::fprintf(stderr, "datadef.data_type = %u\n", d->data_type);
    std::fprintf(stderr, "datadef.bufsize   = %u\n", d->bufsize);
}

void print_eventdef(const eventdef_t* e)
{
    if (e == nullptr) {
        std::fprintf(stderr, "eventdef==NULL\n");
        return;
    }
    std::fprintf(stderr, "eventdef.type_type       = %u\n", e->type_type);
    std::fprintf(stderr, "eventdef.type_numel      = %u\n", e->type_numel);
    std::fprintf(stderr, "eventdef.value_type      = %u\n", e->value_type);
    std::fprintf(stderr, "eventdef.value_numel     = %u\n", e->value_numel);
    // This field and the next two are signed, so a sample of -1 in a PUT_EVT shows as -1 and not
    // as 4294967295.
    std::fprintf(stderr, "eventdef.sample          = %d\n", e->sample);
    std::fprintf(stderr, "eventdef.offset          = %d\n", e->offset);
    std::fprintf(stderr, "eventdef.duration        = %d\n", e->duration);
    std::fprintf(stderr, "eventdef.bufsize         = %u\n", e->bufsize);
}

void print_datasel(const datasel_t* s)
{
    std::fprintf(stderr, "datasel.begsample  = %u\n", s->begsample);
    // An open end, 0xFFFFFFFF, appears here as 4294967295.
    std::fprintf(stderr, "datasel.endsample  = %u\n", s->endsample);
}

void print_eventsel(const eventsel_t* s)
{
    std::fprintf(stderr, "eventsel.begevent  = %u\n", s->begevent);
    std::fprintf(stderr, "eventsel.endevent  = %u\n", s->endevent);
}

void print_buf(const void* buf, int size)
{
    std::fprintf(stderr, "buf     =");
    if (buf == nullptr) {
        std::fprintf(stderr, " NULL");
    } else {
        // Unsigned bytes keep the widening to int from extending the sign: 0xff prints as ff,
        // where a signed char would give ffffffff.
        const unsigned char* b = static_cast<const unsigned char*>(buf);
        for (int i = 0; i < size; ++i)
            std::fprintf(stderr, " %02x", b[i]);
    }
    std::fprintf(stderr, "\n");
}
