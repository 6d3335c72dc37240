/*
 * Holds a mesh's data on the CPU and checks index lists before storing them. Vertex streams are
 * replaced whole, while sub-meshes take their indices through SetIndices, which tests each index
 * against the vertices and index format in place at that moment. Vertices and format therefore
 * have to be set before the indices. Bounds and normals are derived from the stored arrays on
 * request, and some setters refresh the bounds as well.
 */
#include "engine/render/mesh.h"

#include "engine/core/log.h"

namespace OvraEngine {

std::shared_ptr<Mesh> Mesh::Clone() const {
    auto m = std::make_shared<Mesh>(name());
    m->vertices_ = vertices_;
    m->normals_ = normals_;
    m->tangents_ = tangents_;
    m->colors_ = colors_;
    for (int i = 0; i < 4; ++i) m->uvs_[i] = uvs_[i];
    m->bone_weights_ = bone_weights_;
    m->bind_poses_ = bind_poses_;
    m->sub_meshes_ = sub_meshes_;
    m->index_format_ = index_format_;
    m->bounds_ = bounds_;
    m->readable_ = readable_;
    return m;
}

// Once sub-meshes exist the bounds stay as they were, so a caller that moves vertices of a built
// mesh calls RecalculateBounds itself.
void Mesh::set_vertices(std::vector<Vector3> v) {
    vertices_ = std::move(v);
    // The engine recalculates bounds when vertices are assigned to an empty mesh.
    if (sub_meshes_.empty()) RecalculateBounds();
}

// Colours are stored as Color, so both 32-bit accessors convert element by element, and this one
// builds a new vector on each call.
std::vector<Color32> Mesh::colors32() const { return {colors_.begin(), colors_.end()}; }
void Mesh::set_colors32(const std::vector<Color32>& v) { colors_.assign(v.begin(), v.end()); }

const std::vector<Vector2>& Mesh::GetUVs(int channel) const {
    // The result is a reference, so a bad channel needs an object that outlives the call.
    static const std::vector<Vector2> empty;
    if (channel < 0 || channel > 3) {
        Debug::LogError(Format("Mesh.GetUVs: channel {0} is out of range 0..3", channel));
        return empty;
    }
    return uvs_[channel];
}

void Mesh::SetUVs(int channel, std::vector<Vector2> uvs) {
    if (channel < 0 || channel > 3) {
        Debug::LogError(Format("Mesh.SetUVs: channel {0} is out of range 0..3", channel));
        return;
    }
    uvs_[channel] = std::move(uvs);
}

void Mesh::set_subMeshCount(int n) {
    // Without the clamp a negative count would turn into a huge size_t in the resize.
    if (n < 0) n = 0;
    sub_meshes_.resize(static_cast<size_t>(n));
}

bool Mesh::SetIndices(const std::vector<int>& indices, MeshTopology topology, int submesh, bool calculateBounds) {
    if (submesh < 0 || submesh >= static_cast<int>(sub_meshes_.size())) {
        // Sub-mesh 0 of a mesh that has none is created on demand, so simple meshes need no
        // set_subMeshCount call first.
        if (submesh == 0 && sub_meshes_.empty()) {
            sub_meshes_.resize(1);
        } else {
            Debug::LogError(Format("Mesh.SetIndices: sub-mesh {0} is out of range (count {1})", submesh, sub_meshes_.size()));
            return false;
        }
    }
    // Indices per primitive. LineStrip and Points fall through to 1, so any count fits them, while
    // 7 indices as Triangles leave 7 % 3 = 1 and are refused.
    const size_t per = topology == MeshTopology::Triangles ? 3 : topology == MeshTopology::Quads ? 4
                       : topology == MeshTopology::Lines ? 2 : 1;
    if (indices.size() % per != 0) {
        Debug::LogError(Format("Mesh.SetIndices: {0} indices do not make whole primitives", indices.size()));
        return false;
    }
    // The whole list is checked before anything is written to the sub-mesh, so a bad index halfway
    // through can't leave it with mixed contents. Index 65535 still passes the 16-bit test; 65536
    // does not.
    for (int i : indices) {
        if (i < 0 || i >= vertexCount()) {
            Debug::LogError(Format("Mesh.SetIndices: index {0} is out of bounds (vertex count {1})", i, vertexCount()));
            return false;
        }
        if (index_format_ == IndexFormat::UInt16 && i > 65535) {
            Debug::LogError("Mesh.SetIndices: indices above 65535 need the 32-bit index format");
            return false;
        }
    }
    sub_meshes_[static_cast<size_t>(submesh)].topology = topology;
    sub_meshes_[static_cast<size_t>(submesh)].indices = indices;
    if (calculateBounds) RecalculateBounds();
    return true;
}

std::vector<int> Mesh::GetIndices(int submesh) const {
    if (submesh < 0 || submesh >= static_cast<int>(sub_meshes_.size())) return {};
    return sub_meshes_[static_cast<size_t>(submesh)].indices;
}

std::vector<int> Mesh::GetTriangles(int submesh) const {
    if (submesh < 0 || submesh >= static_cast<int>(sub_meshes_.size())) return {};
    const auto& s = sub_meshes_[static_cast<size_t>(submesh)];
    // An empty result can mean a bad sub-mesh number, another topology or a sub-mesh without
    // indices; none of these is logged.
    return s.topology == MeshTopology::Triangles ? s.indices : std::vector<int>{};
}

MeshTopology Mesh::GetTopology(int submesh) const {
    if (submesh < 0 || submesh >= static_cast<int>(sub_meshes_.size())) return MeshTopology::Triangles;
    return sub_meshes_[static_cast<size_t>(submesh)].topology;
}

std::vector<int> Mesh::triangles() const {
    std::vector<int> out;
    for (const auto& s : sub_meshes_)
        if (s.topology == MeshTopology::Triangles) out.insert(out.end(), s.indices.begin(), s.indices.end());
    return out;
}

void Mesh::set_triangles(const std::vector<int>& t) {
    // SetTriangles needs the fresh single sub-mesh in place before it can validate, so the old
    // list is kept aside and put back if the indices are refused.
    std::vector<SubMeshDescriptor> keep = sub_meshes_;
    sub_meshes_.assign(1, SubMeshDescriptor{});
    if (!SetTriangles(t, 0)) sub_meshes_ = std::move(keep);
}

void Mesh::RecalculateBounds() {
    if (vertices_.empty()) {
        bounds_ = Bounds();
        return;
    }
    // Starting from the first vertex and not from zero keeps the origin out of the box: (2,0,0)
    // and (5,1,0) give min (2,0,0) and max (5,1,0).
    Vector3 mn = vertices_[0], mx = vertices_[0];
    for (const Vector3& v : vertices_) {
        mn = Vector3::Min(mn, v);
        mx = Vector3::Max(mx, v);
    }
    bounds_.SetMinMax(mn, mx);
}

void Mesh::RecalculateNormals() {
    std::vector<Vector3> n(vertices_.size(), Vector3(0, 0, 0));
    for (const auto& s : sub_meshes_) {
        if (s.topology != MeshTopology::Triangles) continue;
        for (size_t i = 0; i + 2 < s.indices.size(); i += 3) {
            const int a = s.indices[i], b = s.indices[i + 1], c = s.indices[i + 2];
            // The cross product is left unnormalised because its length is twice the triangle's
            // area, which gives larger faces more weight. Corners (0,0,0), (2,0,0), (0,2,0) add
            // (0,0,4) to each of their vertices.
            const Vector3 face = Vector3::Cross(vertices_[b] - vertices_[a], vertices_[c] - vertices_[a]);
            n[a] += face;
            n[b] += face;
            n[c] += face;
        }
    }
    // Only the finished sums are scaled to unit length; doing it per face would lose the area
    // weighting.
    for (auto& v : n) v = v.normalized();
    normals_ = std::move(n);
}

void Mesh::Clear(bool keepVertexLayout) {
    (void)keepVertexLayout;
    vertices_.clear();
    normals_.clear();
    tangents_.clear();
    colors_.clear();
    for (auto& u : uvs_) u.clear();
    bone_weights_.clear();
    // With no sub-meshes left, the next set_vertices computes bounds again and SetIndices may
    // recreate slot 0. The index format and the readable flag keep their values.
    sub_meshes_.clear();
    bounds_ = Bounds();
}

}  // namespace OvraEngine
