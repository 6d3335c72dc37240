/*
 * Manages which materials and mesh a renderer uses and works out its world-space bounds.
 * materials_ and instanced_ run in parallel, the flag telling whether a slot already belongs to
 * this renderer; shared setters clear it, and the non-shared getters copy a slot whose flag is
 * clear. Bounds come from the drawn mesh, or from a skinned renderer's own local box, carried
 * through a transform. RegisterRenderTypes describes these types and their stored fields to the
 * type registry.
 */
#include "engine/render/renderer.h"

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/type_registry.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/serialize/fields.h"

namespace OvraEngine {

std::shared_ptr<Material> Renderer::sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }

void Renderer::set_sharedMaterial(std::shared_ptr<Material> m) {
    if (materials_.empty()) materials_.resize(1);
    materials_[0] = std::move(m);
    // Clearing the flag makes the next material() call copy the new material. If there are no
    // flags yet, nothing needs clearing, since a missing flag counts as shared.
    if (!instanced_.empty()) instanced_[0] = false;
}

void Renderer::set_sharedMaterials(std::vector<std::shared_ptr<Material>> m) {
    materials_ = std::move(m);
    instanced_.assign(materials_.size(), false);
}

// Requires i to be below materials_.size(). The copy replaces the shared pointer in the slot, so
// sharedMaterial() returns it too from then on: "Wood" becomes "Wood (Instance)". A null slot
// stays null with its flag clear, and two slots sharing one material get separate copies.
std::shared_ptr<Material> Renderer::InstanceSlot(size_t i) {
    if (instanced_.size() < materials_.size()) instanced_.resize(materials_.size(), false);
    if (!instanced_[i] && materials_[i]) {
        auto copy = std::make_shared<Material>(*materials_[i]);
        copy->set_name(materials_[i]->name() + " (Instance)");
        materials_[i] = std::move(copy);
        instanced_[i] = true;
    }
    return materials_[i];
}

std::vector<std::shared_ptr<Material>> Renderer::materials() {
    for (size_t i = 0; i < materials_.size(); ++i) InstanceSlot(i);
    return materials_;
}

void Renderer::set_materials(std::vector<std::shared_ptr<Material>> m) {
    // Assigned materials are used as they are: they count as this renderer's own.
    materials_ = std::move(m);
    instanced_.assign(materials_.size(), true);
}

std::shared_ptr<Material> Renderer::material() { return materials_.empty() ? nullptr : InstanceSlot(0); }

void Renderer::set_material(std::shared_ptr<Material> m) {
    if (materials_.empty()) materials_.resize(1);
    // materials_ can be filled directly without touching the flags, so they are widened before
    // slot 0 is marked.
    if (instanced_.size() < materials_.size()) instanced_.resize(materials_.size(), false);
    materials_[0] = std::move(m);
    instanced_[0] = true;
}

namespace {
// Transforms all eight corners, since under rotation the images of min and max alone no longer
// span the box. The result is axis-aligned and can be larger than the rotated shape: a square of
// side 2 turned by 45 degrees needs about 2.83.
Bounds WorldBounds(const Bounds& local, const Transform* t) {
    if (!t) return local;
    const Matrix4x4& m = t->localToWorldMatrix();
    const Vector3 mn = local.min(), mx = local.max();
    Bounds out(m.MultiplyPoint3x4(mn), Vector3(0, 0, 0));
    for (int i = 1; i < 8; ++i) {
        // Each bit of i picks max or min on one axis; i = 5 (binary 101) gives max x, min y, max
        // z. Corner 0 is the min point that seeded the box.
        const Vector3 corner((i & 1) ? mx.x : mn.x, (i & 2) ? mx.y : mn.y, (i & 4) ? mx.z : mn.z);
        out.Encapsulate(m.MultiplyPoint3x4(corner));
    }
    return out;
}
}  // namespace

Bounds Renderer::bounds() const {
    const Mesh* mesh = DrawnMesh();
    const Transform* t = gameObject() ? transform() : nullptr;
    // With nothing to draw, the bounds shrink to a zero-size box at the object's position, or at
    // the origin without a game object.
    if (!mesh) return Bounds(t ? t->position() : Vector3(0, 0, 0), Vector3(0, 0, 0));
    return WorldBounds(mesh->bounds(), t);
}

const Mesh* MeshRenderer::DrawnMesh() const {
    // Reads sharedMesh() and not mesh(), so asking for bounds never clones the mesh. The returned
    // pointer is borrowed from the filter.
    const MeshFilter* f = gameObject() ? GetComponent<MeshFilter>() : nullptr;
    return f ? f->sharedMesh().get() : nullptr;
}

Bounds SkinnedMeshRenderer::bounds() const {
    // The local box is taken relative to the root bone when there is one, else to the renderer's
    // own transform; the mesh's bounds play no part.
    const Transform* t = root_bone_ ? root_bone_.Get() : (gameObject() ? transform() : nullptr);
    return WorldBounds(local_bounds_, t);
}

std::shared_ptr<Mesh> MeshFilter::mesh() {
    // An empty filter leaves the flag clear, so a mesh that arrives later through sharedMesh is
    // still copied on first access.
    if (!instanced_ && mesh_) {
        auto copy = mesh_->Clone();
        copy->set_name(mesh_->name() + " Instance");
        mesh_ = std::move(copy);
        instanced_ = true;
    }
    return mesh_;
}

void RegisterRenderTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    TypeRegistry::RegisterAbstract<Texture, Object>("OvraEngine.Texture");
    TypeRegistry::Register<Texture2D, Texture>("OvraEngine.Texture2D");
    TypeRegistry::Register<Sprite, Object>("OvraEngine.Sprite");
    TypeRegistry::Register<SpriteAtlas, Object>("OvraEngine.U2D.SpriteAtlas");
    TypeRegistry::Register<Shader, Object>("OvraEngine.Shader");
    TypeRegistry::Register<Material, Object>("OvraEngine.Material");
    TypeRegistry::Register<Mesh, Object>("OvraEngine.Mesh");
    TypeRegistry::RegisterAbstract<Renderer, Component>("OvraEngine.Renderer");

    DeclareComponent<MeshFilter, Component>("OvraEngine.MeshFilter").Field("sharedMesh", &MeshFilter::mesh_);
    DeclareComponent<MeshRenderer, Renderer>("OvraEngine.MeshRenderer");
    DeclareComponent<SkinnedMeshRenderer, Renderer>("OvraEngine.SkinnedMeshRenderer")
        .Field("sharedMesh", &SkinnedMeshRenderer::shared_mesh_)
        .Field("bones", &SkinnedMeshRenderer::bones_)
        .Field("rootBone", &SkinnedMeshRenderer::root_bone_);
    // Fields are bound to the members and not to the setters, so materials_ filled this way leaves
    // instanced_ untouched; InstanceSlot allows for that by growing the flags.
    DeclareFields<Renderer>()
        .Field("enabled", &Renderer::enabled_)
        .Field("sharedMaterials", &Renderer::materials_)
        .Field("sortingOrder", &Renderer::sorting_order_)
        .Field("sortingLayerID", &Renderer::sorting_layer_id_)
        .Field("receiveShadows", &Renderer::receive_shadows_)
        .Field("lightmapIndex", &Renderer::lightmap_index_);
}

}  // namespace OvraEngine
