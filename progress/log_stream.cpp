/*
 * Builds the discarding stream, attaching its buffer only once that is constructed.
 */
#include "progress/log_stream.h"

namespace sw {

NullLog::NullLog() : std::ostream(nullptr) { rdbuf(&buffer_); }

}  // namespace sw
