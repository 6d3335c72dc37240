/*
 * Holds the registries behind authored fields and the non-template half of reading and writing
 * them. Declarations fill field sets and enum tables keyed by C++ type or attached to a registered
 * type; ReadFieldSet and WriteFieldSet then walk such a set and call the closures stored in it,
 * which lead back to the codecs and reference functions here. A ReadContext or WriteContext goes
 * along with each call and carries the ids, the outside objects and the place used in messages.
 * Ids must be registered before references to them are read, and the asset resolver must be set
 * before asset paths can resolve.
 */
#include "engine/serialize/fields.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/core/log.h"
#include "engine/core/type_name.h"
#include "engine/core/type_registry.h"
#include "engine/serialize/document.h"

namespace OvraEngine {

namespace {

const char kFieldsAttachment[] = "OvraEngine.AuthoredFields";

// A function-local static is built on first call, so declarations that run during another file's
// static initialisation find it ready. The two maps below rely on the same rule.
AssetResolver& ResolverSlot() {
    static AssetResolver resolver;
    return resolver;
}

// Callers keep pointers and references to the sets. An unordered_map does not move its elements
// when it grows, so declaring further types leaves those pointers valid.
std::unordered_map<std::type_index, FieldSet>& RecordSets() {
    static std::unordered_map<std::type_index, FieldSet> sets;
    return sets;
}

std::unordered_map<std::type_index, EnumTable>& EnumTables() {
    static std::unordered_map<std::type_index, EnumTable> tables;
    return tables;
}

// Any program that declares authored fields links this file; it then also gets the copier
// behind Object::Instantiate without having to remember InitializeAuthoredData().
[[maybe_unused]] const bool kInstantiateInstalled = [] {
    Object::SetInstantiateHandler([](const Object* original, Transform* parent, bool worldPositionStays) {
        return InstantiateObject(original, parent, worldPositionStays);
    });
    // The value is of no interest; initialising the constant is what makes the lambda run at
    // program start.
    return true;
}();

}  // namespace

const char* JsonKindName(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a bool";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a number";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        default: return "an unknown value";
    }
}

void SetAssetResolver(AssetResolver resolver) { ResolverSlot() = std::move(resolver); }
const AssetResolver& GetAssetResolver() { return ResolverSlot(); }

// ---- field sets -----------------------------------------------------------------------------
const FieldInfo* FieldSet::Find(std::string_view name) const {
    // The answer points into the vector, so a later Add, which may reallocate it, can leave it
    // dangling.
    for (const auto& f : fields_)
        if (f.name == name) return &f;
    return nullptr;
}

void FieldSet::Add(FieldInfo info) {
    // A second declaration of the same name replaces the first, so a type can be re-declared.
    for (auto& f : fields_)
        if (f.name == info.name) {
            // Replacing in place keeps the field's position, and with it the order in which
            // members are written.
            f = std::move(info);
            return;
        }
    fields_.push_back(std::move(info));
}

FieldSet* FindRecordFields(std::type_index type) {
    auto it = RecordSets().find(type);
    return it == RecordSets().end() ? nullptr : &it->second;
}
// Creates an empty set for a type not seen before. From then on FindRecordFields answers non-null
// for that type, even if no field is ever added.
FieldSet& RecordFieldsFor(std::type_index type) { return RecordSets()[type]; }

FieldSet* FindTypeFields(const TypeInfo* type) {
    return type ? type->GetAttachment<FieldSet>(kFieldsAttachment) : nullptr;
}
FieldSet& TypeFieldsFor(TypeInfo* type) {
    if (FieldSet* set = type->GetAttachment<FieldSet>(kFieldsAttachment)) return *set;
    auto set = std::make_shared<FieldSet>();
    // The address is taken before the move, because `set` is null once its ownership has gone to
    // the attachment.
    FieldSet* raw = set.get();
    type->SetAttachment<FieldSet>(kFieldsAttachment, std::move(set));
    return *raw;
}

namespace authored_detail {
// Gives a builder whose type lookup failed a real set to write to, so the chained Field and
// Property calls need no null check.
FieldSet& OrphanFieldSet() {
    static FieldSet orphan;
    return orphan;
}
void ReportUndeclaredType(const char* cppName) {
    Debug::LogError(std::string("authored fields: type ") + cppName + " is not in the type registry");
}
}  // namespace authored_detail

// With several names for one value the first declared wins: entries {"A", 1}, {"B", 1} write 1 as
// "A", while ValueOf still accepts both names.
const std::string* EnumTable::NameOf(long long v) const {
    for (const auto& [name, value] : entries)
        if (value == v) return &name;
    return nullptr;
}
const long long* EnumTable::ValueOf(std::string_view name) const {
    for (const auto& e : entries)
        if (e.first == name) return &e.second;
    return nullptr;
}
EnumTable* FindEnumTable(std::type_index type) {
    auto it = EnumTables().find(type);
    return it == EnumTables().end() ? nullptr : &it->second;
}
void SetEnumTable(std::type_index type, EnumTable table) { EnumTables()[type] = std::move(table); }

// ---- numbers --------------------------------------------------------------------------------
bool ReadFloatingText(const std::string& s, double& out) {
    // Only these exact spellings count. For other text `out` stays untouched and the caller
    // reports the wrong kind.
    if (s == "Infinity") {
        out = std::numeric_limits<double>::infinity();
    } else if (s == "-Infinity") {
        out = -std::numeric_limits<double>::infinity();
    } else if (s == "NaN") {
        out = std::numeric_limits<double>::quiet_NaN();
    } else {
        return false;
    }
    return true;
}

Json WriteFloating(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return v;
}

// Widening 0.1f directly gives 0.10000000149..., which would show up in the document. Its shortest
// text is "0.1", and parsing that gives the double 0.1, which is written as 0.1.
double ShortestFloatAsDouble(float f) {
    if (!std::isfinite(f)) return f;
    char buf[64];
    // to_chars writes no terminator, so one is added at res.ptr before strtod reads the buffer.
    auto res = std::to_chars(buf, buf + sizeof(buf), f);
    *res.ptr = '\0';
    return std::strtod(buf, nullptr);
}

bool FieldCodec<std::vector<bool>>::Read(const Json& j, std::vector<bool>& v, ReadContext& ctx) {
    if (!j.is_array()) return ctx.WrongKind(kind, j);
    std::vector<bool> out(j.size());
    bool ok = true;
    for (size_t i = 0; i < j.size(); ++i) {
        ctx.PushIndex(i);
        // Elements of vector<bool> are proxies that cannot bind to bool&, so each value is read
        // into a local first. A failed element becomes false: [true, "x", true] yields true,
        // false, true and the answer is false.
        bool b = false;
        ok = FieldCodec<bool>::Read(j[i], b, ctx) && ok;
        out[i] = b;
        ctx.Pop();
    }
    v = std::move(out);
    return ok;
}

Json FieldCodec<std::vector<bool>>::Write(const std::vector<bool>& v, WriteContext&) {
    Json out = Json::array();
    for (bool b : v) out.push_back(b);
    return out;
}

// Accepts two forms. A list sets one bit per name, so names on layers 2 and 5 give 4 | 32 = 36,
// and an empty list gives an empty mask. A number is taken as the bits themselves.
bool FieldCodec<LayerMask>::Read(const Json& j, LayerMask& v, ReadContext& ctx) {
    if (j.is_array()) {
        int bits = 0;
        bool ok = true;
        for (size_t i = 0; i < j.size(); ++i) {
            ctx.PushIndex(i);
            std::string name;
            if (FieldCodec<std::string>::Read(j[i], name, ctx)) {
                int layer = LayerMask::NameToLayer(name);
                if (layer < 0) {
                    ctx.Error("unknown layer '" + name + "'");
                    ok = false;
                } else {
                    bits |= 1 << layer;
                }
            } else {
                ok = false;
            }
            ctx.Pop();
        }
        // Known names still count, so one stale name does not empty the mask.
        v = LayerMask(bits);
        return ok;
    }
    if (j.is_number()) {
        // Masks are 32 bits; "everything" is often authored as 4294967295 or -1.
        long long n = 0;
        if (!FieldCodec<long long>::Read(j, n, ctx)) return false;
        // The range spans both the signed and the unsigned 32-bit reading, from -2147483648 to
        // 4294967295.
        if (n < std::numeric_limits<int>::min() || n > static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
            ctx.Error("value " + j.dump() + " is out of range");
            return false;
        }
        // Going through uint32_t folds both spellings into the same bits: -1 and 4294967295 each
        // become 0xFFFFFFFF, stored as the int -1. Write therefore emits -1 for a full mask, which
        // Read accepts again.
        v = LayerMask(static_cast<int>(static_cast<uint32_t>(n)));
        return true;
    }
    return ctx.WrongKind(kind, j);
}

Json FieldCodec<LayerMask>::Write(const LayerMask& v, WriteContext&) { return v.value; }

// ---- contexts -------------------------------------------------------------------------------
ReadContext::ReadContext(std::string document) : document_(std::move(document)) {}

void ReadContext::PushField(std::string_view name) { path_.push_back({name, 0, false}); }
void ReadContext::PushIndex(size_t index) { path_.push_back({{}, index, true}); }
void ReadContext::Pop() {
    if (!path_.empty()) path_.pop_back();
}

// Parts that are empty are left out together with their separators. Document "scene 'town.json'",
// scope "object 'Door'" and the segments items, 2, name give "scene 'town.json': object 'Door'
// field 'items[2].name'".
std::string ReadContext::Where() const {
    std::string out = document_;
    if (!scope_.empty()) out += (out.empty() ? "" : ": ") + scope_;
    if (!path_.empty()) {
        std::string path;
        for (const PathPart& part : path_) {
            if (part.is_index) {
                path += "[" + std::to_string(part.index) + "]";
            } else {
                if (!path.empty()) path += ".";
                path += part.name;
            }
        }
        out += (out.empty() ? "field '" : " field '") + path + "'";
    }
    return out;
}

void ReadContext::Error(std::string_view message) {
    ++errors_;
    Debug::LogError(Where() + ": " + std::string(message));
}
void ReadContext::Warning(std::string_view message) {
    ++warnings_;
    Debug::LogWarning(Where() + ": " + std::string(message));
}
bool ReadContext::WrongKind(const char* expected, const Json& found) {
    Error(std::string("expected ") + expected + ", found " + JsonKindName(found));
    return false;
}

// The prefix keeps the number 7 ("#7") apart from the string "7" ("$7"). Unsigned is tested first
// because nlohmann's is_number_integer is also true for unsigned values, and those above the long
// long range would come out wrong through the second branch.
std::string ReadContext::IdKey(const Json& id) {
    if (id.is_number_unsigned()) return "#" + std::to_string(id.get<unsigned long long>());
    if (id.is_number_integer()) return "#" + std::to_string(id.get<long long>());
    if (id.is_string() && !id.get_ref<const std::string&>().empty()) return "$" + id.get<std::string>();
    return {};
}
void ReadContext::RegisterId(const Json& id, Object* obj) {
    std::string key = IdKey(id);
    if (key.empty()) {
        Error("id " + id.dump() + " is not an integer or a non-empty string");
        return;
    }
    // emplace keeps the existing entry, so after a duplicate is reported, references go on
    // resolving to the object registered first.
    if (!ids_.emplace(key, obj).second) Error("duplicate id " + id.dump());
}
Object* ReadContext::FindId(const Json& id) const {
    // An invalid id has an empty key, which RegisterId never stores, so the lookup simply misses.
    auto it = ids_.find(IdKey(id));
    return it == ids_.end() ? nullptr : it->second;
}

// A null Json means "not known here", and WriteObjectRef tests for it. With keep_externals set, an
// object without an id gets an {"$ext": n} instead.
Json WriteContext::IdOf(const Object* obj) {
    auto it = ids.find(obj);
    if (it != ids.end()) return it->second;
    if (keep_externals) return ExternalOf(obj);
    return nullptr;
}

// The number is the object's position in `externals`, so the reading context needs the same list
// in the same order. Two different objects get 0 and 1, and meeting the first again answers 0.
Json WriteContext::ExternalOf(const Object* obj, std::shared_ptr<Object> shared) {
    for (size_t i = 0; i < externals.size(); ++i)
        if (externals[i].ref.Get() == obj) {
            // The object may have been met first through a raw pointer. Once a shared_ptr field
            // refers to it too, its owner is added to keep it alive through the copy.
            if (shared && !externals[i].shared) externals[i].shared = std::move(shared);
            return Json{{"$ext", i}};
        }
    externals.push_back({WeakRef<Object>(const_cast<Object*>(obj)), std::move(shared)});
    return Json{{"$ext", externals.size() - 1}};
}

void WriteContext::Warning(std::string_view message) {
    Debug::LogWarning((document.empty() ? std::string() : document + ": ") + std::string(message));
}

// ---- references -----------------------------------------------------------------------------
namespace authored_detail {

std::string TypeLabel(const std::type_info& type) {
    if (const TypeInfo* t = TypeRegistry::Find(type)) return t->fullName();
    return DemangledTypeName(type);
}

bool ReadObjectRef(const Json& j, ReadContext& ctx, const std::type_info& type, Object*& out) {
    out = nullptr;
    if (j.is_null()) return true;
    if (j.is_object()) {
        auto ext = j.find("$ext");
        // The index is checked against the list, so in a document read without externals {"$ext":
        // 0} falls through and is reported as a wrong kind.
        if (ext != j.end() && ext->is_number_unsigned() && ext->get<size_t>() < ctx.externals.size()) {
            // An outside object that has gone since the copy started reads as null.
            out = ctx.externals[ext->get<size_t>()].ref.Get();
            return true;
        }
        // A template object (prefab) or another asset that is a game object or component.
        auto asset = j.find("asset");
        if (asset != j.end() && j.size() == 1) {
            std::shared_ptr<Object> shared;
            if (!ReadAssetRef(*asset, ctx, type, out, shared)) return false;
            return true;
        }
        return ctx.WrongKind("an object reference", j);
    }
    if (ReadContext::IdKey(j).empty()) return ctx.WrongKind("an object reference", j);
    // Finds only ids registered so far; a target registered after this point would be reported as
    // dangling.
    out = ctx.FindId(j);
    if (!out) {
        ctx.Error("dangling reference to id " + j.dump());
        return false;
    }
    return true;
}

Json WriteObjectRef(const Object* obj, WriteContext& ctx) {
    if (!obj) return nullptr;
    Json id = ctx.IdOf(obj);
    if (!id.is_null()) return id;
    // Not in the document: a template object or other asset is written by its path.
    const AssetResolver& resolver = GetAssetResolver();
    // Calling an empty std::function throws, so a resolver without path_of is treated as having no
    // path.
    std::string path = resolver.path_of ? resolver.path_of(obj) : std::string();
    if (!path.empty()) return Json{{"asset", path}};
    ctx.Warning("reference to '" + obj->name() + "' outside the document is written as null");
    return nullptr;
}

bool ReadAssetRef(const Json& j, ReadContext& ctx, const std::type_info& type, Object*& raw,
                  std::shared_ptr<Object>& shared) {
    raw = nullptr;
    shared.reset();
    if (j.is_null()) return true;
    if (j.is_object()) {
        auto ext = j.find("$ext");
        if (ext != j.end() && ext->is_number_unsigned() && ext->get<size_t>() < ctx.externals.size()) {
            const ExternalRef& e = ctx.externals[ext->get<size_t>()];
            raw = e.ref.Get();
            if (raw) shared = e.shared;
            return true;
        }
        return ctx.WrongKind("an asset path", j);
    }
    if (!j.is_string()) return ctx.WrongKind("an asset path", j);
    const auto& path = j.get_ref<const std::string&>();
    if (path.empty()) return true;
    const AssetResolver& resolver = GetAssetResolver();
    if (resolver.load) shared = resolver.load(path, type);
    raw = shared.get();
    // An asset that does not resolve is a warning and still answers true, so the field is set to
    // null instead of keeping its old value. The same happens while no resolver is set.
    if (!raw) ctx.Warning("asset '" + path + "' could not be resolved; the reference is null");
    return true;
}

Json WriteAssetRef(const Object* obj, WriteContext& ctx, std::shared_ptr<Object> shared) {
    if (!obj) return nullptr;
    // A copy keeps pointing at the very same asset, with or without a path.
    if (ctx.keep_externals) return ctx.ExternalOf(obj, std::move(shared));
    const AssetResolver& resolver = GetAssetResolver();
    std::string path = resolver.path_of ? resolver.path_of(obj) : std::string();
    if (path.empty()) {
        ctx.Warning("asset '" + obj->name() + "' has no path; the reference is written as null");
        return nullptr;
    }
    return path;
}

}  // namespace authored_detail

// ---- records --------------------------------------------------------------------------------
bool ReadOneField(const FieldInfo& field, void* target, const Json& value, ReadContext& ctx) {
    // Field closures can run setters that throw. Catching here turns that into an error at the
    // current path and lets ReadFieldSet go on to its Pop and the next member.
    try {
        return field.read(target, value, ctx);
    } catch (const std::exception& e) {
        ctx.Error(std::string("value rejected: ") + e.what());
    } catch (...) {
        ctx.Error("value rejected");
    }
    return false;
}

// Walks the document's members, not the set, so fields the document does not name keep their
// values and setters run in document order. `j` must be an object, since key() throws on iterators
// of other kinds, and `target` must be the address of the type the set was declared for, because
// the closures cast it back unchecked.
bool ReadFieldSet(const FieldSet& set, void* target, const Json& j, ReadContext& ctx, bool warn_unknown) {
    bool ok = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const FieldInfo* field = set.Find(it.key());
        ctx.PushField(it.key());
        if (!field) {
            if (warn_unknown) ctx.Warning("unknown field");
        } else {
            // The read stands left of && so that it still runs after an earlier field has failed.
            ok = ReadOneField(*field, target, it.value(), ctx) && ok;
        }
        ctx.Pop();
    }
    return ok;
}

// Adds to `out` without clearing it, so several sets can be written into one object.
void WriteFieldSet(const FieldSet& set, const void* target, Json& out, WriteContext& ctx) {
    for (const auto& field : set.fields()) {
        if (!field.written) continue;
        try {
            // The right side of an assignment is evaluated first, so a getter that throws does not
            // leave an empty member behind.
            out[field.name] = field.write(target, ctx);
        } catch (const std::exception& e) {
            // A getter that throws leaves its field out; the rest of the object is still written.
            ctx.Warning("field '" + field.name + "' could not be written: " + e.what());
        }
    }
}

}  // namespace OvraEngine
