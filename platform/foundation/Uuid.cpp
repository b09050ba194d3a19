/*
 * Generates random identifiers and checks their spelling. makeUuidString draws sixteen bytes from
 * a process-wide engine behind a mutex, overwrites the version and variant bits, then prints the
 * bytes as hex. isUuidString stands apart from that path and tests only the layout of the text.
 */
#include "platform/foundation/Uuid.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <random>

namespace qvx {

namespace {

std::array<std::uint8_t, 16> randomBytes() {
    // One seeded engine for the process; random_device alone may be slow on some systems.
    static std::mutex mutex;
    // Seeding runs once, on the first call, and the language makes that thread-safe; the mutex
    // guards the later draws.
    static std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::array<std::uint8_t, 16> bytes{};
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        std::uint64_t word = engine();
        for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    return bytes;
}

constexpr bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::string makeUuidString() {
    auto bytes = randomBytes();
    // The low four bits stay random: 0xAB becomes 0x4B, so the third group starts with 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

bool isUuidString(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // isxdigit is undefined for negative values, which a plain char may hold.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (isDashPosition(i) ? c != '-' : !std::isxdigit(c)) return false;
    }
    return true;
}

}  // namespace qvx
