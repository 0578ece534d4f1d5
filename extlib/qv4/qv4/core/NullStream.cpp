/*
 * Builds the single swallowing stream and attaches its member buffer once the base exists.
 */
#include "qv4/core/NullStream.h"

namespace qv4 {

NullStream::NullBuffer::~NullBuffer() = default;

NullStream::NullStream() : std::wostream(nullptr)
{
    init(&m_buffer);
}

NullStream& NullStream::instance()
{
    static NullStream stream;
    return stream;
}

}  // namespace qv4
