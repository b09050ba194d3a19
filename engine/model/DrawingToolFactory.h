#pragma once
// How a drawing gets its tools without knowing the tool classes: a process-wide registry of
// makers keyed by the kind of tool, filled by the tools library (or by a test with a tool of
// its own). Each kind also registers a test that tells whether a tool is of that kind, so the
// drawing's tool-stack rules ("an eraser over a pencil", "a pressure eraser counts as an
// eraser") work on whatever classes are registered. A kind with nothing registered makes no
// tool, and its test answers false; the drawing then simply leaves that slot empty.
//
// Used from the main thread; registration normally happens once at start-up.

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace qvx {

class Drawing;
class base_pencil;

enum class ToolKind {
    HardPencil,        // hard_pencil
    LegacyHardPencil,  // hard_legacy_pencil
    SketchPencil,      // sketch_pencil
    PencilEraser,      // pencil_eraser; its test must also answer true for a pressure_eraser
    PressureEraser,    // pressure_eraser
    PointPencil,       // point_pencil
    SmudgeTool,        // SmudgeTool
};

// Settings the drawing reads once at creation and hands to the makers that need them.
struct ToolMakeOptions {
    bool pointillize = true;  // the hard pencil's pointillize flag
};

class DrawingToolFactory {
public:
    using ToolRef = std::shared_ptr<base_pencil>;
    // Makes a tool working on the drawing (its initWithDrawing). May answer null.
    using Maker = std::function<ToolRef(Drawing&, const ToolMakeOptions&)>;
    // True when the tool is of the kind (subclasses included).
    using KindTest = std::function<bool(const base_pencil&)>;

    static DrawingToolFactory& shared();

    // Replaces what was registered for the kind.
    void registerKind(ToolKind kind, Maker maker, KindTest test);
    // The common case: the kind is the tool class T (its subclasses included), made on the
    // drawing alone.
    template <class T>
    void registerClass(ToolKind kind) {
        registerKind(
            kind, [](Drawing& d, const ToolMakeOptions&) -> ToolRef { return std::make_shared<T>(&d); },
            [](const base_pencil& t) { return dynamic_cast<const T*>(&t) != nullptr; });
    }
    void unregisterKind(ToolKind kind);
    void reset();  // forgets every registration (tests)
    bool hasMaker(ToolKind kind) const;

    // A new tool of the kind, or null when no maker is registered or the maker failed.
    ToolRef make(ToolKind kind, Drawing& drawing, const ToolMakeOptions& options) const;
    // False for a null tool or a kind without a test.
    bool isKind(const base_pencil* tool, ToolKind kind) const;

private:
    struct Entry {
        Maker maker;
        KindTest test;
    };
    mutable std::mutex mutex_;
    std::map<ToolKind, Entry> entries_;
};

}  // namespace qvx
