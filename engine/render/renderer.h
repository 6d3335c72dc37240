// Renderers as data: which mesh is drawn with which materials, in which order, with which
// per-renderer values. Nothing draws yet; cameras and the rasteriser read these.
//
// `materials` and `material` follow the engine's copy-on-first-access rule: the first read
// replaces each shared slot with a copy owned by this renderer (named "<name> (Instance)"), later
// reads answer the same copies, and assigning shared materials starts over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/transform.h"
#include "engine/core/object.h"
#include "engine/math/bounds.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace OvraEngine {



enum class ShadowCastingMode { Off = 0, On = 1, TwoSided = 2, ShadowsOnly = 3 };

class Renderer : public Component {
public:
    bool enabled() const { return enabled_; }
    void set_enabled(bool v) { enabled_ = v; }
    bool IsEnabledSelf() const override { return enabled_; }

    std::shared_ptr<Material> sharedMaterial() const;
    void set_sharedMaterial(std::shared_ptr<Material> m);
    const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
    void set_sharedMaterials(std::vector<std::shared_ptr<Material>> m);
    // Per-renderer copies, made on first access (see above).
    std::vector<std::shared_ptr<Material>> materials();
    void set_materials(std::vector<std::shared_ptr<Material>> m);
    std::shared_ptr<Material> material();
    void set_material(std::shared_ptr<Material> m);
    // Whether slot i holds this renderer's own copy.
    bool IsInstanced(size_t slot) const { return slot < instanced_.size() && instanced_[slot]; }

    void SetPropertyBlock(const MaterialPropertyBlock& block) { block_ = block; }
    // Copies the block into `out` (cleared first when none is set).
    void GetPropertyBlock(MaterialPropertyBlock& out) const { out = block_; }
    bool HasPropertyBlock() const { return !block_.isEmpty(); }

    int sortingOrder() const { return sorting_order_; }
    void set_sortingOrder(int v) { sorting_order_ = v; }
    int sortingLayerID() const { return sorting_layer_id_; }
    void set_sortingLayerID(int v) { sorting_layer_id_ = v; }
    const std::string& sortingLayerName() const { return sorting_layer_name_; }
    void set_sortingLayerName(std::string v) { sorting_layer_name_ = std::move(v); }
    ShadowCastingMode shadowCastingMode() const { return shadow_casting_; }
    void set_shadowCastingMode(ShadowCastingMode v) { shadow_casting_ = v; }
    bool receiveShadows() const { return receive_shadows_; }
    void set_receiveShadows(bool v) { receive_shadows_ = v; }
    int lightmapIndex() const { return lightmap_index_; }
    void set_lightmapIndex(int v) { lightmap_index_ = v; }
    const Vector4& lightmapScaleOffset() const { return lightmap_scale_offset_; }
    void set_lightmapScaleOffset(const Vector4& v) { lightmap_scale_offset_ = v; }
    bool isVisible() const { return is_visible_; }
    void set_isVisible(bool v) { is_visible_ = v; }  // for cameras
    // World-space bounds of what is drawn (the mesh's bounds through the transform).
    virtual Bounds bounds() const;

    // Authored-data access.
    std::vector<std::shared_ptr<Material>> materials_;
    bool enabled_ = true;
    int sorting_order_ = 0;
    int sorting_layer_id_ = 0;
    std::string sorting_layer_name_ = "Default";
    ShadowCastingMode shadow_casting_ = ShadowCastingMode::On;
    bool receive_shadows_ = true;
    int lightmap_index_ = -1;
    Vector4 lightmap_scale_offset_{1, 1, 0, 0};

protected:
    virtual const Mesh* DrawnMesh() const { return nullptr; }

private:
    std::shared_ptr<Material> InstanceSlot(size_t i);
    std::vector<bool> instanced_;
    MaterialPropertyBlock block_;
    bool is_visible_ = false;
};

class MeshFilter : public Component {
public:
    const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
    void set_sharedMesh(std::shared_ptr<Mesh> m) {
        mesh_ = std::move(m);
        instanced_ = false;
    }
    // A copy owned by this filter, made on first access, like a renderer's materials.
    std::shared_ptr<Mesh> mesh();
    void set_mesh(std::shared_ptr<Mesh> m) {
        mesh_ = std::move(m);
        instanced_ = true;
    }

    std::shared_ptr<Mesh> mesh_;

private:
    bool instanced_ = false;
};

class MeshRenderer : public Renderer {
public:
    std::shared_ptr<Mesh> additionalVertexStreams;

protected:
    const Mesh* DrawnMesh() const override;
};

enum class SkinQuality { Auto = 0, Bone1 = 1, Bone2 = 2, Bone4 = 4 };

class SkinnedMeshRenderer : public Renderer {
public:
    const std::shared_ptr<Mesh>& sharedMesh() const { return shared_mesh_; }
    void set_sharedMesh(std::shared_ptr<Mesh> m) { shared_mesh_ = std::move(m); }
    const std::vector<WeakRef<Transform>>& bones() const { return bones_; }
    void set_bones(std::vector<WeakRef<Transform>> b) { bones_ = std::move(b); }
    Transform* rootBone() const { return root_bone_.Get(); }
    void set_rootBone(Transform* t) { root_bone_ = t; }
    const Bounds& localBounds() const { return local_bounds_; }
    void set_localBounds(const Bounds& b) { local_bounds_ = b; }
    SkinQuality quality() const { return quality_; }
    void set_quality(SkinQuality q) { quality_ = q; }
    bool updateWhenOffscreen() const { return update_when_offscreen_; }
    void set_updateWhenOffscreen(bool v) { update_when_offscreen_ = v; }
    Bounds bounds() const override;

    std::shared_ptr<Mesh> shared_mesh_;
    std::vector<WeakRef<Transform>> bones_;
    WeakRef<Transform> root_bone_;
    Bounds local_bounds_;
    SkinQuality quality_ = SkinQuality::Auto;
    bool update_when_offscreen_ = false;

protected:
    const Mesh* DrawnMesh() const override { return shared_mesh_.get(); }
};

// Registers the render types (and their authored fields) with the engine; idempotent.
void RegisterRenderTypes();

}  // namespace OvraEngine
