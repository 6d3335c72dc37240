#include "engine/ui/vertex_helper.h"

#include "engine/core/log.h"

namespace OvraEngine {

const UIVertex UIVertex::simpleVert{};

void VertexHelper::Clear() {
    positions_.clear();
    colors_.clear();
    uv0_.clear();
    uv1_.clear();
    uv2_.clear();
    uv3_.clear();
    normals_.clear();
    tangents_.clear();
    indices_.clear();
}

void VertexHelper::Reserve(size_t verts, size_t indices) {
    positions_.reserve(verts);
    colors_.reserve(verts);
    uv0_.reserve(verts);
    uv1_.reserve(verts);
    uv2_.reserve(verts);
    uv3_.reserve(verts);
    normals_.reserve(verts);
    tangents_.reserve(verts);
    indices_.reserve(indices);
}

void VertexHelper::PopulateUIVertex(UIVertex& v, int i) const {
    if (i < 0 || i >= currentVertCount()) {
        Debug::LogError(Format("VertexHelper: vertex index {0} is out of range (count {1})", i, currentVertCount()));
        return;
    }
    const auto k = static_cast<size_t>(i);
    v.position = positions_[k];
    v.color = colors_[k];
    v.uv0 = uv0_[k];
    v.uv1 = uv1_[k];
    v.uv2 = uv2_[k];
    v.uv3 = uv3_[k];
    v.normal = normals_[k];
    v.tangent = tangents_[k];
}

void VertexHelper::SetUIVertex(const UIVertex& v, int i) {
    if (i < 0 || i >= currentVertCount()) {
        Debug::LogError(Format("VertexHelper: vertex index {0} is out of range (count {1})", i, currentVertCount()));
        return;
    }
    const auto k = static_cast<size_t>(i);
    positions_[k] = v.position;
    colors_[k] = v.color;
    uv0_[k] = v.uv0;
    uv1_[k] = v.uv1;
    uv2_[k] = v.uv2;
    uv3_[k] = v.uv3;
    normals_[k] = v.normal;
    tangents_[k] = v.tangent;
}

void VertexHelper::AddVert(const Vector3& position, const Color32& color, const Vector4& uv0) {
    AddVert(position, color, uv0, Vector4(), UIVertex::simpleVert.normal, UIVertex::simpleVert.tangent);
}

void VertexHelper::AddVert(const Vector3& position, const Color32& color, const Vector4& uv0, const Vector4& uv1,
                           const Vector3& normal, const Vector4& tangent) {
    positions_.push_back(position);
    colors_.push_back(color);
    uv0_.push_back(uv0);
    uv1_.push_back(uv1);
    uv2_.emplace_back();
    uv3_.emplace_back();
    normals_.push_back(normal);
    tangents_.push_back(tangent);
}

void VertexHelper::AddVert(const UIVertex& v) {
    positions_.push_back(v.position);
    colors_.push_back(v.color);
    uv0_.push_back(v.uv0);
    uv1_.push_back(v.uv1);
    uv2_.push_back(v.uv2);
    uv3_.push_back(v.uv3);
    normals_.push_back(v.normal);
    tangents_.push_back(v.tangent);
}

void VertexHelper::AddTriangle(int a, int b, int c) {
    indices_.push_back(a);
    indices_.push_back(b);
    indices_.push_back(c);
}

void VertexHelper::AddUIVertexQuad(const UIVertex verts[4]) {
    const int base = currentVertCount();
    for (int i = 0; i < 4; ++i) AddVert(verts[i]);
    AddTriangle(base, base + 1, base + 2);
    AddTriangle(base + 2, base + 3, base);
}

void VertexHelper::AddUIVertexStream(const std::vector<UIVertex>& verts, const std::vector<int>& indices) {
    const int base = currentVertCount();
    for (const UIVertex& v : verts) AddVert(v);
    for (int i : indices) indices_.push_back(base + i);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& verts) {
    const int base = currentVertCount();
    for (const UIVertex& v : verts) AddVert(v);
    for (size_t i = 0; i + 2 < verts.size(); i += 3) {
        const int k = base + static_cast<int>(i);
        AddTriangle(k, k + 1, k + 2);
    }
}

void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
    stream.clear();
    stream.reserve(indices_.size());
    for (int i : indices_) {
        if (i < 0 || i >= currentVertCount()) continue;
        UIVertex v;
        PopulateUIVertex(v, i);
        stream.push_back(v);
    }
}

}  // namespace OvraEngine
