#pragma once
// The general pasteboard as the engine sees it: one item of an image (PNG data) and custom
// typed data. The shell installs the process-wide instance over the desktop clipboard; tests
// install a MemoryPasteboard. Reads answer what the pasteboard holds now, synchronously: a
// shell whose clipboard reads asynchronously fetches the item first and then lets the paste
// read it from a MemoryPasteboard snapshot.
//
// Everything read here is outside input (another program may have put it there): readers check
// it before use.

#include "platform/foundation/Data.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qvx {

// The custom types of a copied drawing.
inline constexpr const char* kPasteDataType = "COM.DRUNVELOK.QVXPasteData";
inline constexpr const char* kPointDataType = "COM.DRUNVELOK.QVXPointData";

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The image as PNG bytes, nothing when the pasteboard holds no image.
    virtual std::optional<Data> imagePngData() const = 0;
    // The data of a custom type, nothing when absent.
    virtual std::optional<Data> dataForPasteboardType(const std::string& type) const = 0;
    // Replaces the pasteboard's contents with one item: the PNG image and the typed data.
    virtual void setItem(std::optional<Data> png, std::map<std::string, Data> typedData) = 0;
    virtual bool hasImage() const { return imagePngData().has_value(); }

    // The installed general pasteboard; null when none is installed.
    static std::shared_ptr<Pasteboard> general();
    // Installs (or, with null, removes) the general pasteboard; answers the previous one.
    static std::shared_ptr<Pasteboard> setGeneral(std::shared_ptr<Pasteboard> pasteboard);
};

// A pasteboard in memory: the headless shell's, and a snapshot of the desktop clipboard.
class MemoryPasteboard : public Pasteboard {
public:
    std::optional<Data> imagePngData() const override;
    std::optional<Data> dataForPasteboardType(const std::string& type) const override;
    void setItem(std::optional<Data> png, std::map<std::string, Data> typedData) override;

private:
    mutable std::mutex mutex_;
    std::optional<Data> png_;
    std::map<std::string, Data> typed_;
};

}  // namespace qvx
