#pragma once
// Named notifications delivered synchronously to callback observers.
//
// Delivery happens on the posting thread, in the order observers were added. Observers are
// held through move-only ObserverToken handles: destroying the token (or reset()) removes the
// observer, and an observer removed while a post is under way is not called afterwards.
// Adding or removing observers from inside a callback is safe; an observer added during a post
// first hears the next post.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qvx {

struct Notification {
    std::string name;
    std::any object;
    std::map<std::string, std::any> userInfo;
};

using NotificationCallback = std::function<void(const Notification&)>;

namespace detail {
struct NotificationCenterState;
}

// Removes its observer when destroyed. Safe to outlive the centre it came from.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();

    void reset();
    bool isActive() const;
    explicit operator bool() const { return isActive(); }

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<detail::NotificationCenterState> state, std::uint64_t id);

    std::weak_ptr<detail::NotificationCenterState> state_;
    std::uint64_t id_ = 0;
};

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // An empty name observes every notification posted on this centre.
    [[nodiscard]] ObserverToken addObserver(std::string name, NotificationCallback callback);

    void post(const std::string& name, std::any object = {},
              std::map<std::string, std::any> userInfo = {});
    void post(const Notification& notification);

    // Observers currently registered for exactly this name (tests, diagnostics).
    std::size_t observerCount(const std::string& name) const;

private:
    std::shared_ptr<detail::NotificationCenterState> state_;
};

}  // namespace qvx
