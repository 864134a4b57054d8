// The fault guard of the frame loop, stack traces, and the crash report of
// a fatal signal or an unhandled fault.
#pragma once

#include <functional>
#include <string>

namespace qm::desk {

// Runs fn. A fault that escapes it (any exception) is logged as
// "PANIC: <message>" with a stack trace, the log keeper is flushed, the same
// report goes to the crash output, and the process ends with code 2; it
// never returns to the caller in that case.
void keepPanic(const std::function<void()>& fn);

// The calling thread's stack, one frame a line with its function and source
// place where the program's debug information tells them. skip leaves out
// that many innermost frames besides this function's own.
std::string currentStack(int skip = 0);
// The frames of pcs (return addresses as backtrace() gives them) in the
// form of currentStack.
std::string describeStack(void* const* pcs, int n);

// Makes fd (an open file) the crash output: a fatal signal (SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL), std::terminate and keepPanic write their
// report and the failing thread's stack there (and to standard error). The
// handlers are installed at the first call; a later call replaces the file.
void setCrashOutput(int fd);
// The crash output's descriptor, -1 before setCrashOutput.
int crashOutput();

}  // namespace qm::desk
