// Opening bundles, loading assets and sub-assets, unloading and releasing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/assets/asset_internal.h"
#include "engine/assets/manifest.h"
#include "engine/assets/stream.h"
#include "engine/assets/text_asset.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/serialize/fields.h"
#include "tests/engine/assets/assets_test_util.h"

namespace OvraEngine::testing {
namespace {

// Gives real PNG bytes of a single colour for texture entries; the string is only a byte
// container. Widening w before the multiplication keeps the pixel count from being computed in
// int.
std::string Png(int w, int h, Color32 c) {
    Texture2D t(w, h);
    t.SetPixels32(std::vector<Color32>(size_t(w) * h, c));
    auto bytes = t.EncodeToPNG();
    return std::string(bytes.begin(), bytes.end());
}

using AssetBundleTest = AssetTest;

TEST_F(AssetBundleTest, LoadsTextAssetsFromAFileAndAnswersTheSameObjectAgain) {
    const auto path = dir_.Write("ui.abd", Build("ui.abd", {Text("hello", "Hello, bundle"), Text("other", "2")}));
    AssetBundle* b = AssetBundle::LoadFromFile(path);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name(), "ui.abd");
    EXPECT_TRUE(b->Contains("hello"));
    EXPECT_EQ(b->GetAllAssetNames(), (std::vector<std::string>{"hello", "other"}));
    auto t = b->LoadAsset<TextAsset>("hello");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text(), "Hello, bundle");
    EXPECT_EQ(t->name(), "hello");
    // The second load must answer the very same object, not an equal copy, so callers of one entry
    // share it.
    EXPECT_EQ(b->LoadAsset<TextAsset>("hello"), t);
    EXPECT_EQ(log_.Count(LogType::Error), 0u);
}

TEST_F(AssetBundleTest, FailuresAnswerNullWithAnErrorNamingTheBundle) {
    const auto good = Build("named.abd", {Text("a", "x")});
    auto truncated = good;
    // Losing three bytes at the end is enough to make the bundle fail on opening, before any asset
    // is asked for.
    truncated.resize(good.size() - 3);
    auto corrupt = good;
    // The last byte of the file belongs to the data of the only entry, so flipping a bit there
    // leaves the header and the table intact.
    corrupt.back() ^= 1;
    struct Case {
        const char* label;
        std::string path;
        const char* expect;
    } cases[] = {
        {"missing", (dir_.path() / "nope.abd").string(), "nope.abd"},
        {"truncated", dir_.Write("cut.abd", truncated), "cut.abd"},
        {"not a bundle", dir_.WriteText("text.abd", "just some text that is long enough to be a header of a bundle"),
         "text.abd"},
    };
    for (const auto& c : cases) {
        log_.Clear();
        EXPECT_EQ(AssetBundle::LoadFromFile(c.path), nullptr) << c.label;
        EXPECT_TRUE(log_.Contains(LogType::Error, c.expect)) << c.label;
    }
    // A corrupt entry opens (the table is fine) but the asset does not load.
    AssetBundle* b = AssetBundle::LoadFromFile(dir_.Write("bad.abd", corrupt));
    ASSERT_NE(b, nullptr);
    log_.Clear();
    EXPECT_FALSE(b->LoadAsset<TextAsset>("a"));
    // Errors name the bundle by the name stored inside it, named.abd, and not by the file it was
    // opened from, bad.abd.
    EXPECT_TRUE(log_.Contains(LogType::Error, "'named.abd'"));
    EXPECT_TRUE(log_.Contains(LogType::Error, "checksum"));
    log_.Clear();
    EXPECT_FALSE(b->LoadAsset<TextAsset>("missing"));
    EXPECT_TRUE(log_.Contains(LogType::Error, "'named.abd' has no asset 'missing'"));
}

TEST_F(AssetBundleTest, TypeMustMatchTheStoredAsset) {
    AssetBundle* b = AssetBundle::LoadFromMemory(Build("t.abd", {Text("a", "x")}));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->LoadAsset<Texture2D>("a"));
    EXPECT_TRUE(log_.Contains(LogType::Error, "not a OvraEngine.Texture2D"));
    // A base type is accepted here, and so is no type at all. FindSubAsset is stricter and wants
    // the exact type.
    EXPECT_TRUE(b->LoadAsset("a", TypeRegistry::Find("OvraEngine.Object")));
    EXPECT_TRUE(b->LoadAsset("a"));
}

// LoadAsset<TextAsset> answers texts through a path of its own; whatever the entry and the
// source, it must answer what the general load by the registered type answers (the same object,
// or null with the same message).
TEST_F(AssetBundleTest, TextLoadsAnswerWhatTheGeneralLoadAnswers) {
    const TypeInfo* text_type = TypeRegistry::Of<TextAsset>();
    ASSERT_NE(text_type, nullptr);
    // Covers a text stored as it is, one that has to be decompressed, and an entry that is no
    // text. The loop below adds a name the bundle does not contain.
    const auto entries = std::vector<bundle::EntrySource>{
        Text("plain", "in place"), Text("packed", std::string(300, 'p'), bundle::Compression::Lz4),
        Entry("picture", "OvraEngine.Texture2D", Png(2, 2, Color32(1, 2, 3, 255)))};
    struct Case {
        const char* label;
        // Bundles are opened through callbacks, one at a time, because all three carry the name
        // k.abd and a second bundle of a loaded name is refused. The Unload at the end of the loop
        // body is therefore needed before the next source can open.
        std::function<AssetBundle*()> open;
    } sources[] = {
        {"file", [&] { return AssetBundle::LoadFromFile(dir_.Write("k.abd", Build("k.abd", entries))); }},
        {"memory", [&] { return AssetBundle::LoadFromMemory(Build("k.abd", entries)); }},
        {"stream", [&] { return AssetBundle::LoadFromStream(std::make_unique<MemoryStream>(Build("k.abd", entries))); }},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.label);
        AssetBundle* b = source.open();
        ASSERT_NE(b, nullptr);
        for (const char* name : {"plain", "packed", "picture", "missing"}) {
            SCOPED_TRACE(name);
            log_.Clear();
            // The pointer is held across the general load, so that a matching address there means
            // one shared object.
            std::shared_ptr<TextAsset> text = b->LoadAsset<TextAsset>(name);
            // The messages are copied before the log is cleared, so that both loads can be
            // compared on exactly what they reported.
            const std::vector<std::string> text_errors = log_.Messages(LogType::Error);
            log_.Clear();
            std::shared_ptr<Object> general = b->LoadAsset(name, text_type);
            EXPECT_EQ(log_.Messages(LogType::Error), text_errors);
            EXPECT_EQ(static_cast<Object*>(text.get()), general.get());
            // For the picture and the unknown name both loads answer null, so equal pointers alone
            // would not prove that the two texts were found.
            EXPECT_EQ(text != nullptr, std::string_view(name) == "plain" || std::string_view(name) == "packed");
        }
        // A text destroyed by someone else is made afresh by either form, and then shared.
        Object* first = b->LoadAsset<TextAsset>("plain").get();
        Object::DestroyImmediate(first);
        auto again = b->LoadAsset<TextAsset>("plain");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->text(), "in place");
        EXPECT_EQ(b->LoadAsset("plain", text_type), again);
        b->Unload(true);
        log_.Clear();
        EXPECT_FALSE(b->LoadAsset<TextAsset>("plain"));
        EXPECT_TRUE(log_.Contains(LogType::Error, "unloaded AssetBundle 'k.abd'"));
    }
}

TEST_F(AssetBundleTest, OpensAtAnOffsetAndChecksTheCrc) {
    const auto bytes = Build("off.abd", {Text("a", "offset text")});
    // The third argument puts 512 bytes in front of the bundle, so opening the file from its start
    // finds no header and fails.
    const auto path = dir_.Write("off.abd", bytes, 512);
    EXPECT_EQ(AssetBundle::LoadFromFile(path), nullptr);
    log_.Clear();
    // The checksum covers the bytes of the bundle alone. The 512 bytes in front of it do not
    // count, which is why the same value fits once the offset is given.
    const uint32_t crc = bundle::Crc32(bytes.data(), bytes.size());
    EXPECT_EQ(AssetBundle::LoadFromFile(path, crc + 1, 512), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "CRC mismatch"));
    AssetBundle* b = AssetBundle::LoadFromFile(path, crc, 512);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->LoadAsset<TextAsset>("a")->text(), "offset text");
}

// The decryption key is process-wide, so the order of the steps matters: first no key at all, then
// a wrong one, then the right one. Having no key and having the wrong one give different messages.
TEST_F(AssetBundleTest, EncryptedBundlesNeedTheProcessKey) {
    const auto path = dir_.Write("enc.abd", Build("enc.abd", {Text("a", "classified")}, "Ovra5key"));
    EXPECT_EQ(AssetBundle::LoadFromFile(path), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "no decryption key"));
    AssetBundle::SetAssetBundleDecryptKey("wrong");
    EXPECT_EQ(AssetBundle::LoadFromFile(path), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "enc.abd"));
    EXPECT_TRUE(log_.Contains(LogType::Error, "key is wrong"));
    AssetBundle::SetAssetBundleDecryptKey("Ovra5key");
    AssetBundle* b = AssetBundle::LoadFromFile(path);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->LoadAsset<TextAsset>("a")->text(), "classified");
}

TEST_F(AssetBundleTest, ASecondBundleOfTheSameNameIsRefusedUntilTheFirstIsUnloaded) {
    const auto bytes = Build("same.abd", {Text("a", "x")});
    AssetBundle* first = AssetBundle::LoadFromMemory(bytes);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AssetBundle::LoadFromMemory(bytes), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "already loaded"));
    // Unloading frees the name even when the loaded objects are kept, as the false argument asks.
    first->Unload(false);
    EXPECT_NE(AssetBundle::LoadFromMemory(bytes), nullptr);
}

TEST_F(AssetBundleTest, StreamsAreOwnedAndReadOnDemand) {
    auto stream = std::make_unique<MemoryStream>(Build("s.abd", {Text("a", "from a stream")}));
    // The bundle takes the stream over, and its text is first asked for after this call, so the
    // stream has to live as long as the bundle needs to read.
    AssetBundle* b = AssetBundle::LoadFromStream(std::move(stream));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->LoadAsset<TextAsset>("a")->text(), "from a stream");
}

// A stream that unmasks what it reads, the way a layer above wraps a file stream.
class XorStream : public FileStream {
public:
    XorStream(const std::string& path, uint8_t mask) : FileStream(path, FileMode::Open), mask_(mask) {}
    // Only the n bytes actually read are unmasked, so a short read leaves the rest of the buffer
    // alone and an end of file changes nothing. The mask does not depend on the position, so reads
    // of any size and order give the right bytes.
    int Read(uint8_t* buffer, int offset, int count) override {
        const int n = FileStream::Read(buffer, offset, count);
        for (int i = 0; i < n; ++i) buffer[offset + i] ^= mask_;
        return n;
    }

private:
    uint8_t mask_;
};

TEST_F(AssetBundleTest, WrappedStreamsUnmaskWhileTheBundleReads) {
    auto bytes = Build("masked.abd", {Text("a", std::string(3000, 'q')), Text("b", "second")});
    // The mask covers the header as well, so the plain file load right below cannot recognise the
    // file as a bundle.
    for (auto& c : bytes) c ^= 0x5C;
    const auto path = dir_.Write("masked.abd", bytes);
    EXPECT_EQ(AssetBundle::LoadFromFile(path), nullptr);
    AssetBundle* b = AssetBundle::LoadFromStream(std::make_unique<XorStream>(path, 0x5C));
    ASSERT_NE(b, nullptr);
    // The entry stored last is read first, so the bundle has to move back in the stream for the
    // next one.
    EXPECT_EQ(b->LoadAsset<TextAsset>("b")->text(), "second");
    EXPECT_EQ(b->LoadAsset<TextAsset>("a")->text().size(), 3000u);
}

TEST_F(AssetBundleTest, SubAssetsByCaseInsensitiveNameAndExactType) {
    const std::string png = Png(8, 4, Color32(255, 0, 0, 255));
    // The trailing 0 ties both sprites to entry 0, the Icons texture, which is why neither names a
    // texture in its JSON. Their names differ in case on purpose, for the lookups below.
    auto bytes = Build("atlas.abd", {
                                        Entry("Icons", "OvraEngine.Texture2D", png),
                                        Entry("Icon_Sword", "OvraEngine.Sprite", R"({"rect":[0,0,4,4]})", 0),
                                        Entry("icon_shield", "OvraEngine.Sprite", R"({"rect":[4,0,4,4],"pivot":[0,0]})", 0),
                                    });
    AssetBundle* b = AssetBundle::LoadFromMemory(bytes);
    ASSERT_NE(b, nullptr);
    auto all = b->LoadAssetWithSubAssets("Icons");
    // The main asset counts too: the texture plus two sprites. Asking for the sprite type below
    // filters the texture out and leaves two.
    ASSERT_EQ(all.size(), 3u);
    auto sprites = b->LoadAssetWithSubAssets("Icons", TypeRegistry::Of<Sprite>());
    ASSERT_EQ(sprites.size(), 2u);
    auto sword = std::dynamic_pointer_cast<Sprite>(FindSubAsset(all, "icon_sword", TypeRegistry::Of<Sprite>()));
    ASSERT_TRUE(sword);
    // The lookup ignores case, but the object keeps the spelling it was stored with.
    EXPECT_EQ(sword->name(), "Icon_Sword");
    // Sprites inside a texture cut that texture.
    auto shield = std::dynamic_pointer_cast<Sprite>(FindSubAsset(all, "ICON_SHIELD", TypeRegistry::Of<Sprite>()));
    ASSERT_TRUE(shield);
    EXPECT_EQ(shield->name(), "icon_shield");
    EXPECT_EQ(shield->texture(), all.front());
    // The rect starts at x 4 in a texture 8 wide, so its left edge is at 4 / 8 = 0.5.
    EXPECT_FLOAT_EQ(shield->uv().x, 0.5f);
    // Exact type: a base type does not match.
    EXPECT_FALSE(FindSubAsset(all, "icons", TypeRegistry::Of<Texture>()));
    EXPECT_TRUE(FindSubAsset(all, "icons", TypeRegistry::Of<Texture2D>()));
    EXPECT_FALSE(FindSubAsset(all, "icon_axe", TypeRegistry::Of<Sprite>()));
}

TEST_F(AssetBundleTest, SpritesReferenceTheirTexture) {
    auto bytes = Build("s.abd", {Entry("sheet", "OvraEngine.Texture2D", Png(16, 16, Color32(0, 255, 0, 255))),
                                 Entry("leaf", "OvraEngine.Sprite",
                                       R"({"texture":"sheet","rect":[8,8,8,8],"pivot":[0.5,0],"pixelsPerUnit":16})")});
    AssetBundle* b = AssetBundle::LoadFromMemory(bytes);
    ASSERT_NE(b, nullptr);
    // This sprite is an entry of its own and finds its texture by entry name. The texture is
    // brought in by loading the sprite and is the same object a direct load answers afterwards.
    auto leaf = b->LoadAsset<Sprite>("leaf");
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->texture(), b->LoadAsset<Texture2D>("sheet"));
    // The rect starts at 8 of 16 pixels, so u is 0.5. The pivot is stored as a fraction of the
    // rect but read back in pixels: 0.5 of a width of 8 is 4.
    EXPECT_FLOAT_EQ(leaf->uv().x, 0.5f);
    EXPECT_FLOAT_EQ(leaf->pivot().x, 4.0f);
    EXPECT_FLOAT_EQ(leaf->pixelsPerUnit(), 16.0f);
    // A sprite naming a texture that is not there fails with the reason.
    auto broken = Build("b.abd", {Entry("x", "OvraEngine.Sprite", R"({"texture":"gone"})")});
    AssetBundle* bb = AssetBundle::LoadFromMemory(broken);
    EXPECT_FALSE(bb->LoadAsset<Sprite>("x"));
    EXPECT_TRUE(log_.Contains(LogType::Error, "texture 'gone'"));
}

TEST_F(AssetBundleTest, ShadersMaterialsAndMeshes) {
    const char* shader = R"({"name":"Game/Unit/GameUnit","renderQueue":2450,"tags":{"RenderObjectType":"GameUnit"},
        "passes":[{"name":"Base"},{"name":"Outline"}],
        "properties":[{"name":"_Color","type":"Color","default":[1,1,1,1]},{"name":"_MainTex","type":"Texture","default":"white"},
                      {"name":"_Cutoff","type":"Range","default":0.5,"range":[0,1]}]})";
    const char* material = R"({"shader":"Game/Unit/GameUnit","floats":{"_Glow":2},"colors":{"_Color":[1,0,0,1]},
        "textures":{"_MainTex":{"texture":"skin","scale":[2,2],"offset":[0.5,0]}},"keywords":["GAME_SPECULAR"]})";
    const char* mesh = R"({"vertices":[0,0,0, 1,0,0, 0,1,0, 0,0,2],"uv":[0,0,1,0,0,1,1,1],
        "submeshes":[{"topology":0,"indices":[0,1,2]},{"topology":0,"indices":[0,2,3]}]})";
    auto bytes = Build("unit.abd", {Entry("shaders/unit", "OvraEngine.Shader", shader),
                                    Entry("skin", "OvraEngine.Texture2D", Png(2, 2, Color32(1, 2, 3, 255))),
                                    Entry("body", "OvraEngine.Material", material),
                                    Entry("body_mesh", "OvraEngine.Mesh", mesh)});
    AssetBundle* b = AssetBundle::LoadFromMemory(bytes);
    ASSERT_NE(b, nullptr);
    // The material refers to this shader by the name it carries, so the shader is already loaded
    // when the material is read.
    auto s = b->LoadAsset<Shader>("shaders/unit");
    ASSERT_TRUE(s);
    // Found by the name the shader carries, not by its entry name.
    EXPECT_EQ(Shader::Find("Game/Unit/GameUnit"), s.get());
    EXPECT_EQ(Shader::Find("shaders/unit"), nullptr);
    EXPECT_EQ(s->passCount(), 2);
    // Pass names are matched without regard to case: outline finds Outline, the second pass.
    EXPECT_EQ(s->FindPass("outline"), 1);
    auto m = b->LoadAsset<Material>("body");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->shader(), s.get());
    // The material document sets neither a queue nor tags, so both answers come from its shader.
    EXPECT_EQ(m->renderQueue(), 2450);
    EXPECT_EQ(m->GetTag("RenderObjectType", false), "GameUnit");
    EXPECT_EQ(m->GetColor("_Color"), Color(1, 0, 0, 1));
    // _Glow is not among the shader's properties, yet the material keeps the value it was given.
    // _Cutoff is the opposite case: the material is silent, so the shader's default of 0.5 shows
    // through.
    EXPECT_FLOAT_EQ(m->GetFloat("_Glow"), 2.0f);
    EXPECT_FLOAT_EQ(m->GetFloat("_Cutoff"), 0.5f);
    EXPECT_EQ(m->GetTexture("_MainTex"), b->LoadAsset<Texture2D>("skin"));
    EXPECT_EQ(m->GetTextureScale("_MainTex"), Vector2(2, 2));
    EXPECT_TRUE(m->IsKeywordEnabled("GAME_SPECULAR"));
    auto me = b->LoadAsset<Mesh>("body_mesh");
    ASSERT_TRUE(me);
    // Twelve numbers make four vertices of three coordinates. Their largest x, y and z are 1, 1
    // and 2, which gives the upper corner of the bounds checked below.
    EXPECT_EQ(me->vertexCount(), 4);
    EXPECT_EQ(me->subMeshCount(), 2);
    EXPECT_EQ(me->GetTriangles(1), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(me->bounds().max(), Vector3(1, 1, 2));
}

TEST_F(AssetBundleTest, MalformedAssetDataIsAnErrorNotACrash) {
    // The entries fail in different ways: triangle indices 1 and 2 with only one vertex, broken
    // JSON, bytes that are no image, and a type that is not registered. The bundle itself opens,
    // as it does not look into entries until they are loaded.
    auto bytes = Build("bad.abd", {Entry("m", "OvraEngine.Mesh", R"({"vertices":[0,0,0],"submeshes":[{"indices":[0,1,2]}]})"),
                                   Entry("j", "OvraEngine.Material", "{not json"),
                                   Entry("t", "OvraEngine.Texture2D", "not an image"),
                                   Entry("u", "Nobody.Knows", "?")});
    AssetBundle* b = AssetBundle::LoadFromMemory(bytes);
    ASSERT_NE(b, nullptr);
    for (const char* name : {"m", "j", "t", "u"}) {
        log_.Clear();
        EXPECT_FALSE(b->LoadAsset(name)) << name;
        EXPECT_TRUE(log_.Contains(LogType::Error, "'bad.abd'")) << name;
    }
    // The log is cleared at the start of a pass, so after the loop it still holds the messages of
    // the last entry, u.
    EXPECT_TRUE(log_.Contains(LogType::Error, "unknown type 'Nobody.Knows'"));
}

TEST_F(AssetBundleTest, UnloadKeepsOrDestroysLoadedObjects) {
    AssetBundle* b = AssetBundle::LoadFromMemory(Build("u.abd", {Text("a", "kept"), Text("b", "gone")}));
    auto a = b->LoadAsset<TextAsset>("a");
    // Watches the bundle itself: Unload(false) destroys the bundle object but leaves the texts
    // loaded from it alive.
    WeakRef<AssetBundle> handle(b);
    b->Unload(false);
    EXPECT_FALSE(handle);
    EXPECT_TRUE(Object::IsAlive(a.get()));
    EXPECT_EQ(a->text(), "kept");
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());

    AssetBundle* c = AssetBundle::LoadFromMemory(Build("u.abd", {Text("a", "kept"), Text("b", "gone")}));
    auto gone = c->LoadAsset<TextAsset>("b");
    WeakRef<Object> weak(gone.get());
    c->Unload(true);
    // The object counts as destroyed although a shared_ptr still holds it. That pointer keeps the
    // memory valid, so IsAlive can be asked about it.
    EXPECT_FALSE(weak);
    EXPECT_FALSE(Object::IsAlive(gone.get()));
}

// Plain text entries of a memory-backed bundle view its buffer; the others decode into their own
// bytes. Either way the text outlives Unload(false) and reads back exactly.
struct SharedTextCase {
    const char* label;
    bundle::Compression compression;
    const char* key;
    bool from_stream;
    // The expected answer of sharesBuffer(). It is true only for the row that is uncompressed,
    // unencrypted and read from a file; decoding or reading through a stream gives the text its
    // own bytes.
    bool shares;
};

class TextSharingTest : public AssetTest, public ::testing::WithParamInterface<SharedTextCase> {};

TEST_P(TextSharingTest, TextSurvivesUnloadWithOrWithoutTheSharedBuffer) {
    const auto& c = GetParam();
    // This key is the one used for opening. Build gets the same key separately, for writing the
    // bundle.
    AssetBundle::SetAssetBundleDecryptKey(c.key);
    const std::string text = std::string(3000, 'q') + " end";
    const auto bytes = Build("s.abd", {Text("t", text, c.compression)}, c.key);
    AssetBundle* b = c.from_stream ? AssetBundle::LoadFromStream(std::make_unique<MemoryStream>(bytes))
                                   : AssetBundle::LoadFromFile(dir_.Write("s.abd", bytes));
    ASSERT_NE(b, nullptr);
    auto t = b->LoadAsset<TextAsset>("t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sharesBuffer(), c.shares);
    EXPECT_EQ(t->name(), "t");
    // The resolver maps a loaded asset back to its entry name, and must go on doing so after the
    // bundle has been unloaded.
    EXPECT_EQ(GetAssetResolver().path_of(t.get()), "t");
    b->Unload(false);
    EXPECT_EQ(t->text(), text) << "the buffer stays while the asset holds it";
    EXPECT_EQ(GetAssetResolver().path_of(t.get()), "t") << "a kept asset keeps its path";
    EXPECT_EQ(t->bytes().size(), text.size());
    // Asking for writable bytes makes a text that views the bundle buffer take its own copy first,
    // so the append cannot reach the buffer. From here on no row shares.
    t->mutableBytes() += "!";
    EXPECT_FALSE(t->sharesBuffer());
    EXPECT_EQ(t->text(), text + "!");
    EXPECT_EQ(t->name(), "t") << "the name outlives the shared buffer";
    t->set_name("renamed");
    EXPECT_EQ(t->name(), "renamed");
    // The key is process-wide, so one set by a row must not carry over into the tests that follow.
    AssetBundle::SetAssetBundleDecryptKey("");
}

// The label becomes part of the test name, so it has to be unique within the suite and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, TextSharingTest,
                         ::testing::Values(SharedTextCase{"plain_file", bundle::Compression::None, "", false, true},
                                           SharedTextCase{"lz4_file", bundle::Compression::Lz4, "", false, false},
                                           SharedTextCase{"encrypted_file", bundle::Compression::None, "k", false, false},
                                           SharedTextCase{"plain_stream", bundle::Compression::None, "", true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A text holds either its own bytes or a view of bytes an owner keeps alive; taking a writable
// copy copies the viewed bytes first and only then lets go of their owner.
TEST(TextAssetBytes, AViewedTextCopiesItsBytesBeforeReleasingTheirOwner) {
    auto owner = std::make_shared<std::string>(std::string(100, 'v') + " kept");
    // A copy of its own, because the owner is freed before the last comparisons are made.
    const std::string expected = *owner;
    {
        TextAsset t(std::string("t"), std::string_view(*owner), std::shared_ptr<const void>(owner));
        EXPECT_TRUE(t.sharesBuffer());
        // One reference is the local one and the other belongs to the text, so the text does hold
        // the owner and not just a view into it.
        EXPECT_EQ(owner.use_count(), 2);
        EXPECT_EQ(t.text(), expected);
        EXPECT_EQ(t.text().data(), owner->data()) << "viewed, not copied";
        // A weak_ptr sees when the owner dies without keeping it alive. After the reset below the
        // text holds the only strong reference.
        std::weak_ptr<std::string> watch = owner;
        owner.reset();
        ASSERT_FALSE(watch.expired()) << "the text keeps its owner";
        // The order inside this call matters: with the owner released first, the copy would read
        // bytes that had already been freed.
        t.mutableBytes() += "!";
        EXPECT_TRUE(watch.expired()) << "the owner goes once the text has its own copy";
        EXPECT_FALSE(t.sharesBuffer());
        EXPECT_EQ(t.text(), expected + "!");
        EXPECT_EQ(t.name(), "t");
    }
    TextAsset own("o", std::string(40, 'w'));
    EXPECT_FALSE(own.sharesBuffer());
    own.mutableBytes() += "x";
    EXPECT_EQ(own.text(), std::string(40, 'w') + "x");
    // A text made without data reads as an empty string of size 0 and needs no owner.
    TextAsset empty;
    EXPECT_EQ(empty.text(), "");
    EXPECT_EQ(empty.dataSize(), 0);
}

TEST_F(AssetBundleTest, ACorruptPlainTextEntryIsRefusedEveryTimeItIsAskedFor) {
    auto bytes = Build("x.abd", {Text("a", "intact"), Text("b", "damaged")});
    // The flipped byte is the last one of entry b, stored behind a, so a stays readable and b
    // fails its check.
    bytes.back() ^= 0x20;
    AssetBundle* b = AssetBundle::LoadFromFile(dir_.Write("x.abd", bytes));
    ASSERT_NE(b, nullptr);
    // The second attempt shows that a failed load leaves nothing behind in the entry that a later
    // load might answer with.
    for (int attempt = 0; attempt < 2; ++attempt) {
        log_.Clear();
        EXPECT_FALSE(b->LoadAsset<TextAsset>("b")) << attempt;
        EXPECT_TRUE(log_.Contains(LogType::Error, "'x.abd'")) << attempt;
        EXPECT_TRUE(log_.Contains(LogType::Error, "corrupt")) << attempt;
    }
    EXPECT_EQ(b->LoadAsset<TextAsset>("a")->text(), "intact");
    b->Unload(true);
}

TEST(SlotArena, ReleasedSlotsAreReusedAndOversizeRequestsGoToTheHeap) {
    SlotArena arena;
    void* first = arena.Take(100);
    void* second = arena.Take(100);
    EXPECT_NE(first, second);
    arena.Give(first, 100);
    EXPECT_EQ(arena.Take(100), first) << "a released slot is taken again before new ones";
    // Too large for a slot, so the request goes to the heap. Writing all 5000 bytes checks that
    // the full size was given, and Give is told the same size as Take.
    void* big = arena.Take(5000);
    ASSERT_NE(big, nullptr);
    std::memset(big, 0x5A, 5000);
    arena.Give(big, 5000);
    std::vector<void*> many;
    for (int i = 0; i < 300; ++i) many.push_back(arena.Take(100));  // across several blocks
    // Sorting brings equal addresses next to each other, so adjacent_find would find a slot that
    // was handed out twice.
    std::sort(many.begin(), many.end());
    EXPECT_EQ(std::adjacent_find(many.begin(), many.end()), many.end()) << "no slot is handed out twice";
    for (void* p : many) arena.Give(p, 100);
}

// Blocks grow as a bundle takes more slots: every slot of every block is whole and its own
// (a slot written in full keeps its bytes while all the others are written too).
TEST(SlotArena, SlotsAcrossGrowingBlocksAreWholeAndApart) {
    SlotArena arena;
    constexpr size_t kSize = 100;
    std::vector<unsigned char*> slots;
    for (int i = 0; i < 3000; ++i) {  // past the largest block size, several times
        auto* p = static_cast<unsigned char*>(arena.Take(kSize));
        ASSERT_NE(p, nullptr);
        // The slot size of 100 is no multiple of the usual 16-byte maximum alignment, so slots
        // laid end to end without rounding would fail here.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << i;
        // Marks run from 0 to 250, so they fit a byte, and two slots with the same mark are at
        // least 251 takes apart. An overlap between neighbours therefore shows up as a wrong
        // value.
        std::memset(p, i % 251, kSize);
        slots.push_back(p);
    }
    // The check comes only after the last slot has been written, since a later slot might be the
    // one that overwrites an earlier one.
    for (size_t i = 0; i < slots.size(); ++i)
        for (size_t b = 0; b < kSize; ++b)
            if (slots[i][b] != i % 251) FAIL() << "slot " << i << " was overwritten at byte " << b;
    for (unsigned char* p : slots) arena.Give(p, kSize);
    // Released slots are reused last in, first out. They were given back in the order of the
    // vector, so its last element comes first.
    EXPECT_EQ(arena.Take(kSize), slots.back()) << "the last slot given back is taken first";
}

// The blocks of an arena that went serve the arenas after it: each block to one arena only, and
// every slot whole.
TEST(SlotArena, BlocksOfAnArenaThatWentServeOneLaterArenaEach) {
    constexpr size_t kSize = 100;
    constexpr int kSlots = 500;  // several blocks of growing sizes
    {
        // The arena ends with this scope while its slots are still out, and that is what makes its
        // blocks available to the two arenas below.
        SlotArena gone;
        for (int i = 0; i < kSlots; ++i) std::memset(gone.Take(kSize), 0x11, kSize);
    }
    SlotArena first, second;
    std::vector<std::pair<unsigned char*, unsigned char>> slots;
    for (int i = 0; i < kSlots; ++i) {
        // The two arenas take turns, so both ask for blocks while old ones are available. If one
        // block went to both, the later write would destroy the other arena's mark, and the marks
        // of neighbouring takes differ.
        for (SlotArena* arena : {&first, &second}) {
            auto* p = static_cast<unsigned char*>(arena->Take(kSize));
            const auto mark = static_cast<unsigned char>(slots.size() % 251);
            std::memset(p, mark, kSize);
            slots.emplace_back(p, mark);
        }
    }
    for (size_t i = 0; i < slots.size(); ++i)
        for (size_t b = 0; b < kSize; ++b)
            if (slots[i].first[b] != slots[i].second) FAIL() << "slot " << i << " was overwritten at byte " << b;
}

// Once its bundle lets go, an arena takes no slot again: slots given back after that are not
// listed for reuse, and the arena (with the bundle bytes it keeps) goes with the last of them.
TEST(TextArena, GoesWithItsLastSlotOnceItsBundleLetsGo) {
    bool bytes_freed = false;
    // The custom deleter is the witness: it sets the flag at the moment the last reference to the
    // bytes goes. The arena takes that reference over, so the flag also tells when the arena
    // itself is gone.
    std::shared_ptr<const void> bytes(new int(1), [&bytes_freed](const void* p) {
        delete static_cast<const int*>(p);
        bytes_freed = true;
    });
    TextArena* arena = TextArena::Make(std::move(bytes));
    TextArenaHold hold;
    // The hold stands for the bundle. Resetting it without an argument, further down, is the
    // bundle letting go while slots are still out.
    hold.Reset(arena);
    void* a = arena->Take(128);
    void* b = arena->Take(128);
    void* big = arena->Take(4096);  // larger than the arena's slots: from the heap
    std::memset(big, 0x5A, 4096);
    arena->Give(a, 128);
    EXPECT_EQ(arena->Take(128), a) << "while its bundle holds it, a released slot is taken again";
    hold.Reset();
    EXPECT_FALSE(bytes_freed) << "slots are still out";
    arena->Give(big, 4096);
    arena->Give(a, 128);
    EXPECT_FALSE(bytes_freed) << "one slot is still out";
    // Slot b must still be writable after the hold has gone, because the arena lives on as long as
    // one slot is out.
    std::memset(b, 0x5A, 128);
    // This gives back the last slot and ends the arena, so the pointer must not be used after this
    // line.
    arena->Give(b, 128);
    EXPECT_TRUE(bytes_freed) << "the arena and the bytes it keeps go with its last slot";
}

TEST_F(AssetBundleTest, TextReleasedAndLoadedAgainReadsBackEveryTime) {
    std::vector<bundle::EntrySource> entries;
    for (int i = 0; i < 200; ++i) entries.push_back(Text("t" + std::to_string(i), "text " + std::to_string(i)));
    AssetBundle* b = AssetBundle::LoadFromFile(dir_.Write("many.abd", Build("many.abd", entries)));
    ASSERT_NE(b, nullptr);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::shared_ptr<TextAsset>> held;
        for (int i = 0; i < 200; ++i) {
            auto t = b->LoadAsset<TextAsset>("t" + std::to_string(i));
            ASSERT_TRUE(t);
            EXPECT_EQ(t->text(), "text " + std::to_string(i));
            // Texts with an even number stay held and the odd ones are dropped, so the release
            // below frees storage lying between texts that are still in use.
            if (i % 2 == 0) held.push_back(std::move(t));
        }
        // The release is finished by the next frame, not by this call. The following round then
        // loads the dropped texts afresh while reading them back for mix-ups.
        Resources::UnloadUnusedAssets();
        Frames(1);
        // Only even numbers were kept, so held[k] is text number 2k.
        for (size_t k = 0; k < held.size(); ++k) EXPECT_EQ(held[k]->text(), "text " + std::to_string(2 * k));
    }
    b->Unload(true);
}

// Decoded (lz4) texts come from the same per-bundle storage as the in-place ones but own their
// bytes: released, reused and held past their bundle, each keeps its own name and bytes.
class DecodedTextStorageTest : public AssetTest, public ::testing::WithParamInterface<bundle::Compression> {};

TEST_P(DecodedTextStorageTest, TextsKeepTheirNamesAndBytesAcrossReleaseAndUnload) {
    std::vector<bundle::EntrySource> entries;
    // Length, letter and number all depend on i: body(3) is 53 times the letter d followed by #3.
    // Bytes mixed up between two texts would therefore show.
    auto body = [](int i) { return std::string(50 + i % 7, char('a' + i % 26)) + " #" + std::to_string(i); };
    for (int i = 0; i < 150; ++i) entries.push_back(Text("text_" + std::to_string(i), body(i), GetParam()));
    AssetBundle* b = AssetBundle::LoadFromFile(dir_.Write("dec.abd", Build("dec.abd", entries)));
    ASSERT_NE(b, nullptr);
    std::vector<std::shared_ptr<TextAsset>> held;
    for (int round = 0; round < 2; ++round) {
        // Drops the references of the previous round before loading again, so what was held until
        // now can be released as well.
        held.clear();
        for (int i = 0; i < 150; ++i) {
            auto t = b->LoadAsset<TextAsset>("text_" + std::to_string(i));
            ASSERT_TRUE(t);
            EXPECT_EQ(t->text(), body(i));
            if (i % 3 == 0) held.push_back(std::move(t));
        }
        Resources::UnloadUnusedAssets();
        Frames(1);
    }
    b->Unload(true);
    // Every third of 150 texts is kept, numbers 0 to 147, which makes 50; held[k] is text number
    // 3k.
    ASSERT_EQ(held.size(), 50u);
    for (size_t k = 0; k < held.size(); ++k) {
        const int i = static_cast<int>(3 * k);
        EXPECT_EQ(held[k]->text(), body(i)) << "a held text keeps its bytes past its bundle";
        EXPECT_EQ(held[k]->name(), "text_" + std::to_string(i)) << "and its name";
    }
    // Text 3 can still be changed after its bundle is gone, as its bytes do not depend on the
    // bundle.
    held[1]->mutableBytes() += "!";
    EXPECT_EQ(held[1]->text(), body(3) + "!");
}

INSTANTIATE_TEST_SUITE_P(Compressions, DecodedTextStorageTest,
                         ::testing::Values(bundle::Compression::None, bundle::Compression::Lz4),
                         [](const auto& info) { return info.param == bundle::Compression::Lz4 ? "lz4" : "plain"; });

// Unloaded texts give their storage (object slots, handle blocks) to the next bundle's: handles
// to the old ones must keep reading null with their own ids, never the new objects, and a text
// held past Unload(true) keeps its bytes although its bundle is gone.
TEST_F(AssetBundleTest, HandlesOfUnloadedTextsStayNullWhileLaterAssetsReuseTheirStorage) {
    constexpr int kCount = 700;  // more than one block of handle and object storage
    std::vector<bundle::EntrySource> entries;
    for (int i = 0; i < kCount; ++i) entries.push_back(Text("t" + std::to_string(i), "first " + std::to_string(i)));
    const auto first_path = dir_.Write("reuse.abd", Build("reuse.abd", entries));
    AssetBundle* b = AssetBundle::LoadFromFile(first_path);
    ASSERT_NE(b, nullptr);
    std::vector<WeakRef<Object>> old_refs;
    std::vector<int> old_ids;
    std::shared_ptr<TextAsset> held;
    for (int i = 0; i < kCount; ++i) {
        auto t = b->LoadAsset<TextAsset>("t" + std::to_string(i));
        ASSERT_TRUE(t);
        // The handle and the id are recorded while the text is alive. The local pointer then goes,
        // and the bundle keeps the text until the unload.
        old_refs.emplace_back(t.get());
        old_ids.push_back(t->GetInstanceID());
        // Only the text in the middle, number 350, is held past the unload.
        if (i == kCount / 2) held = t;
    }
    b->Unload(true);
    for (int i = 0; i < kCount; ++i) {
        const std::string text = "second " + std::to_string(i);
        // Same names, new contents: a load that answered an old object or old bytes would read as
        // first instead of second.
        entries[static_cast<size_t>(i)].data.assign(text.begin(), text.end());
    }
    // The file is new but the bundle inside is again named reuse.abd, which is accepted because
    // the first one has been unloaded.
    AssetBundle* again = AssetBundle::LoadFromFile(dir_.Write("reuse2.abd", Build("reuse.abd", entries)));
    ASSERT_NE(again, nullptr);
    std::vector<std::shared_ptr<TextAsset>> fresh;
    for (int i = 0; i < kCount; ++i) {
        auto t = again->LoadAsset<TextAsset>("t" + std::to_string(i));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->text(), "second " + std::to_string(i));
        fresh.push_back(std::move(t));
    }
    std::vector<int> new_ids;
    for (const auto& t : fresh) new_ids.push_back(t->GetInstanceID());
    for (int i = 0; i < kCount; ++i) {
        const auto k = static_cast<size_t>(i);
        EXPECT_FALSE(old_refs[k]) << i;
        EXPECT_TRUE(old_refs[k].IsDestroyed()) << i;
        // A handle remembers the id of its object after that object is destroyed. It must not take
        // on the id of a new object in the same storage, nor compare equal to a handle of one.
        EXPECT_EQ(old_refs[k].instanceId(), old_ids[k]) << i;
        EXPECT_NE(old_refs[k], WeakRef<Object>(fresh[k].get())) << i;
    }
    // set_intersection needs both ranges sorted. Sorting breaks the match between old_ids and
    // old_refs by position, so it has to come after the loop that compares them.
    std::sort(old_ids.begin(), old_ids.end());
    std::sort(new_ids.begin(), new_ids.end());
    std::vector<int> shared_ids;
    std::set_intersection(old_ids.begin(), old_ids.end(), new_ids.begin(), new_ids.end(), std::back_inserter(shared_ids));
    EXPECT_TRUE(shared_ids.empty()) << "instance ids are never handed out twice";
    // Unload(true) destroyed this text as an object, but the shared_ptr keeps its memory, so its
    // bytes and name can still be read.
    EXPECT_FALSE(Object::IsAlive(held.get()));
    EXPECT_EQ(held->text(), "first " + std::to_string(kCount / 2)) << "the held text keeps its bytes";
    EXPECT_EQ(held->name(), "t" + std::to_string(kCount / 2));
    again->Unload(true);
    for (const auto& t : fresh) EXPECT_FALSE(Object::IsAlive(t.get()));
}

TEST_F(AssetBundleTest, UnloadUnusedAssetsReleasesWhatNobodyHolds) {
    const char* material = R"({"textures":{"_MainTex":"tex"}})";
    // Clears out what earlier code left loaded but unheld, so that the count taken next is a
    // steady base for the comparisons below.
    Resources::UnloadUnusedAssets();
    Frames(1);
    const size_t before = Resources::loadedAssetCount();
    AssetBundle* b = AssetBundle::LoadFromMemory(Build(
        "r.abd", {Text("held", "1"), Text("dropped", "2"), Entry("tex", "OvraEngine.Texture2D", Png(1, 1, Color32())),
                  Entry("mat", "OvraEngine.Material", material)}));
    auto held = b->LoadAsset<TextAsset>("held");
    // The shared_ptr is a temporary, so after this line only the bundle refers to the text and it
    // is due for release.
    WeakRef<Object> dropped(b->LoadAsset<TextAsset>("dropped").get());
    WeakRef<Object> tex(b->LoadAsset<Texture2D>("tex").get());
    auto mat = b->LoadAsset<Material>("mat");
    // Four assets were loaded: held, dropped, tex and mat. Those nobody holds count as well until
    // they are released.
    EXPECT_EQ(Resources::loadedAssetCount(), before + 4);
    auto op = Resources::UnloadUnusedAssets();
    EXPECT_FALSE(op->isDone());
    // The operation is not done when the call returns; it completes during the frame that runs
    // here.
    Frames(1);
    EXPECT_TRUE(op->isDone());
    EXPECT_FALSE(dropped);
    EXPECT_TRUE(tex) << "the material still holds its texture";
    EXPECT_EQ(held->text(), "1");
    mat.reset();
    Resources::UnloadUnusedAssets();
    Frames(1);
    EXPECT_FALSE(tex) << "released once the material went";
    // Only held is left of the four: dropped went in the first release, and the material with its
    // texture in the second.
    EXPECT_EQ(Resources::loadedAssetCount(), before + 1);
    // The bundle loads a fresh copy of a released asset.
    EXPECT_EQ(b->LoadAsset<TextAsset>("dropped")->text(), "2");
}

// A text destroyed by someone else no longer counts as loaded, and the bundle answers a fresh
// one for its entry (plain texts are watched through their own state, not a handle).
TEST_F(AssetBundleTest, ADestroyedTextIsGoneAndItsEntryLoadsAfresh) {
    for (auto compression : {bundle::Compression::None, bundle::Compression::Lz4}) {
        AssetBundle* b =
            AssetBundle::LoadFromMemory(Build("d.abd", {Text("t", "bytes", compression), Text("u", "kept", compression)}));
        ASSERT_NE(b, nullptr);
        // Destroyed by someone else, still held there and left in its entry until the unload.
        auto held = b->LoadAsset<TextAsset>("u");
        ASSERT_TRUE(held);
        const int held_id = held->GetInstanceID();
        WeakRef<Object> held_handle(held.get());
        Object::DestroyImmediate(held.get());
        // Taken after u was destroyed, so the base leaves u out although a shared_ptr still holds
        // it.
        const size_t before = Resources::loadedAssetCount();
        auto first = b->LoadAsset<TextAsset>("t");
        ASSERT_TRUE(first);
        WeakRef<Object> handle(first.get());
        EXPECT_EQ(Resources::loadedAssetCount(), before + 1);
        Object::DestroyImmediate(first.get());
        EXPECT_FALSE(handle);
        EXPECT_EQ(Resources::loadedAssetCount(), before);
        auto again = b->LoadAsset<TextAsset>("t");
        ASSERT_TRUE(again);
        // first is still held, so its memory cannot have been reused and a different address
        // really means a new object.
        EXPECT_NE(again, first);
        EXPECT_TRUE(Object::IsAlive(again.get()));
        EXPECT_EQ(again->text(), "bytes");
        EXPECT_EQ(again->name(), "t");
        b->Unload(true);
        EXPECT_FALSE(Object::IsAlive(again.get()));
        EXPECT_FALSE(Object::IsAlive(held.get()));
        EXPECT_FALSE(held_handle);
        // The destroyed handle reads as null but still knows its id, and the held text keeps its
        // bytes through the unload.
        EXPECT_EQ(held_handle.instanceId(), held_id);
        EXPECT_EQ(held->text(), "kept");
    }
}

TEST_F(AssetBundleTest, ManifestAnswersOrderedTransitiveDependencies) {
    AssetBundleManifest m;
    m.SetBundle("ui.abd", {"common.abd", "font.abd"});
    m.SetBundle("common.abd", {"base.abd"});
    m.SetBundle("font.abd", {"base.abd", "ui.abd"});  // a cycle back
    m.SetBundle("base.abd", {});
    // The manifest goes through its JSON form and an ordinary bundle entry, so the answers below
    // come from the loaded copy and not from m.
    AssetBundle* b = AssetBundle::LoadFromMemory(Build("Android", {Entry("AssetBundleManifest",
                                                                         "OvraEngine.AssetBundleManifest", m.ToJson())}));
    ASSERT_NE(b, nullptr);
    auto loaded = b->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(loaded);
    // Dependencies are listed depth first, each one once: common.abd, then its own base.abd, then
    // font.abd. Of font.abd's two, base.abd is already listed and ui.abd is the starting point,
    // which is left out, so the cycle ends there.
    EXPECT_EQ(loaded->GetAllDependencies("ui.abd"), (std::vector<std::string>{"common.abd", "base.abd", "font.abd"}));
    EXPECT_EQ(loaded->GetDirectDependencies("font.abd"), (std::vector<std::string>{"base.abd", "ui.abd"}));
    EXPECT_TRUE(loaded->GetAllDependencies("unknown.abd").empty());
    EXPECT_EQ(loaded->GetAllAssetBundles().size(), 4u);
}

TEST_F(AssetBundleTest, PrefabsAreInactiveTemplatesThatInstantiateActive) {
    const char* prefab = R"({"name":"door","root":{"name":"Door","children":[{"name":"Knob"}]}})";
    AssetBundle* b = AssetBundle::LoadFromMemory(Build("p.abd", {Entry("door", "OvraEngine.GameObject", prefab)}));
    auto templ = b->LoadAsset<GameObject>("door");
    ASSERT_TRUE(templ);
    // The object takes its name from the root node in the document, not from the entry name, which
    // is in lower case.
    EXPECT_EQ(templ->name(), "Door");
    EXPECT_TRUE(templ->activeSelf());
    // The template is active itself but not in the hierarchy, so it does not take part in the
    // scene. A copy has the same setting and becomes active once it is placed there.
    EXPECT_FALSE(templ->activeInHierarchy());
    auto* copy = dynamic_cast<GameObject*>(Object::Instantiate(templ.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->activeInHierarchy());
    EXPECT_EQ(copy->scene(), SceneManager::GetActiveScene());
    EXPECT_EQ(b->LoadAsset<GameObject>("door"), templ) << "one template per entry";
    // Unloading with its objects destroys the template; copies are scene objects and stay.
    WeakRef<GameObject> weak_templ(templ.get());
    WeakRef<GameObject> weak_copy(copy);
    // Drops the test's own reference first, so only weak handles are left to tell what the unload
    // destroys.
    templ.reset();
    b->Unload(true);
    EXPECT_FALSE(weak_templ);
    EXPECT_TRUE(weak_copy);
}

TEST_F(AssetBundleTest, SpriteAtlasRequestsReachEveryHandlerOnce) {
    auto bytes = Build("atlas.abd", {Entry("sheet", "OvraEngine.Texture2D", Png(4, 4, Color32())),
                                     Entry("a", "OvraEngine.Sprite", R"({"texture":"sheet"})"),
                                     Entry("ui_pack", "OvraEngine.U2D.SpriteAtlas", R"({"tag":"ui_pack","sprites":["a"]})")});
    AssetBundle* b = AssetBundle::LoadFromMemory(bytes);
    std::vector<std::string> asked;
    int registered = 0;
    // The handler answers a request by passing the atlas to the callback, and that is what
    // registers it. It captures locals by reference, so it must be removed before the test ends.
    const int id = SpriteAtlasManager::AddAtlasRequested([&](const std::string& tag, SpriteAtlasManager::AtlasCallback cb) {
        asked.push_back(tag);
        cb(b->LoadAsset<SpriteAtlas>(tag).get());
    });
    const int rid = SpriteAtlasManager::AddAtlasRegistered([&](SpriteAtlas*) { ++registered; });
    SpriteAtlasManager::RequestAtlas("ui_pack");
    SpriteAtlasManager::RequestAtlas("ui_pack");
    EXPECT_EQ(asked, (std::vector<std::string>{"ui_pack", "ui_pack"}));
    // Both requests reached the handler, but it answered them with the same atlas, and an atlas
    // already registered is not announced again.
    EXPECT_EQ(registered, 1);
    SpriteAtlas* atlas = SpriteAtlasManager::GetRegisteredAtlas("ui_pack");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->spriteCount(), 1);
    EXPECT_TRUE(atlas->GetSprite("a")->packed());
    SpriteAtlasManager::RemoveAtlasRequested(id);
    SpriteAtlasManager::RemoveAtlasRegistered(rid);
    SpriteAtlasManager::RequestAtlas("ui_pack");
    // With the handler removed, the third request leaves the count at 2.
    EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

// A type of another layer: stored as an authored data asset and read through its fields.
class ClipData : public Object {
public:
    float length_ = 0;
    std::vector<std::string> events_;
    std::shared_ptr<Texture2D> preview_;
};

TEST_F(AssetBundleTest, RegisteredDataTypesLoadAsAuthoredDataAssets) {
    // The type must be declared before its entries are loaded. Its name is matched against the
    // type stored with the entry, and the field strings against the keys in the document.
    DeclareDataType<ClipData, Object>("Test.ClipData")
        .Field("length_", &ClipData::length_)
        .Field("events_", &ClipData::events_)
        .Field("preview_", &ClipData::preview_);
    const char* doc = R"({"type":"Test.ClipData","fields":{"length_":1.5,"events_":["hit","end"],"preview_":"thumb"}})";
    AssetBundle* b = AssetBundle::LoadFromMemory(
        Build("clips.abd", {Entry("thumb", "OvraEngine.Texture2D", Png(2, 2, Color32(9, 9, 9, 255))),
                            Entry("attack", "Test.ClipData", doc), Entry("broken", "Test.ClipData", "[1,2")}));
    auto clip = b->LoadAsset<ClipData>("attack");
    ASSERT_TRUE(clip);
    EXPECT_FLOAT_EQ(clip->length_, 1.5f);
    EXPECT_EQ(clip->events_, (std::vector<std::string>{"hit", "end"}));
    // The string in the document was resolved to an entry of the same bundle, so the field and a
    // direct load share one texture.
    EXPECT_EQ(clip->preview_, b->LoadAsset<Texture2D>("thumb"));
    EXPECT_FALSE(b->LoadAsset<ClipData>("broken"));
    EXPECT_TRUE(log_.Contains(LogType::Error, "'clips.abd'"));
}

}  // namespace
}  // namespace OvraEngine::testing
