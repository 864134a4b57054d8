// The fault guard of the frame loop.
#pragma once

#include <functional>

namespace qm::desk {

// Runs fn. A fault that escapes it (any exception) is logged as
// "PANIC: <message>" with a stack trace, the log is flushed and the
// process ends with code 2; it never returns to the caller in that case.
void keepPanic(const std::function<void()>& fn);

}  // namespace qm::desk
