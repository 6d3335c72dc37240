/*
 * Turns scenes, object trees, prefabs and data assets into JSON and back, and copies live objects
 * by doing both in turn. Reading goes through TreeReader, whose steps must run in order: Create
 * for every root, then ReadFields, then Activate. Writing numbers the whole tree with AssignIds
 * before WriteObject emits it, so a reference can name an object that comes later. Both directions
 * find an object's fields through the field sets declared for its registered type and that type's
 * parents. The read and write contexts carry the ids, and the read context also tracks the scope
 * and path used in messages.
 */
#include "engine/serialize/document.h"

#include <fstream>
#include <sstream>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/core/type_registry.h"
#include "engine/serialize/math_fields.h"

namespace OvraEngine {

namespace {

// ---- type chains ------------------------------------------------------------------------------
// The field sets of an object's registered type and its parents, most derived first.
std::vector<const FieldSet*> FieldChain(const TypeInfo* type) {
    std::vector<const FieldSet*> chain;
    // A type without declared fields is passed over, not a stop. If C derives from B and B from A,
    // and only C and A declare fields, the chain is C, A.
    for (const TypeInfo* t = type; t; t = t->parent())
        if (const FieldSet* set = FindTypeFields(t)) chain.push_back(set);
    return chain;
}

// The registered type that exactly matches the object's C++ type; null when the object is of an
// unregistered subclass (its authored form could not name it).
const TypeInfo* ExactType(const Object& obj) {
    const TypeInfo* t = TypeRegistry::TypeOf(&obj);
    // typeid of a reference gives the object's dynamic type, so a match on a mere parent type is
    // turned down here.
    return t && t->cppType() == std::type_index(typeid(obj)) ? t : nullptr;
}

// Used only to warn about unknown members. The reading code looks its members up by their own
// literals, so a new member has to be added in both places.
const char* kObjectKeys[] = {"id", "name", "tag", "layer", "active", "transform", "components", "children"};
const char* kComponentKeys[] = {"type", "id", "enabled", "fields"};

// The array length is deduced from the table, so a key can be added without adjusting a count.
template <size_t N>
bool IsKnownKey(const char* const (&keys)[N], const std::string& key) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// ---- reading object trees ---------------------------------------------------------------------
// Three passes so that references may point forwards and Awake sees a complete tree: create
// every object and component (inactive), read every component's fields, then activate.
class TreeReader {
public:
    // The context is held by reference and must outlive the reader.
    explicit TreeReader(ReadContext& ctx) : ctx_(ctx) {}

    // Call once for each root. Fields wait until ReadFields, so with several roots all of them
    // exist before the first field is read.
    GameObject* Create(const Json& obj, Scene* scene, Transform* parent) {
        GameObject* go = CreateObject(obj, scene, parent, true, 0);
        return go;
    }

    // Deeper trees are not authored by hand or by tools; the limit keeps a hostile document
    // from exhausting the stack.
    static constexpr int kMaxDepth = 512;

    // Works through the queue in the order in which Create met the entries, so of two entries for
    // the same transform the later one is applied last.
    void ReadFields() {
        for (auto& p : pending_) {
            // A transform is looked up now: a kind of Transform may have replaced the plain one.
            Object* target = p.transform_of ? static_cast<Object*>(p.transform_of->transform()) : p.target.Get();
            // Reading one object's fields can run setters with side effects, so a target may be
            // gone by the time its turn comes; its entry is then skipped.
            if (!Object::IsAlive(target)) continue;
            ctx_.SetScope(p.scope);
            if (!p.fields->is_object()) {
                ctx_.PushField(p.fields_key);
                ctx_.WrongKind("an object", *p.fields);
                ctx_.Pop();
                continue;
            }
            ReadObjectFields(*target, *p.fields, ctx_);
        }
        ctx_.SetScope({});
    }

    // Only roots were held back, so only they are switched on here. A root authored with active
    // false stays inactive.
    void Activate() {
        for (auto& r : roots_)
            if (Object::IsAlive(r.go) && r.active) r.go->SetActive(true);
    }

    const std::vector<GameObject*>& created_roots() const { return created_; }

private:
    // One block of fields waiting for the second pass. Either target or transform_of is set, and
    // the other is null.
    struct PendingFields {
        WeakRef<Object> target;
        WeakRef<GameObject> transform_of;  // set: the fields are this object's transform's
        // Points into the caller's document, which must stay alive and unchanged until ReadFields
        // has run.
        const Json* fields;
        std::string scope;
        // The member the block came from, "transform" or "fields", used for the path in a message.
        std::string fields_key;
    };
    struct Root {
        GameObject* go;
        // The authored flag, kept here because the object itself is forced inactive in the
        // meantime.
        bool active;
    };

    // Builds one object with its components and then its children, depth first. Bad members are
    // reported and skipped so that the rest still loads; only an entry that is not an object
    // yields null, and then nothing is created or queued for it.
    GameObject* CreateObject(const Json& obj, Scene* scene, Transform* parent, bool is_root, int depth) {
        if (!obj.is_object()) {
            ctx_.SetScope("object");
            ctx_.WrongKind("an object", obj);
            ctx_.SetScope({});
            return nullptr;
        }
        std::string name = "GameObject";
        if (auto it = obj.find("name"); it != obj.end()) {
            // The name is not known yet, so a bad one is reported under the plain scope "object".
            // Later messages use the name, as in object 'Door'.
            ctx_.SetScope("object");
            ctx_.PushField("name");
            FieldCodec<std::string>::Read(*it, name, ctx_);
            ctx_.Pop();
        }
        const std::string scope = "object " + Quoted(name);
        ctx_.SetScope(scope);

        GameObject* go = GameObject::Create(name, scene);
        bool active = true;
        if (auto it = obj.find("active"); it != obj.end()) {
            ctx_.PushField("active");
            FieldCodec<bool>::Read(*it, active, ctx_);
            ctx_.Pop();
        }
        if (is_root) {
            // Kept inactive until the whole tree is read; activated in the last pass.
            go->SetActive(false);
            roots_.push_back({go, active});
            created_.push_back(go);
        }
        // The local placement is kept on parenting, since the authored transform values are
        // relative to the parent.
        if (parent) go->transform()->SetParent(parent, false);
        // A child can take its own flag at once, because it hangs below a root that is still
        // inactive.
        if (!is_root) go->SetActive(active);

        for (auto it = obj.begin(); it != obj.end(); ++it)
            if (!IsKnownKey(kObjectKeys, it.key())) {
                ctx_.PushField(it.key());
                ctx_.Warning("unknown member");
                ctx_.Pop();
            }

        // Registered in the first pass, so the id is known before any field that may refer to it
        // is read.
        if (auto it = obj.find("id"); it != obj.end()) ctx_.RegisterId(*it, go);
        ReadTag(obj, go);
        ReadLayer(obj, go);
        if (auto it = obj.find("transform"); it != obj.end())
            pending_.push_back({nullptr, WeakRef<GameObject>(go), &*it, scope, "transform"});

        if (auto it = obj.find("components"); it != obj.end()) {
            if (!it->is_array()) {
                ctx_.PushField("components");
                ctx_.WrongKind("an array", *it);
                ctx_.Pop();
            } else {
                for (size_t i = 0; i < it->size(); ++i) CreateComponent((*it)[i], i, go, scope);
            }
        }

        if (auto it = obj.find("children"); it != obj.end()) {
            if (!it->is_array()) {
                ctx_.SetScope(scope);
                ctx_.PushField("children");
                ctx_.WrongKind("an array", *it);
                ctx_.Pop();
            } else {
                // The root has depth 0, so the deepest objects created have depth 511, which makes
                // 512 levels. An empty children array at that depth loses nothing and is not
                // reported.
                if (depth + 1 >= kMaxDepth && !it->empty()) {
                    ctx_.SetScope(scope);
                    ctx_.PushField("children");
                    ctx_.Error("objects nested deeper than " + std::to_string(kMaxDepth) + " levels are left out");
                    ctx_.Pop();
                } else {
                    // Each child clears the scope when it finishes, so code added after this loop
                    // must set the scope again before it reports anything.
                    for (const auto& child : *it) CreateObject(child, scene, go->transform(), false, depth + 1);
                }
            }
        }
        ctx_.SetScope({});
        return go;
    }

    void ReadTag(const Json& obj, GameObject* go) {
        auto it = obj.find("tag");
        if (it == obj.end()) return;
        ctx_.PushField("tag");
        std::string tag;
        if (FieldCodec<std::string>::Read(*it, tag, ctx_)) {
            // An undefined tag is reported and not set, so the object keeps the tag it was created
            // with.
            if (Tags::IsDefined(tag)) {
                go->set_tag(tag);
            } else {
                ctx_.Error("unknown tag " + Quoted(tag));
            }
        }
        ctx_.Pop();
    }

    void ReadLayer(const Json& obj, GameObject* go) {
        auto it = obj.find("layer");
        if (it == obj.end()) return;
        ctx_.PushField("layer");
        // A layer may be given by name or by number; WriteObject writes the number. A name that is
        // not found comes back negative and is an error.
        if (it->is_string()) {
            int layer = LayerMask::NameToLayer(it->get<std::string>());
            if (layer < 0) {
                ctx_.Error("unknown layer " + Quoted(it->get<std::string>()));
            } else {
                go->set_layer(layer);
            }
        } else {
            int layer = 0;
            if (FieldCodec<int>::Read(*it, layer, ctx_)) {
                if (layer < 0 || layer > 31) {
                    ctx_.Error("layer " + std::to_string(layer) + " is not in 0..31");
                } else {
                    go->set_layer(layer);
                }
            }
        }
        ctx_.Pop();
    }

    // Adds one entry of the components list to the object. Each way out sets the scope back to the
    // object's, because the caller goes on to report about the object itself.
    void CreateComponent(const Json& entry, size_t index, GameObject* go, const std::string& object_scope) {
        // Until the type is known the entry is named by its position, counted from 0, as in object
        // 'Door' component #2. The type name replaces the number below.
        std::string scope = object_scope + " component #" + std::to_string(index);
        ctx_.SetScope(scope);
        if (!entry.is_object()) {
            ctx_.WrongKind("an object", entry);
            ctx_.SetScope(object_scope);
            return;
        }
        auto type_it = entry.find("type");
        if (type_it == entry.end() || !type_it->is_string()) {
            ctx_.Error(type_it == entry.end() ? std::string("missing type")
                                              : std::string("type must be a string, found ") + JsonKindName(*type_it));
            ctx_.SetScope(object_scope);
            return;
        }
        const std::string& type_name = type_it->get_ref<const std::string&>();
        scope = object_scope + " component " + Quoted(type_name);
        ctx_.SetScope(scope);

        const TypeInfo* type = TypeRegistry::FindWithEnginePrefix(type_name);
        if (!type) {
            ctx_.Error("unknown type");
        } else if (!type->isComponent()) {
            ctx_.Error("not a component type");
        } else {
            Component* c = nullptr;
            bool is_transform = false;
            // Compares the exact C++ type, so a class derived from Transform goes on to the
            // creation branch.
            if (type->cppType() == std::type_index(typeid(Transform))) {
                c = go->transform();  // every object has one; a Transform entry adds to it
                is_transform = true;
            } else if (type->isAbstract()) {
                ctx_.Error("abstract type cannot be created");
            } else {
                std::unique_ptr<Object> made;
                // A constructor that throws costs only this component; the error is recorded and
                // the remaining entries are still read.
                try {
                    made = type->Create();
                } catch (const std::exception& e) {
                    ctx_.Error(std::string("could not be created: ") + e.what());
                }
                // For a moment two owners hold the same pointer. If the cast fails, comp is null
                // and made still deletes the object.
                std::unique_ptr<Component> comp(dynamic_cast<Component*>(made.get()));
                if (!made) {
                    // reported above
                } else if (comp) {
                    // Gives up the first ownership now that comp has it; otherwise the object
                    // would be deleted twice.
                    made.release();
                    // A kind of Transform takes the plain one's place (and its references).
                    is_transform = dynamic_cast<Transform*>(comp.get()) != nullptr;
                    c = go->AttachComponent(std::move(comp));
                } else {
                    ctx_.Error("type did not create a component");
                }
            }
            // Reached with null after each of the errors above, and then the entry's other members
            // are not looked at.
            if (c) {
                for (auto it = entry.begin(); it != entry.end(); ++it)
                    if (!IsKnownKey(kComponentKeys, it.key())) {
                        ctx_.PushField(it.key());
                        ctx_.Warning("unknown member (fields go in \"fields\")");
                        ctx_.Pop();
                    }
                // A transform's id stands for its object, so it stays right if a kind of
                // Transform replaces the plain one later in the list.
                if (auto it = entry.find("id"); it != entry.end()) ctx_.RegisterId(*it, is_transform ? static_cast<Object*>(go) : c);
                if (auto it = entry.find("enabled"); it != entry.end()) {
                    ctx_.PushField("enabled");
                    bool enabled = true;
                    if (FieldCodec<bool>::Read(*it, enabled, ctx_)) {
                        // Only a Behaviour has an enabled flag. For other components true is
                        // accepted silently, and false gets a warning because it cannot be
                        // honoured.
                        if (auto* b = dynamic_cast<Behaviour*>(c)) {
                            b->set_enabled(enabled);
                        } else if (!enabled) {
                            ctx_.Warning("this component cannot be disabled");
                        }
                    }
                    ctx_.Pop();
                }
                if (auto it = entry.find("fields"); it != entry.end()) {
                    // The object's own "transform" block was queued before its components, so
                    // values in a Transform entry are applied after it.
                    if (is_transform) {
                        pending_.push_back({nullptr, WeakRef<GameObject>(go), &*it, scope, "fields"});
                    } else {
                        pending_.push_back({WeakRef<Object>(c), nullptr, &*it, scope, "fields"});
                    }
                }
            }
        }
        ctx_.SetScope(object_scope);
    }

    ReadContext& ctx_;
    std::vector<PendingFields> pending_;
    std::vector<Root> roots_;
    std::vector<GameObject*> created_;
};

// ---- writing object trees ---------------------------------------------------------------------
void AssignIds(const GameObject& go, WriteContext& ctx, long long& next) {
    // Numbers run depth first: an object, its components, then its children. For an object with
    // one extra component and one child, the object and its transform get 1, the component 2 and
    // the child 3. The counter is passed by reference so that several roots can share one
    // sequence.
    Json id = next++;
    ctx.ids[&go] = id;
    ctx.ids[go.transform()] = id;  // a Transform reference is written as its object's id
    // The transform is skipped because a second number would replace the object's id stored for it
    // just above.
    for (Component* c : go.components())
        if (c != go.transform()) ctx.ids[c] = next++;
    for (Transform* child : go.transform()->children())
        if (child && child->gameObject()) AssignIds(*child->gameObject(), ctx, next);
}

// Needs AssignIds to have covered the whole tree first, since ids are only looked up here.
// Children are written recursively in their transform order, and empty component and children
// lists are left out.
Json WriteObject(const GameObject& go, WriteContext& ctx) {
    Json out = Json::object();
    out["id"] = ctx.ids[&go];
    out["name"] = go.name();
    out["tag"] = go.tag();
    out["layer"] = go.layer();
    out["active"] = go.activeSelf();
    Json comps = Json::array();
    const Transform* t = go.transform();
    // Asks for the dynamic type, so a derived transform does not count as the plain one, which
    // needs no type name.
    if (typeid(*t) == typeid(Transform)) {
        out["transform"] = WriteObjectFields(*t, ctx);
    } else if (const TypeInfo* tt = ExactType(*t)) {
        // A kind of Transform is named in the component list so reading makes the same kind;
        // references to it are written as the object's id.
        Json entry = Json::object();
        entry["type"] = tt->fullName();
        entry["fields"] = WriteObjectFields(*t, ctx);
        comps.push_back(std::move(entry));
    } else {
        ctx.Warning("object " + Quoted(go.name()) + ": transform of unregistered type " + typeid(*t).name() +
                    " is written as a plain transform");
        out["transform"] = WriteObjectFields(*t, ctx);
    }
    for (Component* c : go.components()) {
        if (c == go.transform()) continue;
        const TypeInfo* type = ExactType(*c);
        if (!type) {
            ctx.Warning("object " + Quoted(go.name()) + ": component of unregistered type " + typeid(*c).name() +
                        " is left out");
            // The component still took a number in AssignIds, so the written ids can have gaps.
            continue;
        }
        Json entry = Json::object();
        entry["type"] = type->fullName();
        entry["id"] = ctx.ids[c];
        if (auto* b = dynamic_cast<const Behaviour*>(c)) entry["enabled"] = b->enabled();
        Json fields = WriteObjectFields(*c, ctx);
        if (!fields.empty()) entry["fields"] = std::move(fields);
        comps.push_back(std::move(entry));
    }
    if (!comps.empty()) out["components"] = std::move(comps);
    Json children = Json::array();
    for (Transform* child : go.transform()->children())
        if (child && child->gameObject()) children.push_back(WriteObject(*child->gameObject(), ctx));
    if (!children.empty()) out["children"] = std::move(children);
    return out;
}

bool g_initialized = false;

}  // namespace

// ---- fields of objects ----------------------------------------------------------------------
bool ReadObjectFields(Object& obj, const Json& fields, ReadContext& ctx) {
    // The kind is checked before iterating, so a wrong value is reported once and the object stays
    // untouched.
    if (!fields.is_object()) return ctx.WrongKind("an object", fields);
    std::vector<const FieldSet*> chain = FieldChain(TypeRegistry::TypeOf(&obj));
    bool ok = true;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        ctx.PushField(it.key());
        const FieldSet* owner = nullptr;
        const FieldInfo* field = nullptr;
        // The search stops at the first match, so when a parent and a derived type declare the
        // same name, the most derived declaration is used.
        for (const FieldSet* set : chain)
            if ((field = set->Find(it.key()))) {
                owner = set;
                break;
            }
        if (!field) {
            ctx.Warning("unknown field");
        } else {
            // The read stands to the left of && so that it runs even after an earlier field has
            // failed. The cast turns the object into the type that declared the field, which may
            // be a parent.
            ok = ReadOneField(*field, owner->cast(&obj), it.value(), ctx) && ok;
        }
        ctx.Pop();
    }
    return ok;
}

Json WriteObjectFields(const Object& obj, WriteContext& ctx) {
    Json out = Json::object();
    std::vector<const FieldSet*> chain = FieldChain(TypeRegistry::TypeOf(&obj));
    // Goes from the outermost parent to the most derived type, the reverse of the chain's order.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) WriteFieldSet(**it, (*it)->ccast(&obj), out, ctx);
    return out;
}

// ---- documents ------------------------------------------------------------------------------
std::string DocumentLabel(std::string_view kind, std::string_view name) {
    // Names a document in messages: "scene" and "Main.json" give scene 'Main.json'.
    return std::string(kind) + " " + Quoted(name);
}

std::optional<Json> ParseDocument(std::string_view text, std::string_view label) {
    try {
        // Failure is reported as nullopt rather than a null value, because null is itself a valid
        // JSON document.
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // The prefix is cut only if the text starts with it and has a closing bracket; rfind at
        // position 0 is a starts-with test. Any other message is logged whole.
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        if (auto pos = what.find("] "); what.rfind("[json.exception", 0) == 0 && pos != std::string::npos)
            what = what.substr(pos + 2);
        Debug::LogError(std::string(label) + ": malformed JSON: " + what);
        return std::nullopt;
    }
}

std::optional<Json> ReadDocumentFile(const std::filesystem::path& file, std::string_view label) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Debug::LogError(std::string(label) + ": cannot read " + file.string());
        return std::nullopt;
    }
    std::ostringstream text;
    // Copies the whole stream at once. An empty file leaves an empty string, which the parser
    // rejects, so it ends up as malformed JSON.
    text << in.rdbuf();
    return ParseDocument(text.str(), label);
}

LoadReport ReadScene(const Json& doc, Scene* scene, std::string_view label) {
    // The field declarations must exist before any field is read, so each entry point that reads
    // makes this call first.
    InitializeAuthoredData();
    LoadReport report;
    ReadContext ctx{std::string(label)};
    // Without a scene, the objects go into the active one.
    if (!scene) scene = SceneManager::GetActiveScene();
    if (!doc.is_object()) {
        ctx.WrongKind("a scene object", doc);
        report.errors = ctx.errorCount();
        return report;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "name" && it.key() != "roots") {
            ctx.PushField(it.key());
            ctx.Warning("unknown member");
            ctx.Pop();
        }
    // The document's name is taken only by a scene that has none; an existing name is kept.
    if (auto it = doc.find("name"); it != doc.end() && scene && scene->name().empty()) {
        std::string name;
        ctx.PushField("name");
        if (FieldCodec<std::string>::Read(*it, name, ctx)) scene->set_name(name);
        ctx.Pop();
    }
    TreeReader reader(ctx);
    if (auto it = doc.find("roots"); it != doc.end()) {
        if (!it->is_array()) {
            ctx.PushField("roots");
            ctx.WrongKind("an array", *it);
            ctx.Pop();
        } else {
            // All roots are created before ReadFields runs, so a field in the first root can refer
            // to an object in the last.
            for (const auto& obj : *it) reader.Create(obj, scene, nullptr);
        }
    }
    reader.ReadFields();
    reader.Activate();
    report.roots = reader.created_roots();
    report.errors = ctx.errorCount();
    report.warnings = ctx.warningCount();
    return report;
}

bool LoadSceneFile(Scene* scene, const std::filesystem::path& file) {
    std::string label = DocumentLabel("scene", file.filename().string());
    std::optional<Json> doc = ReadDocumentFile(file, label);
    // False means that the file could not be read or parsed. Problems inside a parsed document are
    // reported through the context and do not change the result.
    if (!doc) return false;
    ReadScene(*doc, scene, label);
    return true;
}

Json WriteScene(const Scene& scene) {
    WriteContext ctx;
    ctx.document = DocumentLabel("scene", scene.name());
    long long next = 1;
    std::vector<GameObject*> roots = scene.GetRootGameObjects();
    // All roots are numbered before the first is written, so references between roots find their
    // ids. Both loops need the same test for living objects, or WriteObject would meet a root
    // without a number.
    for (GameObject* go : roots)
        if (Object::IsAlive(go)) AssignIds(*go, ctx, next);
    Json out = Json::object();
    out["name"] = scene.name();
    Json list = Json::array();
    for (GameObject* go : roots)
        if (Object::IsAlive(go)) list.push_back(WriteObject(*go, ctx));
    out["roots"] = std::move(list);
    return out;
}

GameObject* ReadObjectTree(const Json& object, std::string_view label, Transform* parent, Scene* scene) {
    InitializeAuthoredData();
    ReadContext ctx{std::string(label)};
    TreeReader reader(ctx);
    // An explicit scene wins; otherwise the tree joins the scene of its parent.
    if (!scene && parent && parent->gameObject()) scene = parent->gameObject()->scene();
    GameObject* root = reader.Create(object, scene, parent);
    reader.ReadFields();
    reader.Activate();
    return root;
}

Json WriteObjectTree(const GameObject& root) {
    WriteContext ctx;
    ctx.document = DocumentLabel("prefab", root.name());
    // Numbering starts at 1 for each tree, so ids are unique only within one document.
    long long next = 1;
    AssignIds(root, ctx, next);
    return WriteObject(root, ctx);
}

GameObject* ReadPrefab(const Json& doc, std::string_view label, Transform* parent) {
    if (!doc.is_object() || !doc.contains("root")) {
        // This context serves only the messages here; ReadObjectTree makes its own for the actual
        // read.
        ReadContext ctx{std::string(label)};
        if (!doc.is_object()) {
            ctx.WrongKind("a prefab object", doc);
        } else {
            ctx.Error("missing root");
        }
        return nullptr;
    }
    return ReadObjectTree(doc["root"], label, parent);
}

Json WritePrefab(const GameObject& root) {
    Json out = Json::object();
    // The name also stands inside root, and that one names the object on reading, since ReadPrefab
    // uses only root.
    out["name"] = root.name();
    out["root"] = WriteObjectTree(root);
    return out;
}

std::unique_ptr<Object> ReadDataAsset(const Json& doc, std::string_view label) {
    InitializeAuthoredData();
    ReadContext ctx{std::string(label)};
    if (!doc.is_object()) {
        ctx.WrongKind("a data asset object", doc);
        return nullptr;
    }
    auto type_it = doc.find("type");
    if (type_it == doc.end() || !type_it->is_string()) {
        ctx.Error("missing type");
        return nullptr;
    }
    const std::string& type_name = type_it->get_ref<const std::string&>();
    ctx.SetScope("type " + Quoted(type_name));
    const TypeInfo* type = TypeRegistry::FindWithEnginePrefix(type_name);
    if (!type) {
        ctx.Error("unknown type");
        return nullptr;
    }
    // Components belong to a game object and are created through its component list, so one cannot
    // stand alone as an asset.
    if (type->isComponent()) {
        ctx.Error("a component type cannot be a data asset");
        return nullptr;
    }
    if (type->isAbstract()) {
        ctx.Error("abstract type cannot be created");
        return nullptr;
    }
    std::unique_ptr<Object> obj = type->Create();
    if (!obj) {
        ctx.Error("type did not create an object");
        return nullptr;
    }
    if (auto it = doc.find("name"); it != doc.end() && it->is_string()) obj->set_name(it->get<std::string>());
    if (auto it = doc.find("fields"); it != doc.end()) {
        // The member name is in the path only for the wrong-kind message. It is popped before the
        // fields are read, as component fields are also reported without it.
        ctx.PushField("fields");
        if (!it->is_object()) {
            ctx.WrongKind("an object", *it);
        }
        ctx.Pop();
        if (it->is_object()) ReadObjectFields(*obj, *it, ctx);
    }
    return obj;
}

Json WriteDataAsset(const Object& asset) {
    WriteContext ctx;
    ctx.document = DocumentLabel("data asset", asset.name());
    Json out = Json::object();
    const TypeInfo* type = ExactType(asset);
    out["type"] = type ? type->fullName() : std::string();
    if (!asset.name().empty()) out["name"] = asset.name();
    out["fields"] = WriteObjectFields(asset, ctx);
    return out;
}

// ---- Instantiate ----------------------------------------------------------------------------
Object* InstantiateObject(const Object* original, Transform* parent, bool worldPositionStays) {
    InitializeAuthoredData();
    if (!Object::IsAlive(original)) {
        Debug::LogError("Instantiate: the object to copy is null or destroyed");
        return nullptr;
    }
    // A component cannot be copied alone: its whole game object is copied, and the matching
    // component of the copy is returned at the end.
    const GameObject* source = dynamic_cast<const GameObject*>(original);
    if (!source)
        if (auto* c = dynamic_cast<const Component*>(original)) source = c->gameObject();
    if (!source) {
        Debug::LogError("Instantiate: " + original->ToString() +
                        " is not a game object or component (data objects are copied with InstantiateData)");
        return nullptr;
    }

    WriteContext wctx;
    wctx.keep_externals = true;
    wctx.exact_floats = true;
    wctx.document = DocumentLabel("instantiate", source->name());
    long long next = 1;
    AssignIds(*source, wctx, next);
    Json tree = WriteObject(*source, wctx);
    // Only the root of the copy is renamed; children keep their names.
    tree["name"] = source->name() + "(Clone)";
    // For a transform this is its object's id, because AssignIds gives both the same one.
    const Json original_id = wctx.ids[original];

    ReadContext rctx{wctx.document};
    // Hands over what the writer collected about references outside the tree, so the reader can
    // use it for the same JSON.
    rctx.externals = std::move(wctx.externals);
    TreeReader reader(rctx);
    Scene* scene = parent && parent->gameObject() ? parent->gameObject()->scene() : nullptr;
    // Created without the parent even when one is given, because placement depends on
    // worldPositionStays and is done after the fields have been read.
    GameObject* copy = reader.Create(tree, scene, nullptr);
    if (!copy) return nullptr;
    reader.ReadFields();

    // Placement while still inactive, so parenting cannot toggle OnEnable/OnDisable.
    Transform* t = copy->transform();
    const Transform* st = source->transform();
    if (!parent || worldPositionStays) {
        // The copy has the source's local values but no parent. If the source has a parent, the
        // world values are put in their place: local x 2 under an unrotated, unscaled parent at x
        // 10 becomes 12. A source without a parent already has local values equal to its world
        // values.
        if (st->parent()) {
            t->set_localPosition(st->position());
            t->set_localRotation(st->rotation());
            t->set_localScale(st->lossyScale());
        }
        if (parent) t->SetParent(parent, true);
    } else {
        // Here the local values are meant to be relative to the new parent: a local x of 2 stays 2
        // under it.
        t->SetParent(parent, false);
    }
    reader.Activate();

    // The ids registered while reading are those written from the source, so the original's id
    // leads to its counterpart in the copy.
    Object* answer = rctx.FindId(original_id);
    // A transform's id stands for its object; the caller asked for the transform.
    if (dynamic_cast<const Transform*>(original))
        if (auto* go = dynamic_cast<GameObject*>(answer)) answer = go->transform();
    // Falls back to the copied game object if the id finds nothing, as for a component of an
    // unregistered type that WriteObject left out.
    return answer ? answer : copy;
}

std::unique_ptr<Object> InstantiateData(const Object& original) {
    const TypeInfo* type = ExactType(original);
    // Reading creates the copy from the type name alone, so the type must match exactly and be one
    // that ReadDataAsset accepts. Refusing here gives one clear message before anything is
    // written.
    if (!type || type->isComponent() || type->isAbstract()) {
        Debug::LogError("InstantiateData: " + original.ToString() + " is not a registered data type");
        return nullptr;
    }
    Json doc = WriteDataAsset(original);
    return ReadDataAsset(doc, DocumentLabel("instantiate", original.name()));
}

// ---- core declarations ------------------------------------------------------------------------
void InitializeAuthoredData() {
    // Later calls return at once, so every entry point can call this freely. The flag is set
    // before the declarations, so a nested call would return as well.
    if (g_initialized) return;
    g_initialized = true;
    DeclareMathEnums();
    DeclareEnum<Space>({{"World", Space::World}, {"Self", Space::Self}});
    DeclareFields<Transform>()
        .Property("localPosition", &Transform::localPosition, &Transform::set_localPosition)
        .Property("localRotation", &Transform::localRotation, &Transform::set_localRotation)
        .Property("localScale", &Transform::localScale, &Transform::set_localScale)
        .InputAlias("localEulerAngles", &Transform::localEulerAngles, &Transform::set_localEulerAngles);
    // Object knows nothing of this code, so copying reaches it through a handler. It is installed
    // by the first call to this function.
    Object::SetInstantiateHandler([](const Object* original, Transform* parent, bool worldPositionStays) {
        return InstantiateObject(original, parent, worldPositionStays);
    });
}

}  // namespace OvraEngine
