#pragma once
// Use counters of the 94 numbered user and program actions, so the hint system can teach the
// gestures not yet used. Counters live in memory, are loaded from the user defaults on first
// use and written back by persistDictionary (when the app resigns active). Each action counts
// under its own key; beside it, "<key>.HINT" holds how often its hint was counted.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qvx {

using QuorvixActionType = int;

struct QuorvixActions {
    QuorvixActions() = delete;

    static constexpr int kActionCount = 94;

    // The action's key; nothing (and a log line) for a number outside 0 to 93.
    static std::optional<std::string> actionToKey(int action);
    static std::optional<std::string> actionToHintKey(int action);
    // A copy of the counters by key, loading them on first use.
    static std::map<std::string, std::int64_t> getDictionary();
    // Adds 1 and answers the new count; a number outside 0 to 93 counts nothing and answers 0.
    static std::int64_t incrementAction(int action);
    static std::int64_t incrementHintAction(int action);
    // 0 when never counted, and for a number outside 0 to 93.
    static std::int64_t getActionCount(int action);
    static std::int64_t getHintActionCount(int action);
    // Writes every counter to the user defaults as an integer under its key.
    static void persistDictionary();
    // Stores 0 under every action key (hint keys keep their values) and drops the counters
    // in memory, so the next use reloads them.
    static void resetActions();
    static void logAllActions();

    // Drops the counters in memory without storing them (tests: a process that ended).
    static void forgetForTesting();
};

}  // namespace qvx
