// Meshes: vertex streams, sub-meshes of indices and bounds, all on the CPU.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/bounds.h"
#include "engine/math/color.h"
#include "engine/math/matrix.h"
#include "engine/math/vector.h"

namespace OvraEngine {

enum class MeshTopology { Triangles = 0, Quads = 2, Lines = 3, LineStrip = 4, Points = 5 };
enum class IndexFormat { UInt16 = 0, UInt32 = 1 };

struct BoneWeight {
    float weight0 = 0, weight1 = 0, weight2 = 0, weight3 = 0;
    int boneIndex0 = 0, boneIndex1 = 0, boneIndex2 = 0, boneIndex3 = 0;
    friend bool operator==(const BoneWeight&, const BoneWeight&) = default;
};

struct SubMeshDescriptor {
    MeshTopology topology = MeshTopology::Triangles;
    std::vector<int> indices;
};

class Mesh : public Object {
public:
    Mesh() = default;
    explicit Mesh(std::string name) : Object(std::move(name)) {}
    // A deep copy of every stream (the engine's Instantiate of a mesh).
    std::shared_ptr<Mesh> Clone() const;

    int vertexCount() const { return static_cast<int>(vertices_.size()); }
    const std::vector<Vector3>& vertices() const { return vertices_; }
    void set_vertices(std::vector<Vector3> v);
    const std::vector<Vector3>& normals() const { return normals_; }
    void set_normals(std::vector<Vector3> v) { normals_ = std::move(v); }
    const std::vector<Vector4>& tangents() const { return tangents_; }
    void set_tangents(std::vector<Vector4> v) { tangents_ = std::move(v); }
    const std::vector<Color>& colors() const { return colors_; }
    void set_colors(std::vector<Color> v) { colors_ = std::move(v); }
    std::vector<Color32> colors32() const;
    void set_colors32(const std::vector<Color32>& v);
    // Channel 0..3 (uv, uv2, uv3, uv4); other channels are an error (logged) and read empty.
    const std::vector<Vector2>& GetUVs(int channel) const;
    void SetUVs(int channel, std::vector<Vector2> uvs);
    const std::vector<Vector2>& uv() const { return GetUVs(0); }
    void set_uv(std::vector<Vector2> v) { SetUVs(0, std::move(v)); }
    const std::vector<BoneWeight>& boneWeights() const { return bone_weights_; }
    void set_boneWeights(std::vector<BoneWeight> v) { bone_weights_ = std::move(v); }
    const std::vector<Matrix4x4>& bindposes() const { return bind_poses_; }
    void set_bindposes(std::vector<Matrix4x4> v) { bind_poses_ = std::move(v); }

    IndexFormat indexFormat() const { return index_format_; }
    void set_indexFormat(IndexFormat f) { index_format_ = f; }
    int subMeshCount() const { return static_cast<int>(sub_meshes_.size()); }
    // Growing adds empty triangle sub-meshes; shrinking drops the last ones.
    void set_subMeshCount(int n);
    // Indices out of the vertex range, a count that does not fit the topology, or indices above
    // 65535 with the 16-bit format are an error (logged) and change nothing.
    bool SetIndices(const std::vector<int>& indices, MeshTopology topology, int submesh, bool calculateBounds = true);
    bool SetTriangles(const std::vector<int>& triangles, int submesh, bool calculateBounds = true) {
        return SetIndices(triangles, MeshTopology::Triangles, submesh, calculateBounds);
    }
    std::vector<int> GetIndices(int submesh) const;
    std::vector<int> GetTriangles(int submesh) const;
    MeshTopology GetTopology(int submesh) const;
    // Every triangle sub-mesh's indices in order; setting makes it the only sub-mesh.
    std::vector<int> triangles() const;
    void set_triangles(const std::vector<int>& t);

    const Bounds& bounds() const { return bounds_; }
    void set_bounds(const Bounds& b) { bounds_ = b; }
    void RecalculateBounds();
    // Area-weighted vertex normals of the triangle sub-meshes.
    void RecalculateNormals();
    void Clear(bool keepVertexLayout = true);
    bool isReadable() const { return readable_; }
    void UploadMeshData(bool markNoLongerReadable) { readable_ = !markNoLongerReadable; }

private:
    std::vector<Vector3> vertices_;
    std::vector<Vector3> normals_;
    std::vector<Vector4> tangents_;
    std::vector<Color> colors_;
    std::vector<Vector2> uvs_[4];
    std::vector<BoneWeight> bone_weights_;
    std::vector<Matrix4x4> bind_poses_;
    std::vector<SubMeshDescriptor> sub_meshes_;
    IndexFormat index_format_ = IndexFormat::UInt16;
    Bounds bounds_;
    bool readable_ = true;
};

}  // namespace OvraEngine
