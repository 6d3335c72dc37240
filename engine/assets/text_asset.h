// A text asset: the bytes of a file, readable as text.
//
// Text assets loaded from a plain entry of a memory-backed bundle do not copy their bytes: they
// view the bundle's buffer and keep it alive (text assets are read-only, so nothing is shared
// that could change). Such an asset holds the whole bundle image in memory until it is released;
// its name may view the same memory and is made into a string only when someone asks for it.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace OvraEngine {

struct AssetLoading;

class TextAsset final : public Object {
public:
    // Only the asset layer makes texts whose memory is kept alive by where they are allocated
    // (its per-bundle arena holds the bundle's bytes while any such text lives).
    class HeldByArena {
        friend struct AssetLoading;
        HeldByArena() = default;
    };

    TextAsset() : own_() {}
    explicit TextAsset(std::string text) : own_(std::move(text)) {}
    TextAsset(std::string name, std::string bytes) : Object(std::move(name)), own_(std::move(bytes)) {}
    // Bytes that live in memory `owner` keeps alive.
    TextAsset(std::string name, std::string_view bytes, std::shared_ptr<const void> owner)
        : Object(std::move(name)), viewing_(true), shared_{bytes, std::move(owner)} {}
    // Name and bytes that both live in memory `owner` keeps alive.
    TextAsset(std::string_view name, std::string_view bytes, std::shared_ptr<const void> owner)
        : viewing_(true), name_viewed_(true), shared_{bytes, std::move(owner)}, name_view_(name) {}
    // Name and bytes in memory that the allocation of this object keeps alive.
    TextAsset(HeldByArena, std::string_view name, std::string_view bytes)
        : viewing_(true), name_viewed_(true), shared_{bytes, nullptr}, name_view_(name) {}
    TextAsset(HeldByArena, std::string name, std::string_view bytes)
        : Object(std::move(name)), viewing_(true), shared_{bytes, nullptr} {}
    // Decoded bytes of the asset's own, with a name in memory its allocation keeps alive.
    TextAsset(HeldByArena, std::string_view name, std::string bytes)
        : name_viewed_(true), own_(std::move(bytes)), name_view_(name) {}
    ~TextAsset() override {
        if (viewing_)
            shared_.~Shared();
        else
            own_.~basic_string();
    }

    const std::string& name() const override {
        if (name_viewed_) {
            // The first ask makes the viewed name the object's own, as a rename would: text
            // assets are only ever made by the asset layer or as non-const objects, and are
            // main-thread only, so the write through a const method is the cache filling.
            auto& self = const_cast<TextAsset&>(*this);
            self.name_viewed_ = false;
            self.Object::set_name(std::string(name_view_));
        }
        return Object::name();
    }
    void set_name(std::string name) override {
        name_viewed_ = false;
        Object::set_name(std::move(name));
    }

    // The bytes as they are (UTF-8 for text files).
    std::string_view text() const { return viewing_ ? shared_.bytes : std::string_view(own_); }
    std::vector<uint8_t> bytes() const {
        const std::string_view t = text();
        return {t.begin(), t.end()};
    }
    std::string_view view() const { return text(); }
    int64_t dataSize() const { return static_cast<int64_t>(text().size()); }
    std::string ToString() const override { return std::string(text()); }
    // Whether the bytes are a view of a bundle's buffer rather than this asset's own copy.
    bool sharesBuffer() const { return viewing_; }

    // The asset's own, writable copy (taken from the shared buffer on first use).
    std::string& mutableBytes() {
        if (viewing_) {
            if (name_viewed_) set_name(std::string(name_view_));
            std::string copy(shared_.bytes);  // taken while the owner still keeps the bytes
            shared_.~Shared();
            ::new (static_cast<void*>(&own_)) std::string(std::move(copy));
            viewing_ = false;
        }
        return own_;
    }

private:
    friend class AssetBundle;
    // Unload(true) of the bundle: handles read null from here on.
    void MarkUnloaded() { MarkDestroyed(); }

    // The flags first: they fit in the tail of the base object's layout, so that a text with its
    // shared-pointer block takes 128 bytes, two cache lines, rather than 144.
    bool viewing_ = false;  // the bytes are `shared_`, not `own_`
    bool name_viewed_ = false;  // the name is `name_view_` until first asked for
    // Either the asset's own bytes or a view of bytes kept alive elsewhere (`viewing_` tells
    // which), in the same place: a text is one or the other, and bundles make many of them.
    struct Shared {
        std::string_view bytes;
        std::shared_ptr<const void> owner;  // null when the allocation keeps the bytes alive
    };
    union {
        std::string own_;
        Shared shared_;
    };
    std::string_view name_view_;
};

}  // namespace OvraEngine
