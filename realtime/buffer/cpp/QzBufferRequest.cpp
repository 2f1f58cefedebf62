/*
 * Builds a header request in one growing block of memory and checks the reply to it. prepPutHeader
 * comes first, prepPutHeaderAddChunk then extends the block, and out gives the finished message.
 * That message points into the request object, so it is valid only while the object lives and is
 * not changed.
 */
#include "realtime/buffer/cpp/QzBufferRequest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr UINT16_T kInvalidCommand = 0x0205;
}

QzBufferRequest::QzBufferRequest()
{
    m_def = {PROTOCOL_VERSION, kInvalidCommand, 0};
    m_msg = {&m_def, nullptr};
}

bool QzBufferRequest::prepPutHeader(UINT32_T nchans, UINT32_T dataType, float fsample)
{
    // The command stays invalid until the storage is there, so after a failed resize
    // prepPutHeaderAddChunk refuses to add anything.
    m_def = {PROTOCOL_VERSION, kInvalidCommand, 0};
    if (!m_buf.resize(sizeof(headerdef_t))) return false;
    const headerdef_t header = {nchans, 0, 0, fsample, dataType, 0};
    std::memcpy(m_buf.data(), &header, sizeof header);
    m_def = {PROTOCOL_VERSION, PUT_HDR, static_cast<UINT32_T>(sizeof header)};
    return true;
}

bool QzBufferRequest::prepPutHeaderAddChunk(UINT32_T type, UINT32_T size, const void* data)
{
    if (m_def.command != PUT_HDR) return false;
    const size_t old = m_buf.size();
    const size_t grown = old + sizeof(qz_chunkdef_t) + size;
    if (grown > UINT32_MAX || !m_buf.resize(grown)) return false;
    char* bytes = static_cast<char*>(m_buf.data());
    const qz_chunkdef_t chunk = {type, size};
    std::memcpy(bytes + old, &chunk, sizeof chunk);
    if (size) std::memcpy(bytes + old + sizeof chunk, data, size);
    headerdef_t header;
    std::memcpy(&header, bytes, sizeof header);
    // The header counts only the chunks behind it, whereas m_def.bufsize also includes the header.
    // A chunk with 10 data bytes adds 8 + 10 = 18 to both.
    header.bufsize += static_cast<UINT32_T>(sizeof chunk + size);
    std::memcpy(bytes, &header, sizeof header);
    m_def.bufsize = static_cast<UINT32_T>(grown);
    return true;
}

const message_t* QzBufferRequest::out()
{
    m_msg.def = &m_def;
    // The address is fetched anew because a resize may have moved the storage.
    m_msg.buf = m_def.bufsize ? m_buf.data() : nullptr;
    return &m_msg;
}

message_t** QzBufferResponse::in()
{
    clearResponse();
    return &m_response;
}

void QzBufferResponse::clearResponse()
{
    if (!m_response) return;
    // The parts go first, since their pointers are lost once the message itself is freed.
    std::free(m_response->buf);
    std::free(m_response->def);
    std::free(m_response);
    m_response = nullptr;
}

bool QzBufferResponse::checkPut() const
{
    return m_response && m_response->def && m_response->def->version == PROTOCOL_VERSION
           && m_response->def->command == PUT_OK;
}
