// Scene-object drawing members: colour, sort order and render queue over the whole hierarchy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "tests/framework/extensions_fixture.h"

namespace ovra::testing {
namespace {

using namespace OvraEngine;

// root "body" (a character material and a plain one) with an inactive child "cape" (character).
class DrawingScripts : public ExtensionsTest {
protected:
    // Only unit_shader carries the RenderObjectType tag, so a queue change limited to 'GameUnit'
    // must pass over the plain material. The global "body" is how the scripts given to Eval reach
    // the hierarchy.
    DrawingScripts() {
        unit_shader = std::make_shared<Shader>("Test/Unit");
        unit_shader->SetTag("RenderObjectType", "GameUnit");
        plain_shader = std::make_shared<Shader>("Test/Plain");
        unit = std::make_shared<Material>(unit_shader.get());
        plain = std::make_shared<Material>(plain_shader.get());
        body = GameObject::Create("body");
        cape = GameObject::Create("cape");
        cape->transform()->SetParent(body->transform(), false);
        body_renderer = body->AddComponent<MeshRenderer>();
        body_renderer->set_sharedMaterials({unit, plain});
        cape_renderer = cape->AddComponent<MeshRenderer>();
        cape_renderer->set_sharedMaterials({unit});
        cape->SetActive(false);
        state.SetGlobal("body", body);
    }
    // The order is fixed and the tests index into it: 0 is body's unit material, 1 is body's plain
    // one, 2 is cape's. It reads materials(), not the shared list, so it sees what the scripts
    // changed.
    std::vector<std::shared_ptr<Material>> All() {
        std::vector<std::shared_ptr<Material>> out = body_renderer->materials();
        for (auto& m : cape_renderer->materials()) out.push_back(m);
        return out;
    }

    // Materials are built from raw shader pointers, so the fixture keeps the shaders alive.
    // Members are destroyed in reverse order, so its material pointers are released before its
    // shader pointers.
    std::shared_ptr<Shader> unit_shader, plain_shader;
    std::shared_ptr<Material> unit, plain;
    GameObject* body;
    GameObject* cape;
    MeshRenderer* body_renderer;
    MeshRenderer* cape_renderer;
};

TEST_F(DrawingScripts, SetColorReachesInactiveChildrenAndNamedProperties) {
    // select('#', ...) counts returned values, so "0" means the call returns nothing at all; a
    // returned nil would count as 1.
    EXPECT_EQ(Eval("return select('#', body:SetColor(Color.New(1, 0, 0, 1)))"), "0");
    for (const auto& m : All()) EXPECT_EQ(m->GetColor("_Color"), Color(1, 0, 0, 1)) << m->name();
    Eval("body:SetColor(Color.New(0, 1, 0, 0.5), '_RimColor')");
    for (const auto& m : All()) {
        EXPECT_EQ(m->GetColor("_RimColor"), Color(0, 1, 0, 0.5f)) << m->name();
        EXPECT_EQ(m->GetColor("_Color"), Color(1, 0, 0, 1)) << m->name();
    }
    // The renderers' own copies change, not the shared materials.
    EXPECT_NE(unit->GetColor("_Color"), Color(1, 0, 0, 1));
    // The colon passes body as the only argument, which matches no form. Eval hands the script
    // error back as text.
    EXPECT_EQ(Eval("return body:SetColor()"), "error: No matched override function to call");
}

TEST_F(DrawingScripts, SetRenderQueueByTagOrForAll) {
    Eval("body:SetRenderQueue(3000, 'GameUnit')");
    auto all = All();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->renderQueue(), 3000);  // body's character material
    EXPECT_NE(all[1]->renderQueue(), 3000);  // body's plain material
    EXPECT_EQ(all[2]->renderQueue(), 3000);  // the inactive cape
    // Only self: nothing changes, and success is still reported.
    EXPECT_EQ(Eval("return select('#', body:SetRenderQueue())"), "0");
    // Too many arguments are ignored without an error, unlike the failed match in SetColor.
    EXPECT_EQ(Eval("return select('#', body:SetRenderQueue(1, 'a', 'b'))"), "0");
    EXPECT_NE(All()[1]->renderQueue(), 1);
    // With no tag, every material is set, including the two that the tagged call had moved to
    // 3000.
    Eval("body:SetRenderQueue(2100)");
    for (const auto& m : All()) EXPECT_EQ(m->renderQueue(), 2100) << m->name();
}

TEST_F(DrawingScripts, SetSortOrderIncludesInactiveRenderers) {
    Eval("body:SetSortOrder(7)");
    EXPECT_EQ(body_renderer->sortingOrder(), 7);
    EXPECT_EQ(cape_renderer->sortingOrder(), 7);
}

}  // namespace
}  // namespace ovra::testing
