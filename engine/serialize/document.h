// Authored documents: scenes, prefabs and data assets as JSON (shape in docs/authored-data.md),
// and Instantiate, which copies an object tree through the same field declarations.
//
// Every reader reports problems to the engine log with the document's label and the place
// ("scene 'town.json': object 'Door' component 'OvraEngine.Foo': unknown type"), never throws,
// and loads whatever it can. Objects are built inactive and get their fields and references
// before they are activated, so Awake and OnEnable see a complete tree.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/serialize/fields.h"

namespace OvraEngine {

class GameObject;
class Scene;
class Transform;

// Declares the core types' fields (Transform), the math enums, and installs Instantiate.
// Idempotent; every reader calls it, the runner calls it at start.
void InitializeAuthoredData();

// "<kind> '<name>'", e.g. DocumentLabel("scene", "town.json") == "scene 'town.json'".
std::string DocumentLabel(std::string_view kind, std::string_view name);

// Parses a document; malformed text is reported as "<label>: malformed JSON: <where/why>".
std::optional<Json> ParseDocument(std::string_view text, std::string_view label);
// Reads and parses a file; a missing or unreadable file is reported too.
std::optional<Json> ReadDocumentFile(const std::filesystem::path& file, std::string_view label);

struct LoadReport {
    std::vector<GameObject*> roots;
    size_t errors = 0;
    size_t warnings = 0;
};

// Scene documents: {"name": ..., "roots": [object...]}. The roots go into `scene` (null: the
// active scene), after what it already holds.
LoadReport ReadScene(const Json& doc, Scene* scene, std::string_view label);
// Loads "<file>" into `scene`, labelled "scene '<file name>'". False when the file could not be
// read or parsed (nothing created); bad parts of a readable document are reported and skipped.
bool LoadSceneFile(Scene* scene, const std::filesystem::path& file);
Json WriteScene(const Scene& scene);

// Prefab documents: {"name": ..., "root": object}. The tree is created under `parent` (null: a
// root of the active scene).
GameObject* ReadPrefab(const Json& doc, std::string_view label, Transform* parent = nullptr);
Json WritePrefab(const GameObject& root);

// One object tree (the "object" shape) without the document around it.
GameObject* ReadObjectTree(const Json& object, std::string_view label, Transform* parent = nullptr,
                           Scene* scene = nullptr);
Json WriteObjectTree(const GameObject& root);

// Data assets: {"type": "<registered type>", "fields": {...}}; the type must be a registered,
// non-component Object type with a default constructor.
std::unique_ptr<Object> ReadDataAsset(const Json& doc, std::string_view label);
Json WriteDataAsset(const Object& asset);

// The fields of one object along its registered type chain (parents first).
bool ReadObjectFields(Object& obj, const Json& fields, ReadContext& ctx);
Json WriteObjectFields(const Object& obj, WriteContext& ctx);

// A plain record through its declaration.
template <class T>
bool ReadRecord(const Json& j, T& out, std::string_view label) {
    ReadContext ctx{std::string(label)};
    return FieldCodec<T>::Read(j, out, ctx) && ctx.errorCount() == 0;
}
template <class T>
Json WriteRecord(const T& value) {
    WriteContext ctx;
    return FieldCodec<T>::Write(value, ctx);
}

// Deep copy of a game object's tree (or of a component's game object, answering the copy's
// matching component) with components and authored fields. References into the copied tree
// point at the copies; references elsewhere stay. The copy is named "<name>(Clone)", goes under
// `parent` (keeping its world pose when worldPositionStays, else its local values) or into the
// active scene at the original's world pose, and is activated as the engine activates objects.
Object* InstantiateObject(const Object* original, Transform* parent = nullptr, bool worldPositionStays = false);
template <class T>
T* Instantiate(const T* original, Transform* parent = nullptr, bool worldPositionStays = false) {
    return dynamic_cast<T*>(InstantiateObject(original, parent, worldPositionStays));
}
// Copy of a data object (a registered non-scene type) through its fields; the caller owns it.
std::unique_ptr<Object> InstantiateData(const Object& original);

}  // namespace OvraEngine
