// Field declarations for authored types, and the codecs that turn each field kind into JSON
// and back.
//
// An authored type names its serialised fields once; the generic reader and writer (and
// Instantiate, which copies through them) walk that list. One short block per type:
//
//   DeclareComponent<Mover, ScriptBehaviour>("Demo.Mover")
//       .Field("speed_", &Mover::speed_)
//       .Field("target_", &Mover::target_)                 // object reference by document id
//       .Property("mode", &Mover::mode, &Mover::set_mode); // through accessors
//
//   DeclareRecord<BezierNode>().Field("pos", &BezierNode::pos).Field("length", &BezierNode::length);
//   DeclareEnum<Space>({{"World", Space::World}, {"Self", Space::Self}});
//
// A plain record may instead carry `static void DeclareFields(Fields<T>& f)`; it is picked up on
// first use. The kind of a field follows from its C++ type:
//   bool; integers (range-checked); float and double (non-finite values as "Infinity",
//   "-Infinity", "NaN"); std::string; enums (by declared name, or by number); the math types;
//   LayerMask (bits, or a list of layer names);
//   std::vector<T> and std::array<T, N> of any kind; declared records; references to game
//   objects and components inside the same document (T*, WeakRef<T>: written as the target's
//   document id, or {"asset": path} for a template object outside it); references to any other Object type are asset references (T*, WeakRef<T>,
//   std::shared_ptr<T>: written as the asset's path, resolved through the asset resolver).
//
// A value of the wrong kind is reported (engine log, naming document, object, component and
// field) and the field keeps its value; reading never throws.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/layers.h"
#include "engine/core/object.h"

namespace OvraEngine {

using Json = nlohmann::ordered_json;

class ReadContext;
class WriteContext;

// "an integer", "a string", ... for messages.
const char* JsonKindName(const Json& j);

// ---- asset references ---------------------------------------------------------------------
// The asset layer fills this in; until then every asset reference reads as null with a warning.
struct AssetResolver {
    // The asset at `path` that is an instance of `type` (std::type_info of the field's target),
    // or null. The asset layer keeps what it answers alive for as long as it is referenced.
    std::function<std::shared_ptr<Object>(std::string_view path, const std::type_info& type)> load;
    // The path an asset was loaded from; empty when it has none.
    std::function<std::string(const Object* asset)> path_of;
};
void SetAssetResolver(AssetResolver resolver);
const AssetResolver& GetAssetResolver();

// ---- declarations -------------------------------------------------------------------------
struct FieldInfo {
    std::string name;
    std::string kind;  // "an integer", "a list of 3D vectors"... for messages and docs
    bool written = true;  // false for input-only aliases
    // `target` is the declared type's address (see FieldSet::cast).
    std::function<bool(void* target, const Json& value, ReadContext& ctx)> read;
    std::function<Json(const void* target, WriteContext& ctx)> write;
};

class FieldSet {
public:
    const std::vector<FieldInfo>& fields() const { return fields_; }
    const FieldInfo* Find(std::string_view name) const;
    void Add(FieldInfo info);

    // For Object types: from Object* to the declared type's address.
    void* (*cast)(Object*) = nullptr;
    const void* (*ccast)(const Object*) = nullptr;

private:
    std::vector<FieldInfo> fields_;
};

// Field sets of plain records, by C++ type.
FieldSet* FindRecordFields(std::type_index type);
FieldSet& RecordFieldsFor(std::type_index type);
// The field set attached to a registered Object type (null when it declares none).
FieldSet* FindTypeFields(const TypeInfo* type);
FieldSet& TypeFieldsFor(TypeInfo* type);

// Enum names by C++ type.
struct EnumTable {
    std::vector<std::pair<std::string, long long>> entries;
    const std::string* NameOf(long long v) const;
    const long long* ValueOf(std::string_view name) const;
};
EnumTable* FindEnumTable(std::type_index type);
void SetEnumTable(std::type_index type, EnumTable table);

// ---- contexts -----------------------------------------------------------------------------
// Where a value is being read, for messages: "scene 'town.json': object 'Door' component
// 'OvraEngine.Foo' field 'speed'".
// An object referenced from a copied tree but not part of it; `shared` keeps an asset held by
// a shared_ptr field alive through the copy.
struct ExternalRef {
    WeakRef<Object> ref;
    std::shared_ptr<Object> shared;
};

class ReadContext {
public:
    explicit ReadContext(std::string document);

    const std::string& document() const { return document_; }
    void SetScope(std::string scope) { scope_ = std::move(scope); }
    const std::string& scope() const { return scope_; }

    // Field path handling: PushField("items"), PushIndex(2) -> "items[2]". A pushed name must
    // stay alive until its Pop (literals and document keys do).
    void PushField(std::string_view name);
    void PushIndex(size_t index);
    void Pop();
    std::string Where() const;

    void Error(std::string_view message);
    void Warning(std::string_view message);
    // Reports "expected <kind>, found <what j is>" and answers false.
    bool WrongKind(const char* expected, const Json& found);
    size_t errorCount() const { return errors_; }
    size_t warningCount() const { return warnings_; }

    // References inside the document. An id is an integer or a string.
    void RegisterId(const Json& id, Object* obj);
    Object* FindId(const Json& id) const;
    static std::string IdKey(const Json& id);  // empty when `id` is not a valid id
    // Objects outside a copied tree and assets (Instantiate), addressed by {"$ext": index}.
    std::vector<ExternalRef> externals;

private:
    std::string document_;
    std::string scope_;
    // Segments of the field path, joined only when a message needs them (reading is the hot
    // path of Instantiate): a name, or an index when `name` is null.
    struct PathPart {
        std::string_view name;
        size_t index = 0;
        bool is_index = false;
    };
    std::vector<PathPart> path_;
    std::unordered_map<std::string, Object*> ids_;
    size_t errors_ = 0;
    size_t warnings_ = 0;
};

class WriteContext {
public:
    // Ids of the objects and components being written; a reference to anything else is written
    // as {"$ext": n} into `externals` when keep_externals, else as null.
    std::unordered_map<const Object*, Json> ids;
    bool keep_externals = false;
    // Floats as their exact double instead of their shortest text: for copies that are read
    // straight back, where the text form would only cost time.
    bool exact_floats = false;
    std::vector<ExternalRef> externals;
    std::string document;

    Json IdOf(const Object* obj);
    Json ExternalOf(const Object* obj, std::shared_ptr<Object> shared = nullptr);
    void Warning(std::string_view message);
};

// ---- codecs -------------------------------------------------------------------------------
namespace authored_detail {
// The registered full name of a C++ type, else its readable C++ name.
std::string TypeLabel(const std::type_info& type);
}  // namespace authored_detail

template <class T>
class Fields;

template <class T>
concept HasInlineDeclaration = requires(Fields<T>& f) { T::DeclareFields(f); };

// Reads one field; an exception from a setter (an argument check) becomes an error of that field.
bool ReadOneField(const FieldInfo& field, void* target, const Json& value, ReadContext& ctx);

// Reads the members of `j` into `target` by the field set; unknown members are warned about.
bool ReadFieldSet(const FieldSet& set, void* target, const Json& j, ReadContext& ctx, bool warn_unknown = true);
void WriteFieldSet(const FieldSet& set, const void* target, Json& out, WriteContext& ctx);

template <class T>
const FieldSet* RecordFieldSet();

// FieldCodec<T>::kind, Read(j, value, ctx) -> ok, Write(value, ctx) -> Json.
// The primary template is the codec of declared plain records (a JSON object of their fields);
// every other kind is a specialisation below.
template <class T>
struct FieldCodec {
    static_assert(std::is_class_v<T> && !std::is_base_of_v<Object, T>,
                  "no field codec for this type (Objects are fields only by reference)");
    static constexpr const char* kind = "an object";
    static bool Read(const Json& j, T& v, ReadContext& ctx) {
        const FieldSet* set = RecordFieldSet<T>();
        if (!set) {
            if (j.is_object() && j.empty()) return true;  // what the writer makes of it
            ctx.Error("record type " + authored_detail::TypeLabel(typeid(T)) + " declares no fields");
            return false;
        }
        if (!j.is_object()) return ctx.WrongKind(kind, j);
        return ReadFieldSet(*set, &v, j, ctx);
    }
    static Json Write(const T& v, WriteContext& ctx) {
        Json out = Json::object();
        if (const FieldSet* set = RecordFieldSet<T>()) WriteFieldSet(*set, &v, out, ctx);
        return out;
    }
};

template <class T>
concept HasFieldCodec = requires(const Json& j, T& v, const T& cv, ReadContext& r, WriteContext& w) {
    { FieldCodec<T>::Read(j, v, r) } -> std::same_as<bool>;
    { FieldCodec<T>::Write(cv, w) } -> std::same_as<Json>;
};

template <>
struct FieldCodec<bool> {
    static constexpr const char* kind = "a bool";
    static bool Read(const Json& j, bool& v, ReadContext& ctx) {
        if (!j.is_boolean()) return ctx.WrongKind(kind, j);
        v = j.get<bool>();
        return true;
    }
    static Json Write(bool v, WriteContext&) { return v; }
};

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct FieldCodec<T> {
    static constexpr const char* kind = "an integer";
    static bool Read(const Json& j, T& v, ReadContext& ctx) {
        if (j.is_number_unsigned()) {
            auto u = j.get<unsigned long long>();
            if (u > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return OutOfRange(j, ctx);
            v = static_cast<T>(u);
            return true;
        }
        if (j.is_number_integer()) {
            auto i = j.get<long long>();
            if constexpr (std::is_unsigned_v<T>) {
                if (i < 0 || static_cast<unsigned long long>(i) > std::numeric_limits<T>::max()) return OutOfRange(j, ctx);
            } else {
                if (i < static_cast<long long>(std::numeric_limits<T>::min()) ||
                    i > static_cast<long long>(std::numeric_limits<T>::max()))
                    return OutOfRange(j, ctx);
            }
            v = static_cast<T>(i);
            return true;
        }
        if (j.is_number_float()) {
            // Tools often write whole numbers as 3.0; anything else is not an integer.
            double d = j.get<double>();
            if (std::isfinite(d) && d == std::floor(d) && d >= static_cast<double>(std::numeric_limits<T>::min()) &&
                d <= static_cast<double>(std::numeric_limits<T>::max())) {
                v = static_cast<T>(d);
                return true;
            }
        }
        return ctx.WrongKind(kind, j);
    }
    static Json Write(T v, WriteContext&) { return v; }

private:
    static bool OutOfRange(const Json& j, ReadContext& ctx) {
        ctx.Error("value " + j.dump() + " is out of range");
        return false;
    }
};

// Non-finite numbers have no JSON form; they travel as these strings.
bool ReadFloatingText(const std::string& s, double& out);
Json WriteFloating(double v);
// The double nearest to the float's shortest decimal text.
double ShortestFloatAsDouble(float f);

template <class T>
    requires std::is_floating_point_v<T>
struct FieldCodec<T> {
    static constexpr const char* kind = "a number";
    static bool Read(const Json& j, T& v, ReadContext& ctx) {
        if (j.is_number()) {
            v = static_cast<T>(j.get<double>());
            return true;
        }
        double d = 0;
        if (j.is_string() && ReadFloatingText(j.get_ref<const std::string&>(), d)) {
            v = static_cast<T>(d);
            return true;
        }
        return ctx.WrongKind(kind, j);
    }
    static Json Write(T v, WriteContext& ctx) {
        if constexpr (std::is_same_v<T, float>) {
            // Through the float's shortest text so 0.1f is written 0.1, not 0.10000000149.
            return WriteFloating(ctx.exact_floats ? static_cast<double>(v) : ShortestFloatAsDouble(v));
        } else {
            (void)ctx;
            return WriteFloating(v);
        }
    }
};

template <>
struct FieldCodec<std::string> {
    static constexpr const char* kind = "a string";
    static bool Read(const Json& j, std::string& v, ReadContext& ctx) {
        if (!j.is_string()) return ctx.WrongKind(kind, j);
        v = j.get<std::string>();
        return true;
    }
    static Json Write(const std::string& v, WriteContext&) { return v; }
};

template <class E>
    requires std::is_enum_v<E>
struct FieldCodec<E> {
    static constexpr const char* kind = "an enum name or number";
    static bool Read(const Json& j, E& v, ReadContext& ctx) {
        using U = std::underlying_type_t<E>;
        if (j.is_string()) {
            const EnumTable* table = FindEnumTable(typeid(E));
            const auto& name = j.get_ref<const std::string&>();
            const long long* value = table ? table->ValueOf(name) : nullptr;
            if (!value) {
                ctx.Error("unknown enum name '" + name + "'");
                return false;
            }
            v = static_cast<E>(static_cast<U>(*value));
            return true;
        }
        if (j.is_number()) {
            U u{};
            if (!FieldCodec<U>::Read(j, u, ctx)) return false;
            v = static_cast<E>(u);
            return true;
        }
        return ctx.WrongKind(kind, j);
    }
    static Json Write(E v, WriteContext&) {
        auto n = static_cast<long long>(static_cast<std::underlying_type_t<E>>(v));
        if (const EnumTable* table = FindEnumTable(typeid(E)))
            if (const std::string* name = table->NameOf(n)) return *name;
        return n;
    }
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static constexpr const char* kind = "an array";
    static bool Read(const Json& j, std::vector<T>& v, ReadContext& ctx) {
        if (!j.is_array()) return ctx.WrongKind(kind, j);
        std::vector<T> out(j.size());
        bool ok = true;
        for (size_t i = 0; i < j.size(); ++i) {
            ctx.PushIndex(i);
            ok = FieldCodec<T>::Read(j[i], out[i], ctx) && ok;
            ctx.Pop();
        }
        // Elements that failed keep their default; the rest of the list still loads.
        v = std::move(out);
        return ok;
    }
    static Json Write(const std::vector<T>& v, WriteContext& ctx) {
        Json out = Json::array();
        for (const T& e : v) out.push_back(FieldCodec<T>::Write(e, ctx));
        return out;
    }
};

// std::vector<bool> is a proxy container; handled on its own.
template <>
struct FieldCodec<std::vector<bool>> {
    static constexpr const char* kind = "an array";
    static bool Read(const Json& j, std::vector<bool>& v, ReadContext& ctx);
    static Json Write(const std::vector<bool>& v, WriteContext& ctx);
};

template <class T, size_t N>
struct FieldCodec<std::array<T, N>> {
    static constexpr const char* kind = "an array";
    static bool Read(const Json& j, std::array<T, N>& v, ReadContext& ctx) {
        if (!j.is_array()) return ctx.WrongKind(kind, j);
        bool ok = true;
        if (j.size() != N) {
            ctx.Error("expected " + std::to_string(N) + " elements, found " + std::to_string(j.size()));
            ok = false;
        }
        for (size_t i = 0; i < N && i < j.size(); ++i) {
            ctx.PushIndex(i);
            ok = FieldCodec<T>::Read(j[i], v[i], ctx) && ok;
            ctx.Pop();
        }
        return ok;
    }
    static Json Write(const std::array<T, N>& v, WriteContext& ctx) {
        Json out = Json::array();
        for (const T& e : v) out.push_back(FieldCodec<T>::Write(e, ctx));
        return out;
    }
};

// A layer mask: its bits as a number, or a list of layer names.
template <>
struct FieldCodec<LayerMask> {
    static constexpr const char* kind = "a layer mask";
    static bool Read(const Json& j, LayerMask& v, ReadContext& ctx);
    static Json Write(const LayerMask& v, WriteContext& ctx);
};

// ---- references ---------------------------------------------------------------------------
template <class T>
constexpr bool kIsSceneObject = std::is_base_of_v<GameObject, T> || std::is_base_of_v<Component, T> ||
                                std::is_same_v<T, Object>;

namespace authored_detail {

// Reads a document reference: null, an id, or {"$ext": n}. Answers false on an error (reported).
// {"asset": path} names a template object (prefab) or another asset of the field's type.
bool ReadObjectRef(const Json& j, ReadContext& ctx, const std::type_info& type, Object*& out);
Json WriteObjectRef(const Object* obj, WriteContext& ctx);
// `raw` is the asset, `shared` its owner when the resolver (or a copied field) shares it.
bool ReadAssetRef(const Json& j, ReadContext& ctx, const std::type_info& type, Object*& raw,
                  std::shared_ptr<Object>& shared);
Json WriteAssetRef(const Object* obj, WriteContext& ctx, std::shared_ptr<Object> shared = nullptr);

// A referenced object as the field's type: a component field given a game object's id takes
// that object's first component of the type; a game-object field given a component's id takes
// the component's game object.
template <class T>
T* AsTarget(Object* obj) {
    if (!obj) return nullptr;
    if (auto* t = dynamic_cast<T*>(obj)) return t;
    if constexpr (std::is_base_of_v<Component, T>) {
        if (auto* go = dynamic_cast<GameObject*>(obj)) return go->GetComponent<T>();
        if (auto* c = dynamic_cast<Component*>(obj)) return c->gameObject() ? c->gameObject()->GetComponent<T>() : nullptr;
    }
    if constexpr (std::is_same_v<T, GameObject>) {
        if (auto* c = dynamic_cast<Component*>(obj)) return c->gameObject();
    }
    return nullptr;
}

template <class T>
bool ReadRef(const Json& j, ReadContext& ctx, T*& out) {
    if constexpr (kIsSceneObject<T>) {
        Object* obj = nullptr;
        if (!ReadObjectRef(j, ctx, typeid(T), obj)) return false;
        T* t = AsTarget<T>(obj);
        if (obj && !t) {
            ctx.Error("reference " + j.dump() + " is not a " + TypeLabel(typeid(T)));
            return false;
        }
        out = t;
        return true;
    } else {
        Object* raw = nullptr;
        std::shared_ptr<Object> shared;
        if (!ReadAssetRef(j, ctx, typeid(T), raw, shared)) return false;
        out = dynamic_cast<T*>(raw);
        return true;
    }
}

template <class T>
Json WriteRef(const T* obj, WriteContext& ctx) {
    if constexpr (kIsSceneObject<T>) {
        return WriteObjectRef(obj, ctx);
    } else {
        return WriteAssetRef(obj, ctx);
    }
}

}  // namespace authored_detail

template <class T>
    requires std::is_base_of_v<Object, T>
struct FieldCodec<T*> {
    static constexpr const char* kind = kIsSceneObject<T> ? "an object reference" : "an asset path";
    static bool Read(const Json& j, T*& v, ReadContext& ctx) { return authored_detail::ReadRef(j, ctx, v); }
    static Json Write(const T* v, WriteContext& ctx) {
        return authored_detail::WriteRef<T>(Object::IsAlive(v) ? v : nullptr, ctx);
    }
};

template <class T>
struct FieldCodec<WeakRef<T>> {
    static constexpr const char* kind = kIsSceneObject<T> ? "an object reference" : "an asset path";
    static bool Read(const Json& j, WeakRef<T>& v, ReadContext& ctx) {
        T* t = nullptr;
        if (!authored_detail::ReadRef(j, ctx, t)) return false;
        v = WeakRef<T>(t);
        return true;
    }
    static Json Write(const WeakRef<T>& v, WriteContext& ctx) { return authored_detail::WriteRef<T>(v.Get(), ctx); }
};

template <class T>
    requires std::is_base_of_v<Object, T>
struct FieldCodec<std::shared_ptr<T>> {
    static constexpr const char* kind = "an asset path";
    static bool Read(const Json& j, std::shared_ptr<T>& v, ReadContext& ctx) {
        Object* raw = nullptr;
        std::shared_ptr<Object> shared;
        if (!authored_detail::ReadAssetRef(j, ctx, typeid(T), raw, shared)) return false;
        v = std::dynamic_pointer_cast<T>(shared);
        if (raw && !v) ctx.Warning("asset " + j.dump() + " is not shared; the reference is null");
        return true;
    }
    static Json Write(const std::shared_ptr<T>& v, WriteContext& ctx) {
        if (!Object::IsAlive(v.get())) return nullptr;
        return authored_detail::WriteAssetRef(v.get(), ctx, std::static_pointer_cast<Object>(v));
    }
};

// ---- the declaration builder ----------------------------------------------------------------
template <class T>
class Fields {
public:
    explicit Fields(FieldSet& set) : set_(&set) {}

    // A data member.
    template <class M>
        requires HasFieldCodec<M>
    Fields& Field(std::string name, M T::*member) {
        FieldInfo info;
        info.name = std::move(name);
        info.kind = FieldCodec<M>::kind;
        info.read = [member](void* target, const Json& j, ReadContext& ctx) {
            return FieldCodec<M>::Read(j, static_cast<T*>(target)->*member, ctx);
        };
        info.write = [member](const void* target, WriteContext& ctx) {
            return FieldCodec<M>::Write(static_cast<const T*>(target)->*member, ctx);
        };
        set_->Add(std::move(info));
        return *this;
    }

    // Through accessors: `get` answers the value (or a reference), `set` takes it. Reading
    // starts from the current value, so a partial record keeps what it does not name.
    template <class G, class S>
    Fields& Property(std::string name, G get, S set) {
        AddProperty(std::move(name), get, set, true);
        return *this;
    }
    // Read-only in documents' sense of "accepted but never written": another spelling of a
    // value that a written field already carries (e.g. Euler angles beside a rotation).
    template <class G, class S>
    Fields& InputAlias(std::string name, G get, S set) {
        AddProperty(std::move(name), get, set, false);
        return *this;
    }

private:
    template <class G, class S>
    void AddProperty(std::string name, G get, S set, bool written) {
        using V = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
        static_assert(HasFieldCodec<V>, "property type has no field codec");
        FieldInfo info;
        info.name = std::move(name);
        info.kind = FieldCodec<V>::kind;
        info.written = written;
        info.read = [get, set](void* target, const Json& j, ReadContext& ctx) {
            T& obj = *static_cast<T*>(target);
            V value = std::invoke(get, std::as_const(obj));
            if (!FieldCodec<V>::Read(j, value, ctx)) return false;
            std::invoke(set, obj, value);
            return true;
        };
        info.write = [get](const void* target, WriteContext& ctx) {
            return FieldCodec<V>::Write(std::invoke(get, *static_cast<const T*>(target)), ctx);
        };
        set_->Add(std::move(info));
    }

    FieldSet* set_;
};

template <class T>
const FieldSet* RecordFieldSet() {
    if (FieldSet* set = FindRecordFields(typeid(T))) return set;
    if constexpr (HasInlineDeclaration<T>) {
        FieldSet& set = RecordFieldsFor(typeid(T));
        Fields<T> f(set);
        T::DeclareFields(f);
        return &set;
    } else {
        return nullptr;
    }
}

// A plain record's fields (replaces an earlier declaration of the same type).
template <class T>
Fields<T> DeclareRecord() {
    FieldSet& set = RecordFieldsFor(typeid(T));
    set = FieldSet();
    return Fields<T>(set);
}

template <class E>
    requires std::is_enum_v<E>
void DeclareEnum(std::initializer_list<std::pair<const char*, E>> names) {
    EnumTable table;
    for (const auto& [name, value] : names)
        table.entries.emplace_back(name, static_cast<long long>(static_cast<std::underlying_type_t<E>>(value)));
    SetEnumTable(typeid(E), std::move(table));
}

// Fields of an Object type already in the type registry (core's types, or types registered
// elsewhere). Fields of parent types are read and written too, parents first. Null builder
// target (and an error) when T is not registered.
template <class T>
    requires std::is_base_of_v<Object, T>
Fields<T> DeclareFields();

// Registers T (with its parent) in the type registry when it is not there yet, then answers its
// field builder. For components and for data-asset types alike.
template <class T, class Parent>
    requires std::is_base_of_v<Object, T>
Fields<T> DeclareComponent(std::string fullName);
template <class T, class Parent>
    requires std::is_base_of_v<Object, T>
Fields<T> DeclareDataType(std::string fullName) {
    return DeclareComponent<T, Parent>(std::move(fullName));
}

namespace authored_detail {
FieldSet& OrphanFieldSet();  // target of builders whose type could not be found
template <class T>
FieldSet& AttachFieldSet(TypeInfo* type) {
    FieldSet& set = TypeFieldsFor(type);
    set.cast = [](Object* o) -> void* { return static_cast<void*>(static_cast<T*>(o)); };
    set.ccast = [](const Object* o) -> const void* { return static_cast<const void*>(static_cast<const T*>(o)); };
    return set;
}
void ReportUndeclaredType(const char* cppName);
}  // namespace authored_detail

}  // namespace OvraEngine

#include "engine/core/type_registry.h"

namespace OvraEngine {

template <class T>
    requires std::is_base_of_v<Object, T>
Fields<T> DeclareFields() {
    TypeInfo* type = nullptr;
    if (const TypeInfo* t = TypeRegistry::Of<T>(); t && t->cppType() == std::type_index(typeid(T)))
        type = TypeRegistry::FindMutable(t->fullName());
    if (!type) {
        authored_detail::ReportUndeclaredType(typeid(T).name());
        return Fields<T>(authored_detail::OrphanFieldSet());
    }
    return Fields<T>(authored_detail::AttachFieldSet<T>(type));
}

template <class T, class Parent>
    requires std::is_base_of_v<Object, T>
Fields<T> DeclareComponent(std::string fullName) {
    if (!TypeRegistry::Of<T>() || TypeRegistry::Of<T>()->cppType() != std::type_index(typeid(T))) {
        if (!TypeRegistry::Register<T, Parent>(std::move(fullName))) return Fields<T>(authored_detail::OrphanFieldSet());
    }
    return DeclareFields<T>();
}

}  // namespace OvraEngine

// The math codecs are specialisations of FieldCodec; they must be seen wherever a field is
// declared, or a math field would silently be taken for an undeclared record.
#include "engine/serialize/math_fields.h"
