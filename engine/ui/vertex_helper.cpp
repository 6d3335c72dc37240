/*
 * Builds a canvas mesh as parallel arrays, one per vertex channel, plus an index list. Positions,
 * colours and uv0 grow with each vertex, while the other channels stay empty until a value differs
 * from the default, and from then on must keep the same length as positions_. Quads added in bulk
 * are held as one pending run of consecutive vertices, and real indices are written when the list
 * is read or extended in another way. Any new code that appends to indices_ must flush that run
 * first, or triangles change their order.
 */
#include "engine/ui/vertex_helper.h"

#include <algorithm>

#include "engine/core/log.h"

namespace OvraEngine {

// Supplies the defaults that an empty optional channel stands for.
const UIVertex UIVertex::simpleVert{};

// Swapping first keeps the old contents, size included, for Grow to take back. The vectors swapped
// in are then emptied but keep their capacity. A second Clear in a row leaves the recycled vectors
// empty, so the next growth is an ordinary resize.
void VertexHelper::Clear() {
    recycled_positions_.swap(positions_);
    recycled_colors_.swap(colors_);
    recycled_uv0_.swap(uv0_);
    positions_.clear();
    colors_.clear();
    uv0_.clear();
    uv1_.clear();
    uv2_.clear();
    uv3_.clear();
    normals_.clear();
    tangents_.clear();
    indices_.clear();
    // Dropping the pending run matters as much as clearing indices_: left over, it would later
    // produce triangles for vertices that are gone.
    pending_quads_ = 0;
}

// The optional channels get no storage here, since they may stay empty for the whole mesh.
void VertexHelper::Reserve(size_t verts, size_t indices) {
    positions_.reserve(verts);
    colors_.reserve(verts);
    uv0_.reserve(verts);
    indices_.reserve(indices);
}

namespace {
// The comparison is exact, with no tolerance, so a value close to the default still gets stored.
bool Same(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool Same(const Vector4& a, const Vector4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
}  // namespace

template <class T>
void VertexHelper::Push(std::vector<T>& ch, const T& v, const T& def) {
    // positions_ already holds the new vertex; an empty channel means "all defaults".
    if (!ch.empty()) {
        ch.push_back(v);
    } else if (!Same(v, def)) {
        // Earlier vertices get the default first. If the third vertex is the first with its own
        // normal, the channel grows to 2 defaults and the push makes it 3, level with positions_.
        ch.resize(positions_.size() - 1, def);
        ch.push_back(v);
    }
}

// Overwrites one existing vertex, so i must be below the vertex count. Writing a default into an
// empty channel changes nothing and keeps it empty.
template <class T>
void VertexHelper::Write(std::vector<T>& ch, size_t i, const T& v, const T& def) {
    if (!ch.empty()) {
        ch[i] = v;
    } else if (!Same(v, def)) {
        ch.resize(positions_.size(), def);
        ch[i] = v;
    }
}

void VertexHelper::PopulateUIVertex(UIVertex& v, int i) const {
    if (i < 0 || i >= currentVertCount()) {
        Debug::LogError(Format("VertexHelper: vertex index {0} is out of range (count {1})", i, currentVertCount()));
        return;
    }
    const auto k = static_cast<size_t>(i);
    const UIVertex& d = UIVertex::simpleVert;
    v.position = positions_[k];
    v.color = colors_[k];
    v.uv0 = uv0_[k];
    // Read falls back to the default when the channel is empty, so reading a vertex never fills
    // the channel out.
    v.uv1 = Read(uv1_, k, d.uv1);
    v.uv2 = Read(uv2_, k, d.uv2);
    v.uv3 = Read(uv3_, k, d.uv3);
    v.normal = Read(normals_, k, d.normal);
    v.tangent = Read(tangents_, k, d.tangent);
}

void VertexHelper::SetUIVertex(const UIVertex& v, int i) {
    if (i < 0 || i >= currentVertCount()) {
        Debug::LogError(Format("VertexHelper: vertex index {0} is out of range (count {1})", i, currentVertCount()));
        return;
    }
    const auto k = static_cast<size_t>(i);
    const UIVertex& d = UIVertex::simpleVert;
    positions_[k] = v.position;
    colors_[k] = v.color;
    uv0_[k] = v.uv0;
    Write(uv1_, k, v.uv1, d.uv1);
    Write(uv2_, k, v.uv2, d.uv2);
    Write(uv3_, k, v.uv3, d.uv3);
    Write(normals_, k, v.normal, d.normal);
    Write(tangents_, k, v.tangent, d.tangent);
}

void VertexHelper::AddVert(const Vector3& position, const Color32& color, const Vector4& uv0) {
    AddVert(position, color, uv0, UIVertex::simpleVert.uv1, UIVertex::simpleVert.normal, UIVertex::simpleVert.tangent);
}

void VertexHelper::AddVert(const Vector3& position, const Color32& color, const Vector4& uv0, const Vector4& uv1,
                           const Vector3& normal, const Vector4& tangent) {
    const UIVertex& d = UIVertex::simpleVert;
    positions_.push_back(position);
    colors_.push_back(color);
    uv0_.push_back(uv0);
    Push(uv1_, uv1, d.uv1);
    // Pushing the default looks idle, but a uv2 channel already in use must grow by one here to
    // stay as long as positions_.
    Push(uv2_, d.uv2, d.uv2);
    Push(uv3_, d.uv3, d.uv3);
    Push(normals_, normal, d.normal);
    Push(tangents_, tangent, d.tangent);
}

void VertexHelper::AddVert(const UIVertex& v) {
    const UIVertex& d = UIVertex::simpleVert;
    positions_.push_back(v.position);
    colors_.push_back(v.color);
    uv0_.push_back(v.uv0);
    Push(uv1_, v.uv1, d.uv1);
    Push(uv2_, v.uv2, d.uv2);
    Push(uv3_, v.uv3, d.uv3);
    Push(normals_, v.normal, d.normal);
    Push(tangents_, v.tangent, d.tangent);
}

void VertexHelper::AddQuadsBasic(const UIVertex* verts, size_t count) {
    // An incomplete last quad is dropped: 10 vertices become 8.
    count -= count % 4;
    const size_t base = positions_.size();
    positions_.reserve(base + count);
    colors_.reserve(base + count);
    uv0_.reserve(base + count);
    // One channel at a time: each loop streams through the source once.
    for (size_t i = 0; i < count; ++i) positions_.push_back(verts[i].position);
    for (size_t i = 0; i < count; ++i) colors_.push_back(verts[i].color);
    for (size_t i = 0; i < count; ++i) uv0_.push_back(verts[i].uv0);
    GrowDefaultsAndQuadIndices(base, count);
}

void VertexHelper::AddQuads(const std::vector<Vector3>& positions, const std::vector<Color32>& colors,
                            const std::vector<Vector4>& uv0) {
    // The shortest input decides, then it is cut to whole quads: lengths 9, 8 and 12 give 8, and
    // 7, 8 and 8 give 4.
    size_t count = std::min({positions.size(), colors.size(), uv0.size()});
    count -= count % 4;
    const size_t base = positions_.size();
    positions_.insert(positions_.end(), positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(count));
    colors_.insert(colors_.end(), colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(count));
    uv0_.insert(uv0_.end(), uv0.begin(), uv0.begin() + static_cast<std::ptrdiff_t>(count));
    GrowDefaultsAndQuadIndices(base, count);
}

void VertexHelper::AddQuads(const std::vector<Vector3>& positions, const std::vector<Color32>& colors,
                            const std::vector<Vector2>& uv0) {
    size_t count = std::min({positions.size(), colors.size(), uv0.size()});
    count -= count % 4;
    const size_t base = positions_.size();
    positions_.insert(positions_.end(), positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(count));
    colors_.insert(colors_.end(), colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(count));
    uv0_.reserve(base + count);
    for (size_t i = 0; i < count; ++i) uv0_.emplace_back(uv0[i].x, uv0[i].y, 0.0f, 0.0f);
    GrowDefaultsAndQuadIndices(base, count);
}

// The three channels are grown before their pointers are handed out, and growing the others
// afterwards does not move them. A later append may reallocate, which leaves the span dangling.
VertexHelper::QuadSpan VertexHelper::AppendQuadSpace(size_t quads) {
    const size_t base = positions_.size();
    const size_t count = quads * 4;
    Vector3* p = Grow(positions_, recycled_positions_, base, count);
    Color32* c = Grow(colors_, recycled_colors_, base, count);
    Vector4* uv = Grow(uv0_, recycled_uv0_, base, count);
    GrowDefaultsAndQuadIndices(base, count);
    return QuadSpan{p, c, uv};
}

template <class T>
T* VertexHelper::Grow(std::vector<T>& ch, std::vector<T>& recycled, size_t base, size_t count) {
    // Recycled storage is taken just for the first vertices of a mesh, and when it is long enough
    // to be cut down. Otherwise resize fills the new elements itself.
    if (base == 0 && ch.empty() && recycled.size() >= count) {
        ch.swap(recycled);  // old contents; the caller overwrites them
        ch.resize(count);   // shrinking constructs nothing
    } else {
        ch.resize(base + count);
    }
    return ch.data() + base;
}

namespace {
// 0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, ... grown on demand and shared.
const std::vector<int>& QuadPattern(size_t quads) {
    static std::vector<int> pattern;
    // Starts after the quads already in the table. Quad 2 has v = 8 and adds 8, 9, 10, 10, 11, 8.
    for (size_t q = pattern.size() / 6; q < quads; ++q) {
        const int v = static_cast<int>(q * 4);
        for (int k : {v, v + 1, v + 2, v + 2, v + 3, v}) pattern.push_back(k);
    }
    return pattern;
}
}  // namespace

// base is the vertex count before the append and count a multiple of 4. Records the new quads
// without writing indices.
void VertexHelper::GrowDefaultsAndQuadIndices(size_t base, size_t count) {
    const UIVertex& d = UIVertex::simpleVert;
    // Channels that already hold values grow with defaults.
    if (!uv1_.empty()) uv1_.resize(base + count, d.uv1);
    if (!uv2_.empty()) uv2_.resize(base + count, d.uv2);
    if (!uv3_.empty()) uv3_.resize(base + count, d.uv3);
    if (!normals_.empty()) normals_.resize(base + count, d.normal);
    if (!tangents_.empty()) tangents_.resize(base + count, d.tangent);
    const size_t quads = count / 4;
    // The run can be extended only while its vertices are consecutive. Two quads from base 0 end
    // at 8, so a batch at 8 joins them; after one AddVert the base is 9 and the old run is written
    // out first.
    if (pending_quads_ > 0 && pending_base_ + pending_quads_ * 4 != base) MaterializeIndices();
    if (pending_quads_ == 0) pending_base_ = base;
    pending_quads_ += quads;
}

// Turns the pending run into indices at the end of the list. Being const, it relies on the mutable
// members, so even reading the indices can change them.
std::vector<int>& VertexHelper::MaterializeIndices() const {
    if (pending_quads_ == 0) return indices_;
    const std::vector<int>& pattern = QuadPattern(pending_quads_);
    const size_t ibase = indices_.size();
    indices_.insert(indices_.end(), pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(pending_quads_ * 6));
    // The pattern counts from vertex 0, so a run that starts at 8 has 0, 1, 2 shifted to 8, 9, 10.
    if (pending_base_ != 0)
        for (size_t i = ibase; i < indices_.size(); ++i) indices_[i] += static_cast<int>(pending_base_);
    pending_quads_ = 0;
    return indices_;
}

void VertexHelper::AddTriangle(int a, int b, int c) {
    // Quads added earlier must come before this triangle in the list.
    MaterializeIndices();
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
    // Taken before the vertices are added: the incoming indices count from 0 within the stream, so
    // with 4 vertices present, index 1 becomes 5.
    const int base = currentVertCount();
    for (const UIVertex& v : verts) AddVert(v);
    MaterializeIndices();
    for (int i : indices) indices_.push_back(base + i);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& verts) {
    const int base = currentVertCount();
    for (const UIVertex& v : verts) AddVert(v);
    // One or two leftover vertices are stored without a triangle: 7 vertices give 2 triangles.
    for (size_t i = 0; i + 2 < verts.size(); i += 3) {
        const int k = base + static_cast<int>(i);
        AddTriangle(k, k + 1, k + 2);
    }
}

// Expands shared vertices, so a quad of 4 vertices comes out as 6.
void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
    stream.clear();
    MaterializeIndices();
    stream.reserve(indices_.size());
    for (int i : indices_) {
        // Indices are not checked when they are added, so those outside the mesh are skipped here.
        if (i < 0 || i >= currentVertCount()) continue;
        UIVertex v;
        PopulateUIVertex(v, i);
        stream.push_back(v);
    }
}

}  // namespace OvraEngine
