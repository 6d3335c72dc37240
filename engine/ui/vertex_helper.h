// One vertex of a canvas mesh, and the editable mesh a graphic fills and mesh effects rewrite.
#pragma once

#include <cstdint>
#include <iterator>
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
    int currentIndexCount() const { return static_cast<int>(indices_.size() + pending_quads_ * 6); }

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

    // Appends quads (four vertices each) taking only position, colour and uv0; the other
    // channels of the new vertices keep their defaults. The text path's fast fill.
    void AddQuadsBasic(const UIVertex* verts, size_t vertexCount);
    // The same from separate channels of equal length.
    void AddQuads(const std::vector<Vector3>& positions, const std::vector<Color32>& colors,
                  const std::vector<Vector4>& uv0);
    // Appends `quads` quads and answers where to write their position, colour and uv0 (valid
    // until the mesh next changes). The caller writes all three for every new vertex: they
    // start unspecified. Their triangles are implicit.
    struct QuadSpan {
        Vector3* positions;
        Color32* colors;
        Vector4* uv0;
    };
    QuadSpan AppendQuadSpace(size_t quads);
    // uv0 given as (x, y); z and w are 0.
    void AddQuads(const std::vector<Vector3>& positions, const std::vector<Color32>& colors,
                  const std::vector<Vector2>& uv0);

    // Direct access to the channels, each as long as the vertex count. Channels that hold only
    // defaults (uv1..uv3, normals, tangents) are filled out on first access.
    std::vector<Vector3>& positions() { return positions_; }
    std::vector<Color32>& colors() { return colors_; }
    std::vector<Vector4>& uv0() { return uv0_; }
    std::vector<Vector4>& uv1() { return Materialize(uv1_, UIVertex::simpleVert.uv1); }
    std::vector<Vector4>& uv2() { return Materialize(uv2_, UIVertex::simpleVert.uv2); }
    std::vector<Vector4>& uv3() { return Materialize(uv3_, UIVertex::simpleVert.uv3); }
    std::vector<Vector3>& normals() { return Materialize(normals_, UIVertex::simpleVert.normal); }
    std::vector<Vector4>& tangents() { return Materialize(tangents_, UIVertex::simpleVert.tangent); }
    std::vector<int>& indices() { return MaterializeIndices(); }
    const std::vector<Vector3>& positions() const { return positions_; }
    const std::vector<Color32>& colors() const { return colors_; }
    const std::vector<Vector4>& uv0() const { return uv0_; }
    const std::vector<int>& indices() const { return MaterializeIndices(); }

    void Reserve(size_t verts, size_t indices);

private:
    void GrowDefaultsAndQuadIndices(size_t base, size_t count);
    std::vector<int>& MaterializeIndices() const;
    template <class T>
    T* Grow(std::vector<T>& ch, std::vector<T>& recycled, size_t base, size_t count);
    template <class T>
    std::vector<T>& Materialize(std::vector<T>& ch, const T& def) {
        if (ch.size() < positions_.size()) ch.resize(positions_.size(), def);
        return ch;
    }
    template <class T>
    void Push(std::vector<T>& ch, const T& v, const T& def);
    template <class T>
    static T Read(const std::vector<T>& ch, size_t i, const T& def) {
        return i < ch.size() ? ch[i] : def;
    }
    template <class T>
    void Write(std::vector<T>& ch, size_t i, const T& v, const T& def);

    std::vector<Vector3> positions_;
    std::vector<Color32> colors_;
    std::vector<Vector4> uv0_;
    // What Clear() took away, kept whole: a mesh rebuilt to the same size swaps it back in
    // instead of filling fresh storage.
    std::vector<Vector3> recycled_positions_;
    std::vector<Color32> recycled_colors_;
    std::vector<Vector4> recycled_uv0_;
    // Empty while every vertex holds the default; else as long as positions_.
    std::vector<Vector4> uv1_, uv2_, uv3_;
    std::vector<Vector3> normals_;
    std::vector<Vector4> tangents_;
    // Quads added in bulk keep their triangles implicit (0, 1, 2, 2, 3, 0 from pending_base_)
    // until the index list is read or extended another way.
    mutable std::vector<int> indices_;
    mutable size_t pending_quads_ = 0;
    mutable size_t pending_base_ = 0;
};

}  // namespace OvraEngine
