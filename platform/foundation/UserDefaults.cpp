/*
 * Keeps typed settings in memory and mirrors them to a property list file. Writes change the value
 * map, note the key as pending and post one change notification to the main run loop; they reach
 * the disk only through synchronize(), which first merges what others wrote to the file and then
 * rewrites it whole. When monitoring is on, a file event travels from the monitor's thread to the
 * main loop, which re-reads and merges the file. The value map and pending keys are guarded by one
 * recursive mutex, while closures waiting on the loop reach the store through a weak anchor.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/FileMonitor.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <plist/plist.h>
#include <set>
#include <sys/stat.h>

namespace qvx {

namespace {

constexpr char kDefaultsFileName[] = "defaults.plist";
constexpr char kDamagedSuffix[] = ".damaged";
// A settings file is a few kilobytes; anything far larger is not ours.
constexpr std::size_t kMaxFileBytes = 16u << 20;

using ValueMap = std::map<std::string, DefaultsValue, std::less<>>;

// ---- plist nodes, owned

struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Copies libplist's buffer into a Data so that the buffer can be released here with its own free
// function. A null buffer is the only failure signal used; the return code is ignored.
std::optional<Data> nodeToBinary(plist_t node) {
    char* bin = nullptr;  // libplist leaves it untouched on failure
    uint32_t len = 0;
    plist_to_bin(node, &bin, &len);
    if (!bin) return std::nullopt;
    Data out(reinterpret_cast<const std::uint8_t*>(bin), reinterpret_cast<const std::uint8_t*>(bin) + len);
    plist_to_bin_free(bin);
    return out;
}

// An unreadable kind is kept as a one-element array holding a copy of the node.
OpaqueDefaultsValue makeOpaque(plist_t node) {
    // The array takes ownership of the copy, so `node` stays with the tree it came from. If
    // encoding fails the result holds no bytes, and nodeFromOpaque() later turns that into "no
    // node".
    PlistPtr wrapper(plist_new_array());
    plist_array_append_item(static_cast<plist_t>(wrapper.get()), plist_copy(node));
    auto bin = nodeToBinary(static_cast<plist_t>(wrapper.get()));
    return OpaqueDefaultsValue{bin ? std::move(*bin) : Data{}};
}

// Undoes makeOpaque(): decodes the one-element array and returns a node the caller owns, or
// nullptr when the bytes are empty, too large or of another shape. The size check also keeps the
// cast to 32 bits lossless.
plist_t nodeFromOpaque(const OpaqueDefaultsValue& v) {
    if (v.binaryPlist.empty() || v.binaryPlist.size() > kMaxFileBytes) return nullptr;
    plist_t wrapper = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(v.binaryPlist.data()),
                   static_cast<uint32_t>(v.binaryPlist.size()), &wrapper);
    PlistPtr owned(wrapper);
    if (!wrapper || plist_get_node_type(wrapper) != PLIST_ARRAY || plist_array_get_size(wrapper) != 1)
        return nullptr;
    // A copy is needed because the item belongs to `wrapper`, which `owned` frees on return.
    return plist_copy(plist_array_get_item(wrapper, 0));
}

// Builds a new node that the caller must own or hand to a container. Only an opaque value that
// cannot be decoded gives nullptr. Two kinds lose their type in the file: a float becomes a real,
// and a rect becomes its text.
plist_t nodeFromValue(const DefaultsValue& value) {
    struct Visitor {
        plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
        // Negative numbers travel as their 64-bit pattern: -1 is handed over as 2^64 - 1, and the
        // opposite cast in valueFromNode() makes it -1 again.
        plist_t operator()(std::int64_t i) const { return plist_new_uint(static_cast<uint64_t>(i)); }
        plist_t operator()(float f) const { return plist_new_real(static_cast<double>(f)); }
        plist_t operator()(double d) const { return plist_new_real(d); }
        plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
        plist_t operator()(const Data& d) const {
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        plist_t operator()(const Rect& r) const { return plist_new_string(stringFromRect(r).c_str()); }
        plist_t operator()(const OpaqueDefaultsValue& o) const { return nodeFromOpaque(o); }
    };
    return std::visit(Visitor{}, value);
}

// Yields bool, int64, double, string or data, and wraps every other node kind, such as a date or a
// nested dictionary, as opaque so that the next write can put it back. It never yields float or
// Rect; floatForKey() and rectForKey() convert at the time of reading.
DefaultsValue valueFromNode(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b != 0;
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return static_cast<std::int64_t>(u);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING: {
        uint64_t len = 0;
        // The pointer refers to memory inside the node, so the text is copied before the tree is
        // freed. Using the length keeps the copy independent of a terminator.
        const char* p = plist_get_string_ptr(node, &len);
        return p ? std::string(p, len) : std::string();
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* p = plist_get_data_ptr(node, &len);
        return p ? Data(reinterpret_cast<const std::uint8_t*>(p), reinterpret_cast<const std::uint8_t*>(p) + len)
                 : Data();
    }
    default: return makeOpaque(node);
    }
}

std::optional<Data> encodeValues(const ValueMap& values) {
    PlistPtr dict(plist_new_dict());
    for (const auto& [key, value] : values) {
        // The dictionary takes ownership of the node. A value without a node is skipped, so its
        // key is absent from the file while the others are still written.
        if (plist_t node = nodeFromValue(value))
            plist_dict_set_item(static_cast<plist_t>(dict.get()), key.c_str(), node);
    }
    return nodeToBinary(static_cast<plist_t>(dict.get()));
}

// Binary or XML; nullopt (with the reason) when the bytes are not a dictionary plist.
std::optional<ValueMap> decodeValues(const Data& bytes, std::string& error) {
    if (bytes.empty()) return ValueMap{};  // an empty file is an empty store
    if (bytes.size() > kMaxFileBytes) {
        error = "the file is too large";
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
    // Takes ownership straight away so that each return below frees the tree; a null root is fine,
    // as unique_ptr then calls no deleter.
    PlistPtr owned(root);
    if (!root) {
        error = "not a property list";
        return std::nullopt;
    }
    if (plist_get_node_type(root) != PLIST_DICT) {
        error = "the top level is not a dictionary";
        return std::nullopt;
    }
    ValueMap values;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char* key = nullptr;
        plist_t val = nullptr;
        plist_dict_next_item(root, it, &key, &val);
        // A null key marks the end of the dictionary. The key is allocated for the caller and
        // freed in each round, whereas `val` still belongs to `root` and must not be freed.
        if (!key) break;
        if (val) values.emplace(std::string(key), valueFromNode(val));
        std::free(key);
    }
    std::free(it);
    return values;
}

// ---- loose reads

bool sameValue(const DefaultsValue& a, const DefaultsValue& b) {
    // A float read back from the file is a double of the same value, a rect a string.
    auto normal = [](const DefaultsValue& v) -> DefaultsValue {
        if (auto f = std::get_if<float>(&v)) return static_cast<double>(*f);
        if (auto r = std::get_if<Rect>(&v)) return stringFromRect(*r);
        return v;
    };
    // Variants holding different kinds are unequal, so integer 1, double 1.0 and true count as
    // three different values. Only float against double and rect against its text are evened out
    // above.
    return normal(a) == normal(b);
}

// Strings, data, rects and opaque values have no number: text is not parsed, so a stored "1" reads
// as 0 through integerForKey() and as false through boolForKey().
std::optional<double> numberOf(const DefaultsValue& v) {
    if (auto b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto f = std::get_if<float>(&v)) return static_cast<double>(*f);
    if (auto d = std::get_if<double>(&v)) return *d;
    return std::nullopt;
}

// Drops the fraction toward zero and saturates: 2.9 gives 2, -2.9 gives -2, 1e300 gives the
// largest int64, and NaN gives 0. The upper literal rounds to 2^63 as a double, which is the first
// value that no longer fits, hence >= in the test.
std::int64_t truncateToInteger(double d) {
    if (std::isnan(d)) return 0;
    // Clamp before converting: converting an out-of-range double is undefined.
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// Equal signatures are taken to mean an unchanged file. The inode changes when another file is
// renamed over this one, and ctime still moves when an edit keeps the size and puts the old mtime
// back.
struct FileSignature {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    friend bool operator==(const FileSignature&, const FileSignature&) = default;
};

FileSignature signatureOf(const std::filesystem::path& path) {
    struct stat st {};
    // A failed stat gives the default signature, which readFileLocked() treats as a missing file.
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_ino, st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Lets closures posted to the main loop find the store only while it exists.
struct Anchor {
    UserDefaults* owner;
};

}  // namespace

struct UserDefaults::Impl {
    // Recursive so that a thread holding it through lock() can still call the getters and setters,
    // which lock it again. Methods ending in "Locked" expect it to be held already.
    mutable std::recursive_mutex mutex;
    std::filesystem::path path;
    bool monitorFile = false;
    // Holds all current values, whether or not they have been written. A key found in pendingKeys
    // but not here was removed and still has to disappear from the file.
    ValueMap values;
    std::set<std::string, std::less<>> pendingKeys;  // changed inside, not yet written
    FileSignature lastSeen;
    bool fileDamaged = false;  // the file on disk could not be read: move it aside before a write
    // Both flags are atomic because they are touched without the mutex: the posted closures clear
    // them on the main loop, and the monitor's thread sets checkPending.
    std::atomic<bool> notificationPending{false};
    std::atomic<bool> checkPending{false};
    // The only lasting strong reference; closures hold weak ones. Dropping or replacing it cuts
    // off every closure posted earlier.
    std::shared_ptr<Anchor> anchor;
    std::unique_ptr<FileMonitor> monitor;

    const DefaultsValue* find(std::string_view key) const {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }

    void scheduleChangeNotification() {
        // Example: three setters called before the loop gets its turn produce one notification,
        // since the second and third find the flag already set.
        if (notificationPending.exchange(true)) return;  // one post covers changes close together
        std::weak_ptr<Anchor> weak = anchor;
        RunLoop::main().post([weak] {
            auto a = weak.lock();
            if (!a) return;
            UserDefaults* owner = a->owner;
            owner->impl_->notificationPending = false;  // a handler's write schedules a new post
            NotificationCenter::defaultCenter().post(kUserDefaultsDidChangeNotification,
                                                     std::any(owner));
        });
    }

    // Takes the file's values for every key the app has not changed since its last write.
    bool mergeLocked(const ValueMap& fileValues) {
        // Example: with a=1, b=2, c=3 in memory, b pending, and a=5, b=9 in the file, a becomes 5,
        // b stays 2, c is erased, and the answer is true.
        bool changed = false;
        for (auto it = values.begin(); it != values.end();) {
            // A key missing from the file was removed from outside, unless it is pending, in which
            // case it has simply not been written yet.
            if (!pendingKeys.count(it->first) && !fileValues.count(it->first)) {
                it = values.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        for (const auto& [key, value] : fileValues) {
            // This also covers keys removed in memory: they are pending, so the older value in the
            // file cannot bring them back before the next write.
            if (pendingKeys.count(key)) continue;
            auto it = values.find(key);
            if (it == values.end()) {
                values.emplace(key, value);
                changed = true;
            } else if (!sameValue(it->second, value)) {
                it->second = value;
                changed = true;
            }
        }
        return changed;
    }

    // Reads the file when `force` or when it differs from what was last read or written.
    // Answers whether a value changed.
    bool readFileLocked(bool force) {
        // Taken before the contents are read, so a change landing during the read leaves a
        // different signature for the next check to notice.
        const FileSignature sig = signatureOf(path);
        if (!force && sig == lastSeen) return false;
        lastSeen = sig;
        ValueMap fileValues;
        if (sig.exists) {
            auto bytes = files::readFile(path);
            if (!bytes) {
                logLine("defaults: cannot read %s; keeping the values in memory", path.c_str());
                return false;
            }
            std::string error;
            auto decoded = decodeValues(*bytes, error);
            if (!decoded) {
                // Logged on the first failure only; the flag stays set until a later read or write
                // succeeds, so repeated checks of the same damaged file stay quiet.
                if (!fileDamaged)
                    logLine("defaults: %s is damaged (%s); keeping the values in memory",
                            path.c_str(), error.c_str());
                fileDamaged = true;
                return false;
            }
            fileValues = std::move(*decoded);
        }
        // A file removed from outside is a store emptied from outside.
        fileDamaged = false;
        // For a missing file `fileValues` is empty, so the merge erases all keys but the pending
        // ones.
        return mergeLocked(fileValues);
    }

    // Clearing pendingKeys first lets the merge accept everything in the file. The answer is
    // dropped, so an initial load or a reset posts no change notification.
    void loadLocked() {
        values.clear();
        pendingKeys.clear();
        lastSeen = {};
        fileDamaged = false;
        readFileLocked(true);
    }

    void startMonitorLocked() {
        monitor.reset();
        if (!monitorFile) return;
        // The error code overload keeps a failure to create the directory from throwing.
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        // Needs `anchor` to be set already; a weak pointer taken from an empty one would make each
        // posted check do nothing.
        std::weak_ptr<Anchor> weak = anchor;
        monitor = FileMonitor::start(path, [this, weak] {
            // Runs on the monitor's thread (stopped before Impl goes away); the reading is
            // done on the main loop, where the change notification belongs.
            if (checkPending.exchange(true)) return;
            RunLoop::main().post([weak] {
                auto a = weak.lock();
                if (!a) return;
                // Cleared before the file is read, so an event arriving during the read posts
                // another check instead of being swallowed.
                a->owner->impl_->checkPending = false;
                a->owner->checkForOutsideChanges();
            });
        });
    }

    // Writes the complete value map, not just the pending keys, so synchronize() merges the file
    // first; otherwise keys changed there from outside would be overwritten with old values. On
    // failure pendingKeys is kept, and the next synchronize() tries again.
    bool writeLocked() {
        auto bytes = encodeValues(values);
        if (!bytes) {
            logLine("defaults: cannot encode the values for %s", path.c_str());
            return false;
        }
        if (fileDamaged && files::exists(path)) {
            // Keep the unreadable file for the person to look at instead of writing over it.
            auto aside = path;
            // On a path, += extends the file name itself, giving defaults.plist.damaged in the
            // same directory. An earlier file of that name is deleted, so only the latest damaged
            // one is kept.
            aside += kDamagedSuffix;
            if (files::exists(aside)) files::removeItem(aside);
            std::string error;
            if (files::moveItem(path, aside, &error))
                logLine("defaults: moved the damaged file aside to %s", aside.c_str());
            else
                logLine("defaults: cannot move the damaged file aside: %s", error.c_str());
        }
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::string error;
        if (!files::writeAtomically(path, *bytes, &error)) {
            logLine("defaults: cannot write %s: %s", path.c_str(), error.c_str());
            return false;
        }
        pendingKeys.clear();
        fileDamaged = false;
        // Remembers the store's own write, so the next synchronize() does not read it back as an
        // outside change.
        lastSeen = signatureOf(path);
        return true;
    }
};

// ---- construction

UserDefaults& UserDefaults::standard() {
    static UserDefaults store;
    return store;
}

UserDefaults::UserDefaults() : UserDefaults(files::preferencesDirectory() / kDefaultsFileName, true) {}

UserDefaults::UserDefaults(std::filesystem::path file, bool monitorFile)
    : impl_(std::make_unique<Impl>()) {
    // The path, the monitor flag and the anchor must be in place before loadLocked() and
    // startMonitorLocked(), which use them.
    impl_->path = std::move(file);
    impl_->monitorFile = monitorFile;
    impl_->anchor = std::make_shared<Anchor>(Anchor{this});
    // Made before the store, so they are destroyed after it: the monitor's thread and the
    // change posts use them until the store's destructor has stopped it.
    (void)RunLoop::main();
    (void)NotificationCenter::defaultCenter();
    std::lock_guard lock(impl_->mutex);
    impl_->loadLocked();
    impl_->startMonitorLocked();
}

UserDefaults::~UserDefaults() {
    impl_->monitor.reset();  // joins the monitor thread first: it refers to impl_
    // From here on, closures still queued on the main loop fail to lock their weak pointer and
    // return without touching the store.
    impl_->anchor.reset();
}

// Points the standard store at the current preferences directory and reloads it. The old monitor
// is stopped before the flags are cleared; a late callback could otherwise set checkPending for a
// closure tied to the old anchor, and nothing would clear it again.
void UserDefaults::resetStandardForTesting() {
    UserDefaults& s = standard();
    std::unique_ptr<FileMonitor> old;
    {
        std::lock_guard lock(s.impl_->mutex);
        old = std::move(s.impl_->monitor);
    }
    old.reset();  // joined outside the lock: its callback never takes it, but keep it simple
    std::lock_guard lock(s.impl_->mutex);
    // Closures already posted for the old file must not reach the new one.
    s.impl_->anchor = std::make_shared<Anchor>(Anchor{&s});
    // Closures tied to the old anchor return before clearing these flags, so they are cleared
    // here; left set, they would block all later notifications and checks.
    s.impl_->notificationPending = false;
    s.impl_->checkPending = false;
    s.impl_->path = files::preferencesDirectory() / kDefaultsFileName;
    s.impl_->loadLocked();
    s.impl_->startMonitorLocked();
}

// ---- reads

bool UserDefaults::objectIsPresent(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->find(key) != nullptr;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const DefaultsValue* v = impl_->find(key);
    if (!v) return false;
    auto n = numberOf(*v);
    // Any number other than zero is true, so 0.5 and -1 both count.
    return n && *n != 0;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const DefaultsValue* v = impl_->find(key);
    if (!v) return 0;
    if (auto i = std::get_if<std::int64_t>(v)) return *i;  // exact beyond 2^53
    auto n = numberOf(*v);
    return n ? truncateToInteger(*n) : 0;
}

float UserDefaults::floatForKey(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const DefaultsValue* v = impl_->find(key);
    if (!v) return 0;
    // Converts in one step, because going through double could round twice: 2^54 + 2^30 + 1
    // becomes 2^54 + 2^31 as a float, but only 2^54 by way of double.
    if (auto i = std::get_if<std::int64_t>(v)) return static_cast<float>(*i);
    auto n = numberOf(*v);
    return n ? static_cast<float>(*n) : 0.0f;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const DefaultsValue* v = impl_->find(key);
    if (!v) return 0;
    auto n = numberOf(*v);
    return n ? *n : 0.0;
}

// Numbers, bools and data are not turned into text; they give nullopt, just like a missing key.
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const DefaultsValue* v = impl_->find(key);
    if (!v) return std::nullopt;
    if (auto s = std::get_if<std::string>(v)) return *s;
    if (auto r = std::get_if<Rect>(v)) return stringFromRect(*r);  // as it reads after a restart
    return std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const DefaultsValue* v = impl_->find(key);
    if (!v) return std::nullopt;
    if (auto d = std::get_if<Data>(v)) return *d;
    return std::nullopt;
}

// A rect set in this run is still a Rect, while one loaded from the file is text and is parsed on
// each call. Text that is not a rect gives nullopt.
std::optional<Rect> UserDefaults::rectForKey(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const DefaultsValue* v = impl_->find(key);
    if (!v) return std::nullopt;
    if (auto r = std::get_if<Rect>(v)) return *r;
    if (auto s = std::get_if<std::string>(v)) return rectFromString(*s);
    return std::nullopt;
}

// The kind may differ after a reload: a value stored as float comes back as double, and a rect as
// a string.
std::optional<DefaultsValue> UserDefaults::valueForKey(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const DefaultsValue* v = impl_->find(key);
    if (!v) return std::nullopt;
    return *v;
}

// Keys come out in the map's sorted order, including those not yet written to the file.
std::vector<std::string> UserDefaults::allKeys() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> keys;
    keys.reserve(impl_->values.size());
    for (const auto& [k, v] : impl_->values) keys.push_back(k);
    return keys;
}

// ---- writes

void UserDefaults::setValue(std::string_view key, DefaultsValue value) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->values.find(key);
    if (it != impl_->values.end()) {
        if (sameValue(it->second, value)) {
            // Taking the new kind matters for later reads: setting a Rect over its loaded text,
            // for example, spares rectForKey() the parsing. The key is not marked pending, since
            // the file would hold the same content.
            it->second = std::move(value);  // the same value, perhaps of another kind: no change
            return;
        }
        it->second = std::move(value);
    } else {
        impl_->values.emplace(std::string(key), std::move(value));
    }
    // Looking first avoids building a string for a key that is already pending.
    if (!impl_->pendingKeys.count(key)) impl_->pendingKeys.emplace(key);
    impl_->scheduleChangeNotification();
}

// Each of these setters passes its exact type on, which decides the kind the variant holds and
// thus the node written to the file.
void UserDefaults::setBool(std::string_view key, bool value) { setValue(key, value); }
void UserDefaults::setInteger(std::string_view key, std::int64_t value) { setValue(key, value); }
void UserDefaults::setFloat(std::string_view key, float value) { setValue(key, value); }
void UserDefaults::setDouble(std::string_view key, double value) { setValue(key, value); }
void UserDefaults::setString(std::string_view key, std::string value) { setValue(key, std::move(value)); }
void UserDefaults::setData(std::string_view key, Data value) { setValue(key, std::move(value)); }
void UserDefaults::setRect(std::string_view key, Rect value) { setValue(key, value); }

void UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->values.find(key);
    if (it == impl_->values.end()) return;
    impl_->values.erase(it);
    // Marks the removal: the key is now pending but has no value, so a merge ignores it and the
    // next write leaves it out.
    if (!impl_->pendingKeys.count(key)) impl_->pendingKeys.emplace(key);
    impl_->scheduleChangeNotification();
}

// ---- the file

bool UserDefaults::synchronize() {
    // Merge first, then write, all under one lock. Returns true when nothing was pending or the
    // write succeeded. A damaged file is left where it is as long as no change is pending.
    std::lock_guard lock(impl_->mutex);
    if (impl_->readFileLocked(false)) impl_->scheduleChangeNotification();
    if (impl_->pendingKeys.empty()) return true;
    return impl_->writeLocked();
}

void UserDefaults::checkForOutsideChanges() {
    std::lock_guard lock(impl_->mutex);
    // Reads regardless of the signature. If the event came from the store's own write, the values
    // compare equal and no notification follows.
    if (impl_->readFileLocked(true)) impl_->scheduleChangeNotification();
}

// Lets a caller hold the store still across several calls, for instance to read a value and set a
// new one based on it.
std::recursive_mutex& UserDefaults::lock() const { return impl_->mutex; }

// Refers to the live member and takes no lock; a reference kept across resetStandardForTesting()
// shows the new path.
const std::filesystem::path& UserDefaults::filePath() const { return impl_->path; }

// ---- rect text

namespace {

void appendNumber(std::string& out, double v) {
    // The longest shortest-form double takes 24 characters, such as -2.2250738585072014e-308, so
    // the conversion always fits and its error code needs no check.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest form that reads back exactly
    out.append(buf, r.ptr);
}

// A cursor over the text in which each step skips leading blanks and moves `i` past what it
// accepted. A failed step may leave `i` advanced, so the caller gives up the whole parse rather
// than trying an alternative.
struct RectParser {
    std::string_view s;
    std::size_t i = 0;
    void skipSpace() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    }
    bool expect(char c) {
        skipSpace();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool number(double& out) {
        skipSpace();
        // from_chars accepts neither a leading plus sign nor leading blanks, so both are consumed
        // beforehand.
        if (i < s.size() && s[i] == '+') ++i;
        auto r = std::from_chars(s.data() + i, s.data() + s.size(), out);
        if (r.ec != std::errc()) return false;
        i = static_cast<std::size_t>(r.ptr - s.data());
        return true;
    }
    bool pair(double& a, double& b) { return expect('{') && number(a) && expect(',') && number(b) && expect('}'); }
};

}  // namespace

// Example: origin 10, 20 and size 300.5, 40 give "{{10, 20}, {300.5, 40}}". This text is also what
// the file stores and what sameValue() compares, so a changed format would make unchanged rects
// look different from those in existing files.
std::string stringFromRect(const Rect& rect) {
    std::string out = "{{";
    appendNumber(out, rect.origin.x);
    out += ", ";
    appendNumber(out, rect.origin.y);
    out += "}, {";
    appendNumber(out, rect.size.width);
    out += ", ";
    appendNumber(out, rect.size.height);
    out += "}}";
    return out;
}

// Blanks between the parts are optional, so "{{10,20},{300.5,40}}" reads the same as the spaced
// form. A missing brace, comma or number gives nullopt, never a partly filled rect.
std::optional<Rect> rectFromString(std::string_view text) {
    RectParser p{text};
    Rect r;
    if (!p.expect('{') || !p.pair(r.origin.x, r.origin.y) || !p.expect(',') ||
        !p.pair(r.size.width, r.size.height) || !p.expect('}'))
        return std::nullopt;
    p.skipSpace();
    // Only blanks may follow the last brace; any other trailing text rejects the whole string.
    if (p.i != text.size()) return std::nullopt;
    return r;
}

}  // namespace qvx
