// Shaders, materials, property blocks and the renderers' material copies.
#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"

namespace OvraEngine {
namespace {

// Registers one shader, "Test/Lit", whose queue, tags and property defaults the tests expect to
// read back through Find and through materials.
class RenderTest : public ::testing::Test {
protected:
    RenderTest() {
        Debug::SetConsoleOutput(false);
        RegisterRenderTypes();
        shader_ = std::make_shared<Shader>("Test/Lit");
        shader_->set_renderQueue(2450);
        shader_->SetTag("RenderType", "Opaque");
        // LightMode is set on the pass and not on the shader, so GetTag has to look into the
        // passes to find it.
        shader_->AddPass({"Forward", {{"LightMode", "ForwardBase"}}});
        shader_->AddProperty({"_Color", ShaderPropertyType::Color, "", Vector4(1, 1, 1, 1), "", {}});
        // A float default sits in the first component of the vector, so GetFloat answers 0.25
        // until a material sets its own value.
        shader_->AddProperty({"_Gloss", ShaderPropertyType::Float, "", Vector4(0.25f, 0, 0, 0), "", {}});
        shader_->Register();
    }
    // Global properties and keywords are static and would otherwise carry over into the next test.
    ~RenderTest() override { Shader::ResetGlobals(); }
    Engine engine_;
    LogCapture log_;
    // Keeps the shader alive for the whole test, as Find hands out only a plain pointer.
    std::shared_ptr<Shader> shader_;
};

TEST_F(RenderTest, ShaderFindAnswersTheNewestLiveShaderOfThatName) {
    EXPECT_EQ(Shader::Find("Test/Lit"), shader_.get());
    {
        // The newer shader dies at the end of this block. Registering does not keep it alive, so
        // Find goes back to the older one of the same name.
        auto newer = std::make_shared<Shader>("Test/Lit");
        newer->Register();
        EXPECT_EQ(Shader::Find("Test/Lit"), newer.get());
    }
    EXPECT_EQ(Shader::Find("Test/Lit"), shader_.get());
    EXPECT_EQ(Shader::Find("Test/None"), nullptr);
    EXPECT_EQ(shader_->GetTag("LightMode"), "ForwardBase");  // from the first pass
    // Asking twice for one name gives the same id, and the next check turns an id back into its
    // name.
    EXPECT_EQ(Shader::PropertyToID("_Color"), Shader::PropertyToID("_Color"));
    EXPECT_EQ(Shader::IDToProperty(Shader::PropertyToID("_Gloss")), "_Gloss");
}

TEST_F(RenderTest, GlobalPropertiesAndKeywords) {
    auto tex = std::make_shared<Texture2D>(1, 1);
    Shader::SetGlobalTexture("_DissolutionTex", tex);
    Shader::SetGlobalFloat("_Fog", 0.5f);
    Shader::EnableKeyword("FOG_ON");
    EXPECT_EQ(Shader::GetGlobalTexture("_DissolutionTex"), tex);
    EXPECT_FLOAT_EQ(Shader::GetGlobalFloat("_Fog"), 0.5f);
    EXPECT_TRUE(Shader::IsKeywordEnabled("FOG_ON"));
    // Setting null takes the global texture away again.
    Shader::SetGlobalTexture("_DissolutionTex", nullptr);
    EXPECT_EQ(Shader::GetGlobalTexture("_DissolutionTex"), nullptr);
    Shader::DisableKeyword("FOG_ON");
    EXPECT_FALSE(Shader::IsKeywordEnabled("FOG_ON"));
}

TEST_F(RenderTest, MaterialValuesDefaultsAndCopies) {
    Material m(shader_.get());
    // Nothing has been set on the material yet, so the queue, colour and gloss all come from the
    // shader.
    EXPECT_EQ(m.renderQueue(), 2450);
    EXPECT_EQ(m.GetColor("_Color"), Color(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(m.GetFloat("_Gloss"), 0.25f);
    EXPECT_TRUE(m.HasProperty("_Gloss"));
    EXPECT_FALSE(m.HasProperty("_Other"));
    m.SetColor("_Color", Color::red);
    // The shader declares no "_MainTex", yet offset and scale are stored under that name and
    // copied along.
    m.SetTextureOffset("_MainTex", Vector2(0.5f, 0));
    m.SetTextureScale("_MainTex", Vector2(2, 3));
    m.EnableKeyword("GAME_SPECULAR");
    m.SetOverrideTag("RenderType", "Transparent");
    // From here the material's own queue hides the shader's 2450, and the copy must take over
    // 3000.
    m.set_renderQueue(3000);

    Material copy(m);
    EXPECT_EQ(copy.shader(), shader_.get());
    EXPECT_EQ(copy.GetColor("_Color"), Color::red);
    EXPECT_EQ(copy.GetTextureOffset("_MainTex"), Vector2(0.5f, 0));
    EXPECT_EQ(copy.GetTextureScale("_MainTex"), Vector2(2, 3));
    EXPECT_TRUE(copy.IsKeywordEnabled("GAME_SPECULAR"));
    EXPECT_EQ(copy.GetTag("RenderType", false), "Transparent");
    EXPECT_EQ(copy.renderQueue(), 3000);
    // Changing the copy after it was made shows that it shares neither values nor keywords with m.
    copy.SetColor("_Color", Color::blue);
    copy.DisableKeyword("GAME_SPECULAR");
    EXPECT_EQ(m.GetColor("_Color"), Color::red) << "copies are independent";
    EXPECT_TRUE(m.IsKeywordEnabled("GAME_SPECULAR"));
    m.SetOverrideTag("RenderType", "");
    EXPECT_EQ(m.GetTag("RenderType", false), "Opaque");
    // A tag that neither the material nor the shader has gives the fallback passed in.
    EXPECT_EQ(m.GetTag("Missing", false, "none"), "none");
}

TEST_F(RenderTest, RendererMaterialsAreCopiedOnFirstAccessOnly) {
    auto shared_a = std::make_shared<Material>(shader_.get());
    shared_a->set_name("Body");
    auto shared_b = std::make_shared<Material>(shader_.get());
    auto* go = GameObject::Create("unit");
    auto* r = go->AddComponent<MeshRenderer>();
    r->set_sharedMaterials({shared_a, shared_b});
    // Assigning shared materials copies nothing; a slot counts as instanced only after materials()
    // or material() has been read.
    EXPECT_FALSE(r->IsInstanced(0));

    // The first read copies each shared material and puts the copy in its slot, so even a plain
    // read changes what sharedMaterials() returns afterwards.
    auto first = r->materials();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0], shared_a);
    EXPECT_NE(first[1], shared_b);
    EXPECT_EQ(first[0]->name(), "Body (Instance)");
    EXPECT_EQ(r->sharedMaterials()[0], first[0]) << "the copy now sits in the slot";
    auto second = r->materials();
    // The vectors hold shared pointers, so equality means the very same objects and not just equal
    // values.
    EXPECT_EQ(second, first) << "later reads answer the same copies";
    first[0]->SetColor("_Color", Color::green);
    EXPECT_EQ(shared_a->GetColor("_Color"), Color(1, 1, 1, 1)) << "the shared material is untouched";

    // A second renderer sharing the material makes its own copy.
    auto* r2 = GameObject::Create("other")->AddComponent<MeshRenderer>();
    r2->set_sharedMaterial(shared_a);
    // The copy made for the first renderer belongs to that renderer; this one starts again from
    // shared_a.
    EXPECT_NE(r2->material(), first[0]);
    EXPECT_EQ(r2->material(), r2->material());

    // Assigning shared materials starts over.
    r->set_sharedMaterials({shared_a});
    // Has to be checked before material() is called, because that call would replace the slot with
    // a new copy.
    EXPECT_EQ(r->sharedMaterial(), shared_a);
    EXPECT_NE(r->material(), shared_a);
}

TEST_F(RenderTest, PropertyBlocksAndBounds) {
    auto* go = GameObject::Create("box");
    go->transform()->set_position(Vector3(10, 0, 0));
    auto* filter = go->AddComponent<MeshFilter>();
    auto mesh = std::make_shared<Mesh>("cube");
    // Two opposite corners are enough for the bounds, with no triangles needed. They span -1..1 on
    // each axis, and the transform moves the centre to x 10.
    mesh->set_vertices({Vector3(-1, -1, -1), Vector3(1, 1, 1)});
    filter->set_sharedMesh(mesh);
    auto* r = go->AddComponent<MeshRenderer>();
    EXPECT_EQ(r->bounds().center, Vector3(10, 0, 0));
    EXPECT_EQ(r->bounds().size(), Vector3(2, 2, 2));

    MaterialPropertyBlock block;
    block.SetColor("_Color", Color::yellow);
    r->SetPropertyBlock(block);
    MaterialPropertyBlock out;
    r->GetPropertyBlock(out);
    EXPECT_EQ(out.GetColor("_Color"), Color::yellow);
    // Setting an empty block counts as removing it, so the renderer no longer reports one.
    r->SetPropertyBlock(MaterialPropertyBlock());
    EXPECT_FALSE(r->HasPropertyBlock());

    // Works like the materials: the first read of mesh() makes a copy with the same vertices, and
    // later reads return that copy.
    auto own = filter->mesh();
    EXPECT_NE(own, mesh);
    EXPECT_EQ(own->vertexCount(), 2);
    EXPECT_EQ(filter->mesh(), own);
}

TEST_F(RenderTest, MeshIndicesAreChecked) {
    Mesh m;
    m.set_vertices({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)});
    // Three vertices allow indices 0 to 2, so 3 is out of range. The next call fails because two
    // indices make no whole triangle, and the third because sub-mesh 4 does not exist. Each logs
    // one error.
    EXPECT_FALSE(m.SetTriangles({0, 1, 3}, 0));
    EXPECT_FALSE(m.SetTriangles({0, 1}, 0));
    EXPECT_FALSE(m.SetTriangles({0, 1, 2}, 4));
    EXPECT_EQ(log_.Count(LogType::Error), 3u);
    EXPECT_TRUE(m.SetTriangles({0, 1, 2}, 0));
    // The second sub-mesh has to exist before indices can be written to it.
    m.set_subMeshCount(2);
    EXPECT_TRUE(m.SetIndices({0, 1}, MeshTopology::Lines, 1));
    // Sub-mesh 1 holds lines, so it adds nothing to the triangle list and gives an empty one when
    // asked directly.
    EXPECT_EQ(m.triangles(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(m.GetTriangles(1).empty());
    m.RecalculateNormals();
    ASSERT_EQ(m.normals().size(), 3u);
    // The edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), whose z is 1, so the
    // expected normal is (0, 0, 1).
    EXPECT_EQ(m.normals()[0], Vector3(0, 0, 1).normalized() * (Vector3::Cross(Vector3(1, 0, 0), Vector3(0, 1, 0)).z));
    auto clone = m.Clone();
    // The clone keeps the line sub-mesh too, not only the triangles.
    EXPECT_EQ(clone->GetIndices(1), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace OvraEngine
