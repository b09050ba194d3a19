/*
 * Keeps one maker and one kind test per tool kind in a table guarded by a mutex. Lookups that run
 * a callback copy it under the lock and call it after release, because the mutex is not recursive
 * and would block a callback that comes back here. The copy also stays valid if the kind is
 * replaced or removed meanwhile.
 */
#include "engine/model/DrawingToolFactory.h"

namespace qvx {

DrawingToolFactory& DrawingToolFactory::shared() {
    static DrawingToolFactory factory;
    return factory;
}

void DrawingToolFactory::registerKind(ToolKind kind, Maker maker, KindTest test) {
    std::lock_guard lock(mutex_);
    entries_[kind] = Entry{std::move(maker), std::move(test)};
}

void DrawingToolFactory::unregisterKind(ToolKind kind) {
    std::lock_guard lock(mutex_);
    entries_.erase(kind);
}

void DrawingToolFactory::reset() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

bool DrawingToolFactory::hasMaker(ToolKind kind) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(kind);
    // An entry can hold an empty maker, so finding the kind is not enough: calling an empty
    // std::function throws.
    return it != entries_.end() && it->second.maker;
}

DrawingToolFactory::ToolRef DrawingToolFactory::make(ToolKind kind, Drawing& drawing,
                                                     const ToolMakeOptions& options) const {
    Maker maker;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(kind);
        if (it == entries_.end() || !it->second.maker) return nullptr;
        maker = it->second.maker;  // called outside the lock: a maker may ask the registry
    }
    return maker(drawing, options);
}

bool DrawingToolFactory::isKind(const base_pencil* tool, ToolKind kind) const {
    if (!tool) return false;
    KindTest test;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(kind);
        if (it == entries_.end() || !it->second.test) return false;
        test = it->second.test;
    }
    return test(*tool);
}

}  // namespace qvx
