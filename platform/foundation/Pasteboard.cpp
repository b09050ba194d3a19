/*
 * Holds the process-wide pasteboard in a mutex-guarded slot and implements the in-memory one,
 * whose reads return copies taken under its own mutex.
 */
#include "platform/foundation/Pasteboard.h"

namespace qvx {

namespace {

std::mutex& generalMutex() {
    static std::mutex m;
    return m;
}

// Created on first use, so it does not depend on the order of static initialisation. Access it
// only with generalMutex() held.
std::shared_ptr<Pasteboard>& generalSlot() {
    static std::shared_ptr<Pasteboard> slot;
    return slot;
}

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() {
    std::lock_guard lock(generalMutex());
    return generalSlot();
}

std::shared_ptr<Pasteboard> Pasteboard::setGeneral(std::shared_ptr<Pasteboard> pasteboard) {
    std::lock_guard lock(generalMutex());
    // After the swap the parameter holds the previous pasteboard, so the caller releases it once
    // the lock is gone.
    std::swap(generalSlot(), pasteboard);
    return pasteboard;
}

std::optional<Data> MemoryPasteboard::imagePngData() const {
    std::lock_guard lock(mutex_);
    return png_;
}

std::optional<Data> MemoryPasteboard::dataForPasteboardType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    auto it = typed_.find(type);
    if (it == typed_.end()) return std::nullopt;
    return it->second;
}

void MemoryPasteboard::setItem(std::optional<Data> png, std::map<std::string, Data> typedData) {
    std::lock_guard lock(mutex_);
    png_ = std::move(png);
    typed_ = std::move(typedData);
}

}  // namespace qvx
