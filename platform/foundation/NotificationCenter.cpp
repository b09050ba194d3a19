/*
 * Keeps a list of named observers and calls the matching ones synchronously from post(). The list
 * lives in a NotificationCenterState that the centre owns and tokens hold weakly, so a token can
 * outlive its centre. addObserver() and remove() change the list under the mutex, while post()
 * copies the matches under it and calls them after releasing it. The per-observer active flag
 * connects the two: a removal takes effect even for a snapshot already taken.
 */
#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace qvx {

namespace detail {

struct NotificationObserver {
    std::uint64_t id = 0;
    std::string name;
    NotificationCallback callback;
    // Cleared on removal, so a post that already took its snapshot skips the observer.
    std::atomic<bool> active{true};
};

struct NotificationCenterState {
    mutable std::mutex mutex;
    std::uint64_t nextId = 1;
    std::vector<std::shared_ptr<NotificationObserver>> observers;  // in order of addition

    void remove(std::uint64_t id) {
        // Destroying a callback destroys what it captured, possibly another token whose reset()
        // would lock this same mutex. Being declared before the lock, this is destroyed after it.
        std::shared_ptr<NotificationObserver> removed;  // destroyed outside the lock
        std::lock_guard lock(mutex);
        for (auto it = observers.begin(); it != observers.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->active = false;
                removed = std::move(*it);
                observers.erase(it);
                break;
            }
        }
    }
};

}  // namespace detail

ObserverToken::ObserverToken(std::weak_ptr<detail::NotificationCenterState> state,
                             std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
    other.id_ = 0;
}

// The observer held until now is removed first; the self-assignment test keeps a token from
// removing its own.
ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

ObserverToken::~ObserverToken() { reset(); }

void ObserverToken::reset() {
    if (id_ != 0) {
        // When the centre is gone the weak pointer gives null, and there is nothing left to
        // remove.
        if (auto state = state_.lock()) state->remove(id_);
    }
    state_.reset();
    id_ = 0;
}

bool ObserverToken::isActive() const {
    // Ids start at 1, so zero marks an empty or moved-from token.
    if (id_ == 0) return false;
    auto state = state_.lock();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    for (const auto& o : state->observers)
        if (o->id == id_) return true;
    return false;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter()
    : state_(std::make_shared<detail::NotificationCenterState>()) {}

NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(std::string name, NotificationCallback callback) {
    if (!callback) return {};
    auto observer = std::make_shared<detail::NotificationObserver>();
    observer->name = std::move(name);
    observer->callback = std::move(callback);
    std::lock_guard lock(state_->mutex);
    // Ids are handed out under the lock and never reused, so an old token cannot match a newer
    // observer.
    observer->id = state_->nextId++;
    state_->observers.push_back(observer);
    return ObserverToken(state_, observer->id);
}

void NotificationCenter::post(const std::string& name, std::any object,
                              std::map<std::string, std::any> userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    // Snapshot the matching observers, then call them with no lock held: callbacks may add
    // and remove observers or post again.
    std::vector<std::shared_ptr<detail::NotificationObserver>> targets;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& o : state_->observers)
            if (o->name.empty() || o->name == notification.name) targets.push_back(o);
    }
    // The snapshot shares ownership, so a callback that removes its own observer does not destroy
    // the function being run.
    for (const auto& o : targets)
        if (o->active) o->callback(notification);
}

// Observers of every notification are registered under the empty name, so they are not counted for
// other names.
std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    for (const auto& o : state_->observers)
        if (o->name == name) ++n;
    return n;
}

}  // namespace qvx
