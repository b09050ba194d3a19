/*
 * Formats a printf-style message into one string, measuring it first so that its length has no
 * fixed limit, and writes it to stderr.
 */
#include "platform/foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace qvx {

void logLine(const char* fmt, ...) {
    std::string line = "quorvix: ";
    va_list args;
    va_start(args, fmt);
    // Measuring consumes an argument list, so it gets a copy and args stays fresh for the real
    // formatting.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (needed > 0) {
        const std::size_t prefix = line.size();
        // vsnprintf() also writes a terminating null; the extra byte makes room for it and the
        // next resize drops it.
        line.resize(prefix + static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(line.data() + prefix, static_cast<std::size_t>(needed) + 1, fmt, args);
        line.resize(prefix + static_cast<std::size_t>(needed));
    }
    va_end(args);
    line.push_back('\n');
    // A single fwrite keeps lines from different threads from interleaving mid-line.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace qvx
