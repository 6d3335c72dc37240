// One vertex of a canvas mesh, and the editable mesh a graphic fills and mesh effects rewrite.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/color.h"
#include "engine/math/vector.h"

namespace OvraEngine {

struct UIVertex {
    Vector3 position;
    Vector3 normal{0, 0, -1};
    Vector4 tangent{1, 0, 0, -1};
    Color32 color{255, 255, 255, 255};
    Vector4 uv0;
    Vector4 uv1;
    Vector4 uv2;
    Vector4 uv3;
    static const UIVertex simpleVert;
};

class VertexHelper {
public:
    VertexHelper() = default;

    void Clear();
    int currentVertCount() const { return static_cast<int>(positions_.size()); }
    int currentIndexCount() const { return static_cast<int>(indices_.size()); }

    // Index outside the mesh: an error is logged and nothing changes.
    void PopulateUIVertex(UIVertex& vertex, int i) const;
    void SetUIVertex(const UIVertex& vertex, int i);

    void AddVert(const Vector3& position, const Color32& color, const Vector4& uv0);
    void AddVert(const Vector3& position, const Color32& color, const Vector4& uv0, const Vector4& uv1,
                 const Vector3& normal, const Vector4& tangent);
    void AddVert(const UIVertex& v);
    void AddTriangle(int idx0, int idx1, int idx2);
    // Four vertices in order, as triangles (0, 1, 2) and (2, 3, 0).
    void AddUIVertexQuad(const UIVertex verts[4]);
    void AddUIVertexStream(const std::vector<UIVertex>& verts, const std::vector<int>& indices);
    // Every three vertices one triangle.
    void AddUIVertexTriangleStream(const std::vector<UIVertex>& verts);
    // The mesh as a triangle stream: one vertex per index.
    void GetUIVertexStream(std::vector<UIVertex>& stream) const;

    // Direct access to the channels (all the same length).
    std::vector<Vector3>& positions() { return positions_; }
    std::vector<Color32>& colors() { return colors_; }
    std::vector<Vector4>& uv0() { return uv0_; }
    std::vector<Vector4>& uv1() { return uv1_; }
    std::vector<Vector4>& uv2() { return uv2_; }
    std::vector<Vector4>& uv3() { return uv3_; }
    std::vector<Vector3>& normals() { return normals_; }
    std::vector<Vector4>& tangents() { return tangents_; }
    std::vector<int>& indices() { return indices_; }
    const std::vector<Vector3>& positions() const { return positions_; }
    const std::vector<Color32>& colors() const { return colors_; }
    const std::vector<Vector4>& uv0() const { return uv0_; }
    const std::vector<int>& indices() const { return indices_; }

    void Reserve(size_t verts, size_t indices);

private:
    std::vector<Vector3> positions_;
    std::vector<Color32> colors_;
    std::vector<Vector4> uv0_, uv1_, uv2_, uv3_;
    std::vector<Vector3> normals_;
    std::vector<Vector4> tangents_;
    std::vector<int> indices_;
};

}  // namespace OvraEngine
