// Buffer requests built in memory for clientrequest, and the owner of their replies.
#ifndef SENDREL_QZBUFFERREQUEST_H
#define SENDREL_QZBUFFERREQUEST_H

#include "realtime/buffer/cpp/SimpleStorage.h"
#include "realtime/buffer/src/message.h"

/// Buffer data-type code of a value type.
template <typename T> struct QzDataType;
template <> struct QzDataType<float> { static constexpr UINT32_T type = DATATYPE_FLOAT32; };

class QzBufferRequest {
public:
    QzBufferRequest();

    /// A PUT_HDR of nchans channels of dataType at fsample Hz, without chunks yet; false
    /// (and the request left invalid) when the storage cannot grow.
    bool prepPutHeader(UINT32_T nchans, UINT32_T dataType, float fsample);
    /// Appends one header chunk; false unless a PUT_HDR was prepared, or when the storage
    /// cannot grow or the sizes would overflow.
    bool prepPutHeaderAddChunk(UINT32_T type, UINT32_T size, const void* data);

    const message_t* out();

private:
    SimpleStorage m_buf;
    message_t m_msg;
    messagedef_t m_def;
};

class QzBufferResponse {
public:
    QzBufferResponse() = default;
    QzBufferResponse(const QzBufferResponse&) = delete;
    QzBufferResponse& operator=(const QzBufferResponse&) = delete;
    ~QzBufferResponse() { clearResponse(); }

    /// Frees the held reply and returns where clientrequest stores the next one.
    message_t** in();
    void clearResponse();
    /// A reply is held and it is a version-1 PUT_OK.
    bool checkPut() const;
    const message_t* get() const { return m_response; }

private:
    message_t* m_response = nullptr;
};

#endif
