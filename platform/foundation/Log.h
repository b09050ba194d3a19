#pragma once
// Logging: one line to stderr, and a debug sink that prints nothing (kept so call sites that
// trace development detail can stay in place without noise).

namespace qvx {

// printf-style; writes "quorvix: " + the formatted text + a newline to stderr in one write.
void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Accepts the same arguments as logLine and discards them.
inline void debugLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void debugLog(const char*, ...) {}

}  // namespace qvx
