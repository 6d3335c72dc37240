/*
 * Checks that object trees, scenes, prefabs and data assets keep their field values and references
 * when written to JSON, read back or cloned in memory. Declared test types pass through the
 * serializer, and the results are compared field by field, along with the captured log messages.
 * The shared fixture declares the types once per process, then gives each test its own engine, log
 * capture and empty asset resolver. A derived fixture builds a small tree with references inside
 * and outside itself for the cloning tests. Later tests feed in broken documents and expect a
 * precise message while the readable remainder still loads. Awake calls go to a static log that
 * outlives a single test, so it is cleared wherever a test counts them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>

#include "engine/core/core.h"
#include "engine/serialize/serialize.h"

using namespace OvraEngine;
using ::testing::HasSubstr;

namespace {

// The gap before 5 matters: Sleepy is third in the list, so code that confused a value with its
// position would give 2 instead of 5.
enum class Mood { Calm = 0, Angry = 1, Sleepy = 5 };

// Nested record used both as a single field and as a vector element. It mixes a number, a list and
// an enum, so error paths such as 'stats_.tags[1]' can be checked through two levels.
struct Stats {
    int hp = 0;
    float speed = 0.0f;
    std::vector<std::string> tags;
    Mood mood = Mood::Calm;

    // In-class way of declaring fields. The strings are the keys used in documents, so they can
    // stay the same if a C++ member is renamed.
    static void DeclareFields(Fields<Stats>& f) {
        f.Field("hp", &Stats::hp).Field("speed", &Stats::speed).Field("tags", &Stats::tags).Field("mood", &Stats::mood);
    }
    // Compares all members, including ones added later, so a new member that is not declared above
    // makes the round trip fail as soon as a test gives it a value other than its default.
    friend bool operator==(const Stats&, const Stats&) = default;
};

// An outside-declared record: no member declaration of its own.
struct Waypoint {
    Vector3 pos;
    double wait = 0.0;
};

// A record nobody declared.
struct Undeclared {
    int x = 0;
};

// Inherits the constructors so an asset can be built straight from a string. InstallAssets uses
// that string as both name and path.
class TestAsset : public Object {
public:
    using Object::Object;
};

// Carries one member for each kind of value the serializer is tested with. A new member also needs
// a line in DeclareTestTypes, or documents naming it get only an 'unknown field' warning, and it
// needs a value and a check in the round-trip test.
class Mover : public ScriptBehaviour {
public:
    int count_ = 0;
    // Narrow on purpose: 200 fits and must survive, while 300 must be reported as out of range and
    // not wrap to 44.
    std::uint8_t small_ = 0;
    float speed_ = 0.0f;
    double weight_ = 0.0;
    bool flag_ = false;
    std::string label_;
    Mood mood_ = Mood::Calm;
    Vector2 v2_;
    Vector3 offset_;
    Vector4 v4_;
    Vector3Int cell_;
    Quaternion rot_;
    Color tint_;
    Color32 tint32_;
    Rect area_;
    Bounds box_;
    AnimationCurve curve_;
    Gradient grad_;
    std::vector<int> list_;
    std::array<float, 3> triple_{};
    std::vector<bool> bits_;
    Stats stats_;
    std::vector<Waypoint> path_;
    // Raw pointers own nothing and are not cleared when their object is destroyed. The weak handle
    // below is the one that can be read after a destroy.
    GameObject* target_ = nullptr;
    Transform* target_tf_ = nullptr;
    Mover* peer_ = nullptr;
    WeakRef<GameObject> weak_;
    std::vector<GameObject*> group_;
    TestAsset* asset_ = nullptr;
    std::shared_ptr<TestAsset> shared_asset_;
    LayerMask mask_;
    // Listed as a field of Mover although its own type declares none. Giving it a value in a
    // document is an error, yet the round trip with this member present must log no errors.
    Undeclared undeclared_;
    int checked_ = 0;  // through a setter that refuses negatives, as argument checks do
    int checked() const { return checked_; }
    void set_checked(int v) {
        // The reader is expected to catch this and put the text after 'value rejected: ', so
        // changing the wording also means changing the matching row in the bad-document table.
        if (v < 0) throw std::invalid_argument("checked must not be negative");
        checked_ = v;
    }

    // What Awake saw, to show fields and references are in place before it runs.
    static inline std::vector<std::string> awake_log;
    // The tests compare these strings literally. If Awake ran before references were set, the
    // entry would end in ' -> none' and the comparison would fail.
    void Awake() override {
        awake_log.push_back(name() + (target_ ? " -> " + target_->name() : std::string(" -> none")));
    }
};

// A kind of Transform, as the interface layer's rectangle transform is.
class BoxTransform : public Transform {
public:
    // The only field BoxTransform declares itself. Position and scale have to come from the
    // Transform declaration it is based on.
    Vector2 size_;
};

// An Object that is not a component. It serves as the content of data assets, as the input
// InstantiateData accepts, and as the type that must be refused in a component list.
class Config : public Object {
public:
    int level_ = 1;
    std::string title_;
    std::vector<Stats> entries_;
};

// Registers the test types under the names documents use in 'type'. The function is called from
// each SetUp, and the static flag turns later calls in the same process into no-ops.
void DeclareTestTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    DeclareEnum<Mood>({{"Calm", Mood::Calm}, {"Angry", Mood::Angry}, {"Sleepy", Mood::Sleepy}});
    DeclareRecord<Waypoint>().Field("pos", &Waypoint::pos).Field("wait", &Waypoint::wait);
    // Registered by name and base alone, with no fields: documents refer to such an asset by path
    // and never describe its content.
    TypeRegistry::Register<TestAsset, Object>("Test.Asset");
    // The quoted names are document keys and also appear in error messages, so the tests depend on
    // their spelling. The last entry is a property: its key is 'checked' without the underscore,
    // and reading it goes through set_checked, which may throw.
    DeclareComponent<Mover, ScriptBehaviour>("Test.Mover")
        .Field("count_", &Mover::count_)
        .Field("small_", &Mover::small_)
        .Field("speed_", &Mover::speed_)
        .Field("weight_", &Mover::weight_)
        .Field("flag_", &Mover::flag_)
        .Field("label_", &Mover::label_)
        .Field("mood_", &Mover::mood_)
        .Field("v2_", &Mover::v2_)
        .Field("offset_", &Mover::offset_)
        .Field("v4_", &Mover::v4_)
        .Field("cell_", &Mover::cell_)
        .Field("rot_", &Mover::rot_)
        .Field("tint_", &Mover::tint_)
        .Field("tint32_", &Mover::tint32_)
        .Field("area_", &Mover::area_)
        .Field("box_", &Mover::box_)
        .Field("curve_", &Mover::curve_)
        .Field("grad_", &Mover::grad_)
        .Field("list_", &Mover::list_)
        .Field("triple_", &Mover::triple_)
        .Field("bits_", &Mover::bits_)
        .Field("stats_", &Mover::stats_)
        .Field("path_", &Mover::path_)
        .Field("target_", &Mover::target_)
        .Field("target_tf_", &Mover::target_tf_)
        .Field("peer_", &Mover::peer_)
        .Field("weak_", &Mover::weak_)
        .Field("group_", &Mover::group_)
        .Field("asset_", &Mover::asset_)
        .Field("shared_asset_", &Mover::shared_asset_)
        .Field("mask_", &Mover::mask_)
        .Field("undeclared_", &Mover::undeclared_)
        .Property("checked", &Mover::checked, &Mover::set_checked);
    DeclareComponent<BoxTransform, Transform>("Test.BoxTransform").Field("size_", &BoxTransform::size_);
    // Declared as a data type and not as a component, which is what lets ReadDataAsset and
    // InstantiateData accept it.
    DeclareDataType<Config, Object>("Test.Config")
        .Field("level_", &Config::level_)
        .Field("title_", &Config::title_)
        .Field("entries_", &Config::entries_);
}

// A fresh world per test, quiet console, and an asset table behind the resolver.
class AuthoredTest : public ::testing::Test {
protected:
    // Resets what lives outside the fixture. The awake log is static, so entries from an earlier
    // test would otherwise still be there, and the empty resolver makes asset paths unresolvable
    // until a test installs its own.
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        DeclareTestTypes();
        InitializeAuthoredData();
        Mover::awake_log.clear();
        SetAssetResolver({});
    }
    // The installed callbacks capture the fixture or a test's local pointer. TearDown runs before
    // the fixture's members are destroyed, also after a failed ASSERT, so no callback is left
    // holding a dead pointer.
    void TearDown() override { SetAssetResolver({}); }

    // Installs both directions of the asset lookup: path to object for reading, object to path for
    // writing. They agree because the asset's name is its path. An unknown path gives null, and
    // the requested type is ignored.
    void InstallAssets() {
        for (const char* path : {"tex/a.png", "tex/b.png"}) {
            auto a = std::make_shared<TestAsset>(std::string(path));
            // The map shares ownership for the whole test, which keeps raw pointers such as
            // Mover::asset_ valid.
            assets_[path] = a;
        }
        SetAssetResolver({[this](std::string_view path, const std::type_info&) -> std::shared_ptr<Object> {
                              auto it = assets_.find(std::string(path));
                              return it == assets_.end() ? nullptr : it->second;
                          },
                          [](const Object* o) { return o->name(); }});
    }

    // Parses the text and builds one object tree from it. Text that does not parse gives null, so
    // callers assert on the result before using it. The label is what log messages start with.
    static GameObject* Load(std::string_view text, std::string_view label = "prefab 'test.json'") {
        auto doc = ParseDocument(text, label);
        return doc ? ReadObjectTree(*doc, label) : nullptr;
    }

    // Declared first, so it is constructed before and destroyed after the log capture and the
    // assets.
    Engine engine_;
    LogCapture log_;
    std::map<std::string, std::shared_ptr<TestAsset>> assets_;
};

// ---- field kinds ------------------------------------------------------------------------------
TEST_F(AuthoredTest, EveryFieldKindSurvivesWriteAndRead) {
    // Needed before the asset fields are set: the writer has to turn those pointers into paths,
    // and the reader has to turn the paths back.
    InstallAssets();
    GameObject* root = GameObject::Create("Root");
    GameObject* other = GameObject::Create("Other");
    other->transform()->SetParent(root->transform(), false);
    auto* m = root->AddComponent<Mover>();
    auto* peer = other->AddComponent<Mover>();
    m->count_ = -42;
    m->small_ = 200;
    // 0.1 has no exact binary form, so this value shows whether the written text is precise enough
    // to give back the identical float.
    m->speed_ = 0.1f;
    // Far above the float maximum of about 3.4e38, so a detour through float would turn it into
    // infinity.
    m->weight_ = 1e300;
    m->flag_ = true;
    m->label_ = "hello \"world\"";
    m->mood_ = Mood::Sleepy;
    m->v2_ = {1.5f, -2};
    m->offset_ = {1, 2, 3};
    m->v4_ = {1, 2, 3, 4};
    m->cell_ = {-1, 0, 7};
    m->rot_ = Quaternion::Euler(10, 20, 30);
    m->tint_ = Color(0.25f, 0.5f, 1.0f, 0.75f);
    m->tint32_ = Color32(1, 2, 3, 4);
    m->area_ = Rect(1, 2, 30, 40);
    m->box_ = Bounds(Vector3(1, 1, 1), Vector3(2, 4, 6));
    m->curve_ = AnimationCurve({Keyframe(0, 0, 0, 1), Keyframe(1, 2, 1, 0)});
    m->curve_.postWrapMode = WrapMode::Loop;
    m->grad_.SetKeys({GradientColorKey(Color(1, 0, 0), 0), GradientColorKey(Color(0, 0, 1), 1)},
                     {GradientAlphaKey(1, 0), GradientAlphaKey(0.5f, 1)});
    m->grad_.mode = GradientMode::Fixed;
    m->list_ = {3, 1, 2};
    // JSON has no number for infinity, so this element has to travel as the string "Infinity"
    // between two ordinary numbers.
    m->triple_ = {0.5f, std::numeric_limits<float>::infinity(), -1};
    // std::vector<bool> packs its elements and hands out proxies instead of bool references, so
    // generic element code needs to cope with it separately.
    m->bits_ = {true, false, true};
    m->stats_ = {10, 2.5f, {"a", "b"}, Mood::Angry};
    m->path_ = {{Vector3(1, 0, 0), 0.5}, {Vector3(0, 0, 2), 1.25}};
    m->target_ = other;
    m->target_tf_ = other->transform();
    m->peer_ = peer;
    m->weak_ = WeakRef<GameObject>(root);
    // Mixes a child, the root itself and null. The null must keep its slot, otherwise the list
    // would come back with two elements.
    m->group_ = {other, root, nullptr};
    m->asset_ = assets_["tex/a.png"].get();
    m->shared_asset_ = assets_["tex/b.png"];

    // The tree is read back while the original is still alive. That allows comparison with m
    // below, and it would expose a reference that still pointed at the old objects.
    Json doc = WriteObjectTree(*root);
    GameObject* copy = ReadObjectTree(doc, "prefab 'roundtrip'");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(log_.Count(LogType::Error), 0u) << ::testing::PrintToString(log_.Messages(LogType::Error));
    auto* c = copy->GetComponent<Mover>();
    ASSERT_NE(c, nullptr);
    // Other is the only child of Root, so index 0 of the copy is its counterpart.
    GameObject* copy_other = copy->transform()->GetChild(0)->gameObject();

    EXPECT_EQ(c->count_, -42);
    EXPECT_EQ(c->small_, 200);
    EXPECT_EQ(c->speed_, 0.1f);
    EXPECT_EQ(c->weight_, 1e300);
    EXPECT_TRUE(c->flag_);
    EXPECT_EQ(c->label_, "hello \"world\"");
    EXPECT_EQ(c->mood_, Mood::Sleepy);
    EXPECT_EQ(c->v2_, m->v2_);
    EXPECT_EQ(c->offset_, m->offset_);
    EXPECT_EQ(c->v4_, m->v4_);
    EXPECT_EQ(c->cell_, m->cell_);
    EXPECT_EQ(c->rot_.x, m->rot_.x);
    EXPECT_EQ(c->rot_.w, m->rot_.w);
    EXPECT_EQ(c->tint_, m->tint_);
    EXPECT_EQ(c->tint32_.b, 3);
    EXPECT_EQ(c->area_, m->area_);
    EXPECT_EQ(c->box_, m->box_);
    EXPECT_EQ(c->curve_, m->curve_);
    EXPECT_EQ(c->grad_.mode, GradientMode::Fixed);
    ASSERT_EQ(c->grad_.colorKeys().size(), 2u);
    EXPECT_EQ(c->grad_.colorKeys()[1].color, Color(0, 0, 1));
    EXPECT_EQ(c->grad_.alphaKeys()[1].alpha, 0.5f);
    EXPECT_EQ(c->list_, m->list_);
    EXPECT_EQ(c->triple_[0], 0.5f);
    EXPECT_TRUE(std::isinf(c->triple_[1]));
    EXPECT_EQ(c->bits_, m->bits_);
    EXPECT_EQ(c->stats_, m->stats_);
    ASSERT_EQ(c->path_.size(), 2u);
    EXPECT_EQ(c->path_[1].pos, Vector3(0, 0, 2));
    EXPECT_EQ(c->path_[1].wait, 1.25);
    // References point into the new tree, not at the originals.
    EXPECT_EQ(c->target_, copy_other);
    EXPECT_EQ(c->target_tf_, copy_other->transform());
    EXPECT_EQ(c->peer_, copy_other->GetComponent<Mover>());
    // weak_ referred to the root that owns the component, so in the copy it has to name the copy's
    // own root.
    EXPECT_EQ(c->weak_.Get(), copy);
    EXPECT_THAT(c->group_, ::testing::ElementsAre(copy_other, copy, nullptr));
    // Assets are shared and not duplicated: both trees end up with the very same object, found
    // again through its path.
    EXPECT_EQ(c->asset_, assets_["tex/a.png"].get());
    EXPECT_EQ(c->shared_asset_, assets_["tex/b.png"]);
    // Enums are written by name, colours as arrays, floats by their shortest text.
    const Json& fields = doc["components"][0]["fields"];
    EXPECT_EQ(fields["mood_"], "Sleepy");
    // Widened to double, 0.1f would print as 0.10000000149011612. The expected "0.1" is the
    // shortest text that still reads back as the same float.
    EXPECT_EQ(fields["speed_"].dump(), "0.1");
    EXPECT_EQ(fields["triple_"][1], "Infinity");
    EXPECT_EQ(fields["asset_"], "tex/a.png");
}

// Covers input forms that hand-written documents may use although the writer produces others:
// enums by number, vectors as objects, colours as hex strings, bounds by extents, and curve keys
// with only a time and a value.
TEST_F(AuthoredTest, AlternativeSpellingsAreRead) {
    GameObject* go = Load(R"({"name": "A", "components": [{"type": "Test.Mover", "fields": {
        "mood_": 1, "offset_": {"x": 4, "z": 6}, "tint_": "#FF000080", "count_": 7.0,
        "box_": {"center": [0, 0, 0], "extents": [1, 2, 3]}, "weight_": "-Infinity",
        "curve_": {"keys": [[0, 1], [2, 3]]}, "tint32_": [10, 20, 30]}}]})");
    ASSERT_NE(go, nullptr);
    auto* m = go->GetComponent<Mover>();
    EXPECT_EQ(m->mood_, Mood::Angry);
    // The document leaves out y, which reads as 0.
    EXPECT_EQ(m->offset_, Vector3(4, 0, 6));
    // The last two hex digits are alpha: 0x80 is 128, and 128 / 255 is about 0.502.
    EXPECT_NEAR(m->tint_.a, 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(m->tint_.r, 1.0f);
    // Written as 7.0: a number with a zero fraction is accepted for an integer field, while 1.5 is
    // refused in the bad-document table.
    EXPECT_EQ(m->count_, 7);
    // Extents are half the size, so [1, 2, 3] becomes (2, 4, 6).
    EXPECT_EQ(m->box_.size(), Vector3(2, 4, 6));
    EXPECT_TRUE(std::isinf(m->weight_) && m->weight_ < 0);
    ASSERT_EQ(m->curve_.length(), 2);
    EXPECT_EQ(m->curve_[1].value, 3.0f);
    // Only three channels were given, so alpha falls back to fully opaque.
    EXPECT_EQ(m->tint32_.a, 255);
    EXPECT_EQ(log_.Count(LogType::Error), 0u);
}

// A mask is 32 bits wide and may be written signed or unsigned: 4294967295 has all 32 bits set and
// equals -1, while 4294967296 needs a 33rd bit and is refused. In a name list, Default is bit 0
// and UI is bit 5, giving 1 + 32 = 33. An unknown name is reported, but the known ones still
// count.
TEST_F(AuthoredTest, LayerMasksByBitsOrNames) {
    struct Case {
        const char* json;
        int bits;
        const char* error;  // empty: none
    } cases[] = {
        {"5", 5, ""},
        {"-1", -1, ""},
        {"4294967295", -1, ""},
        {R"(["Default", "UI"])", 1 | (1 << 5), ""},
        {R"(["Default", "Nope"])", 1, "field 'mask_[1]': unknown layer 'Nope'"},
        {"4294967296", 0, "value 4294967296 is out of range"},
        {R"("UI")", 0, "field 'mask_': expected a layer mask, found a string"},
    };
    for (const Case& c : cases) {
        // Each case judges only its own messages. Without this, the error of one case would fail a
        // later one that expects none.
        log_.Clear();
        std::string doc = std::string(R"({"name": "A", "components": [{"type": "Test.Mover", "fields": {"mask_": )") +
                          c.json + "}}]}";
        GameObject* go = Load(doc);
        ASSERT_NE(go, nullptr) << c.json;
        EXPECT_EQ(go->GetComponent<Mover>()->mask_.value, c.bits) << c.json;
        if (*c.error) {
            EXPECT_THAT(log_.Messages(LogType::Error), ::testing::Contains(HasSubstr(c.error))) << c.json;
        } else {
            EXPECT_EQ(log_.Count(LogType::Error), 0u) << c.json;
        }
    }
}

// ---- Instantiate ------------------------------------------------------------------------------
class InstantiateTest : public AuthoredTest {
protected:
    // Root(Mover -> Child, peer -> Child's Mover, weak -> Outside) / Child(Mover -> Root)
    void Build() {
        // Builds the tree to be cloned. References run both ways between root and child, and some
        // lead to an object outside, so a test can tell remapped references from kept ones.
        outside_ = GameObject::Create("Outside");
        root_ = GameObject::Create("Root");
        child_ = GameObject::Create("Child");
        child_->transform()->SetParent(root_->transform(), false);
        child_->transform()->set_localPosition({0, 1, 0});
        // With the child at local (0, 1, 0), this puts the child at world (5, 1, 0), the position
        // the pose checks expect.
        root_->transform()->set_position({5, 0, 0});
        rm_ = root_->AddComponent<Mover>();
        cm_ = child_->AddComponent<Mover>();
        rm_->count_ = 9;
        rm_->stats_.tags = {"x"};
        rm_->target_ = child_;
        rm_->peer_ = cm_;
        rm_->weak_ = WeakRef<GameObject>(outside_);
        rm_->group_ = {outside_, child_};
        cm_->target_ = root_;
        // Disables the behaviour but leaves its object active, so tests can check both that the
        // flag is copied and that Awake still runs.
        cm_->set_enabled(false);
        // Drops anything the originals logged while being built, so the log afterwards holds only
        // entries from the copies.
        Mover::awake_log.clear();
    }
    GameObject* outside_ = nullptr;
    GameObject* root_ = nullptr;
    GameObject* child_ = nullptr;
    Mover* rm_ = nullptr;
    Mover* cm_ = nullptr;
};

TEST_F(InstantiateTest, CopiesFieldsAndRemapsReferencesInsideTheTree) {
    Build();
    auto* copy = dynamic_cast<GameObject*>(Object::Instantiate(root_));
    ASSERT_NE(copy, nullptr);
    // Only the root of the copy gets the suffix. The child keeps its plain name, as checked below.
    EXPECT_EQ(copy->name(), "Root(Clone)");
    auto* m = copy->GetComponent<Mover>();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(copy->transform()->childCount(), 1);
    GameObject* copy_child = copy->transform()->GetChild(0)->gameObject();
    EXPECT_EQ(copy_child->name(), "Child");
    EXPECT_EQ(m->count_, 9);
    EXPECT_EQ(m->stats_.tags, std::vector<std::string>{"x"});
    EXPECT_EQ(m->target_, copy_child);
    EXPECT_EQ(m->peer_, copy_child->GetComponent<Mover>());
    EXPECT_EQ(copy_child->GetComponent<Mover>()->target_, copy);
    // Outside the copied tree the references stay.
    EXPECT_EQ(m->weak_.Get(), outside_);
    // One list holds both cases: the outside element stays the same object, and the child is
    // replaced by its copy, in the same order.
    EXPECT_THAT(m->group_, ::testing::ElementsAre(outside_, copy_child));
    // The original is untouched.
    EXPECT_EQ(rm_->target_, child_);
    // Disabled state is copied, world pose kept.
    EXPECT_FALSE(copy_child->GetComponent<Mover>()->enabled());
    EXPECT_EQ(copy->transform()->position(), Vector3(5, 0, 0));
    EXPECT_EQ(copy_child->transform()->position(), Vector3(5, 1, 0));
    EXPECT_EQ(log_.Count(LogType::Error), 0u);
}

// The two copies refer to each other, so neither Awake could see its target if it ran as soon as
// its component was made. Objects, references and the '(Clone)' name all have to be ready first.
// The matcher ignores order, so the test does not fix which of the two wakes first.
TEST_F(InstantiateTest, AwakeRunsOnCopiesWithReferencesInPlace) {
    Build();
    Object::Instantiate(root_);
    // Awake of a disabled behaviour still runs (its object is active); both saw their targets.
    EXPECT_THAT(Mover::awake_log, ::testing::UnorderedElementsAre("Root(Clone) -> Child", "Child -> Root(Clone)"));
}

TEST_F(InstantiateTest, InactiveOriginalGivesInactiveCopyWithoutAwake) {
    Build();
    root_->SetActive(false);
    // Clears the log after the deactivation, so the emptiness check below speaks only about the
    // copy.
    Mover::awake_log.clear();
    auto* copy = dynamic_cast<GameObject*>(Object::Instantiate(root_));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->activeSelf());
    EXPECT_TRUE(Mover::awake_log.empty());
    copy->SetActive(true);
    // Waking is postponed, not lost: activating the root wakes both Movers, the disabled one on
    // the child included.
    EXPECT_EQ(Mover::awake_log.size(), 2u);
}

// Cloning a component copies the whole object it sits on. The answer is the matching component in
// the copy, which the caller can cast to the type passed in.
TEST_F(InstantiateTest, ComponentOriginalAnswersTheCopysComponent) {
    Build();
    auto* copy = dynamic_cast<Mover*>(Object::Instantiate(cm_));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, cm_);
    EXPECT_EQ(copy->gameObject()->name(), "Child(Clone)");
    // Its target (the original's parent) is outside the copied tree, so it stays.
    EXPECT_EQ(copy->target_, root_);
    // A child copied alone lands at its original's world position.
    EXPECT_EQ(copy->transform()->position(), Vector3(5, 1, 0));
}

// A transform follows the same rule as other components, and without a parent argument the copy
// becomes a root even though the original is a child.
TEST_F(InstantiateTest, TransformOriginalAnswersTheCopysTransform) {
    Build();
    auto* copy = dynamic_cast<Transform*>(Object::Instantiate(child_->transform()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->gameObject()->name(), "Child(Clone)");
    EXPECT_EQ(copy->parent(), nullptr);
}

TEST_F(InstantiateTest, ParentAndWorldPositionStays) {
    Build();
    GameObject* holder = GameObject::Create("Holder");
    holder->transform()->set_position({0, 0, 10});

    // With false the local values are kept: (0, 1, 0) under a holder at (0, 0, 10) ends up at
    // world (0, 1, 10).
    auto* local = dynamic_cast<GameObject*>(Object::Instantiate(child_, holder->transform(), false));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->transform()->parent(), holder->transform());
    EXPECT_EQ(local->transform()->localPosition(), Vector3(0, 1, 0));

    // With true the world position is kept: to remain at (5, 1, 0) under the holder, the copy
    // needs the local position (5, 1, -10).
    auto* world = dynamic_cast<GameObject*>(Object::Instantiate(child_, holder->transform(), true));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->transform()->parent(), holder->transform());
    EXPECT_EQ(world->transform()->position(), Vector3(5, 1, 0));
}

TEST_F(InstantiateTest, ReferenceToDestroyedOutsideObjectReadsNull) {
    Build();
    rm_->group_.clear();  // raw pointers dangle after a destroy; only the weak handle is tested
    // The weak handle in rm_ now refers to a destroyed object. Cloning has to find that out and
    // store null, with no access to the old object.
    Object::DestroyImmediate(outside_);
    auto* copy = dynamic_cast<GameObject*>(Object::Instantiate(root_));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetComponent<Mover>()->weak_.Get(), nullptr);
}

// No resolver is installed here, so this asset has no path to be found by. Cloning must carry the
// pointers across directly and cannot rely on the path form used in documents.
TEST_F(InstantiateTest, KeepsAssetsWithoutPaths) {
    Build();
    auto asset = std::make_shared<TestAsset>("made at run time");
    rm_->shared_asset_ = asset;
    rm_->asset_ = asset.get();
    auto* copy = dynamic_cast<GameObject*>(Object::Instantiate(root_));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetComponent<Mover>()->shared_asset_, asset);
    EXPECT_EQ(copy->GetComponent<Mover>()->asset_, asset.get());
}

// Instantiate handles game objects and components. For a data object it returns null, and the
// error names InstantiateData, the call that does copy it and hands ownership to the caller in a
// unique_ptr.
TEST_F(InstantiateTest, NullOrDataObjectsAreRefusedWithAnError) {
    EXPECT_EQ(Object::Instantiate(nullptr), nullptr);
    Config cfg;
    EXPECT_EQ(Object::Instantiate(&cfg), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "InstantiateData"));
    cfg.level_ = 4;
    cfg.entries_ = {{1, 2, {}, Mood::Angry}};
    std::unique_ptr<Object> copy = InstantiateData(cfg);
    auto* c = dynamic_cast<Config*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->level_, 4);
    EXPECT_EQ(c->entries_, cfg.entries_);
}

// ---- scene documents --------------------------------------------------------------------------
const char* kTownScene = R"({
  "name": "town",
  "roots": [
    {"id": 1, "name": "Door", "tag": "Player", "layer": 5, "active": true,
     "transform": {"localPosition": [1, 2, 3], "localEulerAngles": [0, 90, 0], "localScale": [2, 2, 2]},
     "components": [{"type": "Test.Mover", "id": 2, "enabled": false,
                     "fields": {"count_": 3, "target_": "lamp", "peer_": 4, "stats_": {"hp": 5}}}],
     "children": [
       {"id": "lamp", "name": "Lamp", "active": false,
        "components": [{"type": "Test.Mover", "id": 4, "fields": {"target_": 1, "mood_": "Angry"}}]}
     ]},
    {"id": 10, "name": "Sky", "layer": "Ignore Raycast"}
  ]
})";

// In the document, Door refers to "lamp" and to component 4 before either is defined, and Lamp
// refers back to id 1. References can therefore be resolved only once all objects exist. Ids may
// be numbers or strings, and they name objects as well as components.
TEST_F(AuthoredTest, SceneRoundTripKeepsObjectsComponentsAndReferences) {
    Scene* scene = SceneManager::CreateScene("town");
    auto doc = ParseDocument(kTownScene, "scene 'town.json'");
    ASSERT_TRUE(doc);
    LoadReport report = ReadScene(*doc, scene, "scene 'town.json'");
    EXPECT_EQ(report.errors, 0u) << ::testing::PrintToString(log_.Messages(LogType::Error));
    ASSERT_EQ(report.roots.size(), 2u);

    GameObject* door = report.roots[0];
    EXPECT_EQ(door->name(), "Door");
    EXPECT_EQ(door->tag(), "Player");
    EXPECT_EQ(door->layer(), 5);
    EXPECT_EQ(door->scene(), scene);
    EXPECT_EQ(door->transform()->localPosition(), Vector3(1, 2, 3));
    EXPECT_NEAR(door->transform()->localEulerAngles().y, 90.0f, 1e-3);
    GameObject* lamp = door->transform()->GetChild(0)->gameObject();
    EXPECT_FALSE(lamp->activeSelf());
    auto* dm = door->GetComponent<Mover>();
    auto* lm = lamp->GetComponent<Mover>();
    EXPECT_FALSE(dm->enabled());
    EXPECT_EQ(dm->count_, 3);
    EXPECT_EQ(dm->stats_.hp, 5);
    EXPECT_EQ(dm->target_, lamp);
    EXPECT_EQ(dm->peer_, lm);
    EXPECT_EQ(lm->target_, door);
    EXPECT_EQ(lm->mood_, Mood::Angry);
    // The layer was given by name here, "Ignore Raycast", while Door gave its layer as a number.
    EXPECT_EQ(report.roots[1]->layer(), 2);
    // Only the active object woke.
    EXPECT_THAT(Mover::awake_log, ::testing::ElementsAre("Door -> Lamp"));

    // Written and read again, the document is stable (ids renumbered once, then fixed).
    Json first = WriteScene(*scene);
    Scene* again = SceneManager::CreateScene("town2");
    ReadScene(first, again, "scene 'town2'");
    Json second = WriteScene(*again);
    // The second scene had to be created under another name, so the names are made equal before
    // the documents are compared.
    second["name"] = first["name"];
    EXPECT_EQ(first, second) << first.dump(2) << "\n----\n" << second.dump(2);
    EXPECT_EQ(log_.Count(LogType::Error), 0u);
}

// A prefab wraps its tree in "root" and is attached to the parent passed in. A data asset holds
// one typed object, which is returned as an owning pointer. Both are also written again to check
// the layout of the output.
TEST_F(AuthoredTest, PrefabAndDataAssetDocuments) {
    auto prefab = ParseDocument(R"({"name": "p", "root": {"name": "P", "components": [{"type": "Test.Mover"}]}})",
                                "prefab 'p.json'");
    ASSERT_TRUE(prefab);
    GameObject* holder = GameObject::Create("Holder");
    GameObject* p = ReadPrefab(*prefab, "prefab 'p.json'", holder->transform());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->transform()->parent(), holder->transform());
    EXPECT_NE(p->GetComponent<Mover>(), nullptr);
    Json written = WritePrefab(*p);
    EXPECT_EQ(written["root"]["components"][0]["type"], "Test.Mover");

    auto data = ParseDocument(
        R"({"type": "Test.Config", "name": "cfg", "fields": {"level_": 3, "title_": "T", "entries_": [{"hp": 1}]}})",
        "data asset 'cfg.json'");
    ASSERT_TRUE(data);
    std::unique_ptr<Object> obj = ReadDataAsset(*data, "data asset 'cfg.json'");
    auto* cfg = dynamic_cast<Config*>(obj.get());
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->name(), "cfg");
    EXPECT_EQ(cfg->level_, 3);
    ASSERT_EQ(cfg->entries_.size(), 1u);
    // Only hp was in the document. The record's other members keep their C++ defaults.
    EXPECT_EQ(cfg->entries_[0].hp, 1);
    Json written_data = WriteDataAsset(*cfg);
    EXPECT_EQ(written_data["type"], "Test.Config");
    EXPECT_EQ(written_data["fields"]["title_"], "T");
    EXPECT_EQ(written_data["fields"]["entries_"][0]["hp"], 1);
}

// The Mover refers to the transform by the object's id and is listed before the BoxTransform that
// replaces the plain transform. The reference therefore has to end up at the replacement, not at
// the transform that was there when the Mover was read.
TEST_F(AuthoredTest, AKindOfTransformReplacesThePlainOneAndRoundTrips) {
    GameObject* go = Load(R"({"id": 1, "name": "Panel", "transform": {"localScale": [2, 2, 2]},
        "components": [{"type": "Test.Mover", "fields": {"target_tf_": 1}},
                       {"type": "Test.BoxTransform", "fields": {"size_": [3, 4], "localPosition": [1, 0, 0]}}],
        "children": [{"name": "Label"}]})");
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(log_.Count(LogType::Error), 0u) << ::testing::PrintToString(log_.Messages(LogType::Error));
    auto* box = dynamic_cast<BoxTransform*>(go->transform());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size_, Vector2(3, 4));
    EXPECT_EQ(box->localPosition(), Vector3(1, 0, 0));
    // The scale came from the separate "transform" block, so the replacement has to take over the
    // values already applied to the plain transform.
    EXPECT_EQ(box->localScale(), Vector3(2, 2, 2));
    // The child must hang under the new transform. A parent pointer left at the replaced one would
    // fail here.
    EXPECT_EQ(box->GetChild(0)->parent(), box);
    // References by the object's id name whichever transform is in place after the replacement.
    EXPECT_EQ(go->GetComponent<Mover>()->target_tf_, box);

    Json doc = WriteObjectTree(*go);
    // The special transform is written as the first component although the source listed it
    // second, and the "transform" block is dropped because its values are then part of the
    // component's fields.
    EXPECT_EQ(doc["components"][0]["type"], "Test.BoxTransform");
    EXPECT_FALSE(doc.contains("transform"));
    // Cloning has to create the same kind of transform too, and point the copied Mover at it.
    auto* copy = dynamic_cast<GameObject*>(Object::Instantiate(go));
    ASSERT_NE(copy, nullptr);
    auto* copy_box = dynamic_cast<BoxTransform*>(copy->transform());
    ASSERT_NE(copy_box, nullptr);
    EXPECT_EQ(copy_box->size_, Vector2(3, 4));
    EXPECT_EQ(copy->GetComponent<Mover>()->target_tf_, copy_box);
    EXPECT_EQ(copy_box->childCount(), 1);
}

TEST_F(AuthoredTest, TemplateObjectsAreReferencedByAssetPath) {
    // The asset layer hands out template objects; here one inactive object stands for a prefab.
    GameObject* enemy = GameObject::Create("Enemy");
    // Deactivated before the Mover is added, so the template's own component does not wake.
    enemy->SetActive(false);
    enemy->AddComponent<Mover>();
    SetAssetResolver({[enemy](std::string_view path, const std::type_info&) -> std::shared_ptr<Object> {
                          if (path != "prefabs/enemy.json") return nullptr;
                          return std::shared_ptr<Object>(enemy, [](Object*) {});  // the engine owns it
                      },
                      [enemy](const Object* o) { return o == enemy ? std::string("prefabs/enemy.json") : std::string(); }});
    GameObject* go = Load(R"({"name": "Spawner", "components": [{"type": "Test.Mover", "fields": {
        "target_": {"asset": "prefabs/enemy.json"}, "peer_": {"asset": "prefabs/enemy.json"},
        "group_": [{"asset": "prefabs/enemy.json"}, {"asset": "prefabs/none.json"}]}}]})");
    ASSERT_NE(go, nullptr);
    auto* m = go->GetComponent<Mover>();
    EXPECT_EQ(m->target_, enemy);
    // The resolver returns a GameObject, but the field wants a Mover, so the reader has to pick
    // the component of that type from the object.
    EXPECT_EQ(m->peer_, enemy->GetComponent<Mover>());
    // The path that cannot be resolved still takes its slot as null, so the positions in the list
    // are kept.
    EXPECT_THAT(m->group_, ::testing::ElementsAre(enemy, nullptr));
    EXPECT_TRUE(log_.Contains(LogType::Warning, "asset 'prefabs/none.json' could not be resolved"));
    EXPECT_EQ(log_.Count(LogType::Error), 0u);
    Json doc = WriteObjectTree(*go);
    // Enemy is outside the written tree and has no id there, so the writer asks the second
    // callback for its path. The extra parentheses stop the macro from splitting the braces at
    // their comma.
    EXPECT_EQ(doc["components"][0]["fields"]["target_"], (Json{{"asset", "prefabs/enemy.json"}}));
}

// The fixture's empty resolver is still in place, so the path cannot be found. A missing asset
// counts as a warning and the object loads without it.
TEST_F(AuthoredTest, UnresolvedAssetIsNullWithAWarning) {
    GameObject* go = Load(R"({"name": "A", "components": [{"type": "Test.Mover", "fields": {"asset_": "tex/none.png"}}]})");
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->GetComponent<Mover>()->asset_, nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Warning, "asset 'tex/none.png' could not be resolved"));
    EXPECT_EQ(log_.Count(LogType::Error), 0u);
}

// ---- bad documents ----------------------------------------------------------------------------
struct BadDocument {
    // Shown when a row fails and also turned into the test's name, so it must stay unique after
    // punctuation and spaces become underscores.
    const char* what;
    const char* text;
    const char* message;  // expected in an error (or, with warning_only, in a warning)
    bool warning_only = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the short description in place of
// the raw bytes of the struct.
void PrintTo(const BadDocument& c, std::ostream* os) { *os << c.what; }

// Adds the table parameter to the common fixture, so each row runs as a separate test with a fresh
// engine and log.
class BadDocumentTest : public AuthoredTest, public ::testing::WithParamInterface<BadDocument> {};

TEST_P(BadDocumentTest, ReportsTheDocumentAndTheFieldAndKeepsTheRest) {
    const BadDocument& c = GetParam();
    Scene* scene = SceneManager::GetActiveScene();
    size_t before = scene->GetRootGameObjects().size();
    auto doc = ParseDocument(c.text, "scene 'town.json'");
    // A document with malformed JSON stops at parsing, so for that row only the message is
    // checked.
    if (doc) ReadScene(*doc, scene, "scene 'town.json'");
    std::vector<std::string> messages = log_.Messages(c.warning_only ? LogType::Warning : LogType::Error);
    // Looks for the text inside any captured message. A row may therefore quote just the end of a
    // long message, and additional messages do no harm.
    EXPECT_THAT(messages, ::testing::Contains(HasSubstr(c.message))) << c.what;
    if (c.warning_only) {
        EXPECT_EQ(log_.Count(LogType::Error), 0u) << c.what;
    }
    // What can be loaded still loads: every readable document here holds a "Keep" object with
    // a Mover whose count_ is 1.
    if (doc) {
        GameObject* keep = GameObject::Find("Keep");
        ASSERT_NE(keep, nullptr) << c.what;
        ASSERT_NE(keep->GetComponent<Mover>(), nullptr) << c.what;
        EXPECT_EQ(keep->GetComponent<Mover>()->count_, 1) << c.what;
        EXPECT_GT(scene->GetRootGameObjects().size(), before);
    }
}

// An intact object placed after the broken one, which proves that reading goes on past the error.
// It relies on adjacent string literals being joined: the row's text ends with a comma before it,
// and "]}" after it closes the roots array and the document.
#define KEEP R"({"name": "Keep", "components": [{"type": "Test.Mover", "fields": {"count_": 1}}]})"

// Each row gives a description, a document and part of the expected message. Where the message is
// quoted in full it runs from document to object, component and field. The row for the undeclared
// record contains the type's qualified name, so moving Undeclared to another namespace changes
// that text. Only the last row expects a warning instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Table, BadDocumentTest,
    ::testing::Values(
        BadDocument{"malformed JSON", R"({"roots": [ {"name": "Door", } ]})", "scene 'town.json': malformed JSON: "},
        BadDocument{"unknown component type",
                    R"({"roots": [{"name": "Door", "components": [{"type": "OvraEngine.Foo"}]}, )" KEEP "]}",
                    "scene 'town.json': object 'Door' component 'OvraEngine.Foo': unknown type"},
        BadDocument{"non-component type", R"({"roots": [{"name": "Door", "components": [{"type": "Test.Config"}]}, )" KEEP "]}",
                    "scene 'town.json': object 'Door' component 'Test.Config': not a component type"},
        BadDocument{"component without type", R"({"roots": [{"name": "Door", "components": [{"id": 3}]}, )" KEEP "]}",
                    "scene 'town.json': object 'Door' component #0: missing type"},
        BadDocument{"wrong field kind",
                    R"({"roots": [{"name": "Door", "components": [{"type": "Test.Mover", "fields": {"count_": "many", "speed_": 2}}]}, )" KEEP "]}",
                    "scene 'town.json': object 'Door' component 'Test.Mover' field 'count_': expected an integer, found a string"},
        BadDocument{"integer out of range",
                    R"({"roots": [{"name": "Door", "components": [{"type": "Test.Mover", "fields": {"small_": 300}}]}, )" KEEP "]}",
                    "field 'small_': value 300 is out of range"},
        BadDocument{"fractional integer",
                    R"({"roots": [{"name": "Door", "components": [{"type": "Test.Mover", "fields": {"count_": 1.5}}]}, )" KEEP "]}",
                    "field 'count_': expected an integer, found a number"},
        BadDocument{"nested record field",
                    R"({"roots": [{"name": "Door", "components": [{"type": "Test.Mover", "fields": {"stats_": {"tags": ["a", 2]}}}]}, )" KEEP "]}",
                    "field 'stats_.tags[1]': expected a string, found an integer"},
        BadDocument{"vector of the wrong size",
                    R"({"roots": [{"name": "Door", "components": [{"type": "Test.Mover", "fields": {"offset_": [1, 2]}}]}, )" KEEP "]}",
                    "field 'offset_': expected an array of 3 numbers, found an array of 2"},
        BadDocument{"unknown enum name",
                    R"({"roots": [{"name": "Door", "components": [{"type": "Test.Mover", "fields": {"mood_": "Happy"}}]}, )" KEEP "]}",
                    "field 'mood_': unknown enum name 'Happy'"},
        BadDocument{"dangling reference",
                    R"({"roots": [{"name": "Door", "components": [{"type": "Test.Mover", "fields": {"target_": 99}}]}, )" KEEP "]}",
                    "scene 'town.json': object 'Door' component 'Test.Mover' field 'target_': dangling reference to id 99"},
        BadDocument{"reference of the wrong type",
                    R"({"roots": [{"id": 1, "name": "Bare"}, {"name": "Door", "components": [{"type": "Test.Mover", "fields": {"peer_": 1}}]}, )" KEEP "]}",
                    "object 'Door' component 'Test.Mover' field 'peer_': reference 1 is not a Test.Mover"},
        BadDocument{"duplicate id", R"({"roots": [{"id": 1, "name": "Door"}, {"id": 1, "name": "Twin"}, )" KEEP "]}",
                    "object 'Twin': duplicate id 1"},
        BadDocument{"setter refuses the value",
                    R"({"roots": [{"name": "Door", "components": [{"type": "Test.Mover", "fields": {"checked": -1}}]}, )" KEEP "]}",
                    "component 'Test.Mover' field 'checked': value rejected: checked must not be negative"},
        BadDocument{"record without a declaration",
                    R"({"roots": [{"name": "Door", "components": [{"type": "Test.Mover", "fields": {"undeclared_": {"x": 1}}}]}, )" KEEP "]}",
                    "field 'undeclared_': record type (anonymous namespace)::Undeclared declares no fields"},
        BadDocument{"unknown tag", R"({"roots": [{"name": "Door", "tag": "NoSuchTag"}, )" KEEP "]}",
                    "object 'Door' field 'tag': unknown tag 'NoSuchTag'"},
        BadDocument{"bad layer", R"({"roots": [{"name": "Door", "layer": 40}, )" KEEP "]}", "field 'layer': layer 40 is not in 0..31"},
        BadDocument{"fields not an object",
                    R"({"roots": [{"name": "Door", "components": [{"type": "Test.Mover", "fields": [1]}]}, )" KEEP "]}",
                    "component 'Test.Mover' field 'fields': expected an object, found an array"},
        BadDocument{"object not an object", R"({"roots": [42, )" KEEP "]}", "expected an object, found an integer"},
        BadDocument{"unknown field is only a warning",
                    R"({"roots": [{"name": "Door", "components": [{"type": "Test.Mover", "fields": {"old_": 1}}]}, )" KEEP "]}",
                    "component 'Test.Mover' field 'old_': unknown field", true}),
    [](const ::testing::TestParamInfo<BadDocument>& info) {
        std::string name;
        // Test names may contain only letters, digits and underscores, so 'malformed JSON' becomes
        // 'malformed_JSON'. The cast is needed because isalnum is undefined for negative char
        // values.
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(AuthoredTest, BadFieldKeepsItsValueAndNeighboursStillLoad) {
    GameObject* go = Load(R"({"name": "A", "components": [{"type": "Test.Mover", "fields": {
        "count_": "x", "speed_": 4, "offset_": [1, "y", 3], "list_": [1, "two", 3]}}]})");
    ASSERT_NE(go, nullptr);
    auto* m = go->GetComponent<Mover>();
    // The unreadable value leaves the member as it was, here at its initial 0.
    EXPECT_EQ(m->count_, 0);
    EXPECT_EQ(m->speed_, 4.0f);
    EXPECT_EQ(m->offset_, Vector3(0, 0, 0));  // all or nothing for a vector
    // A list is treated differently from a vector: the bad element becomes 0 in its place, so the
    // length and the later indices stay right.
    EXPECT_EQ(m->list_, (std::vector<int>{1, 0, 3}));
    // One error each for count_, offset_ and list_[1].
    EXPECT_EQ(log_.Count(LogType::Error), 3u);
}

// The cases are valid JSON, so parsing succeeds and the errors have to come from ReadDataAsset.
// The messages name the document and, where there is one, the type and the field.
TEST_F(AuthoredTest, DataAssetErrorsNameTheDocument) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"type": "Test.Nope"})", "data asset 'd.json': type 'Test.Nope': unknown type"},
        {R"({"type": "Test.Mover"})", "data asset 'd.json': type 'Test.Mover': a component type cannot be a data asset"},
        {R"({"fields": {}})", "data asset 'd.json': missing type"},
        {R"({"type": "Test.Config", "fields": {"level_": true}})",
         "data asset 'd.json': type 'Test.Config' field 'level_': expected an integer, found a bool"},
    };
    for (const Case& c : cases) {
        log_.Clear();
        auto doc = ParseDocument(c.text, "data asset 'd.json'");
        ASSERT_TRUE(doc);
        ReadDataAsset(*doc, "data asset 'd.json'");
        EXPECT_THAT(log_.Messages(LogType::Error), ::testing::Contains(HasSubstr(c.message))) << c.text;
    }
}

// Both the parser and the object reader get input deep enough to overflow the stack if they
// recursed without a limit. The reader is expected to keep the first 512 levels and report that
// the rest is left out.
TEST_F(AuthoredTest, HostileNestingIsCutOffWithoutExhaustingTheStack) {
    std::string deep;
    const int levels = 20000;
    for (int i = 0; i < levels; ++i) deep += R"({"name": "n", "children": [)";
    // Closes the levels in reverse order, so the text is valid JSON and only its depth is unusual.
    for (int i = 0; i < levels; ++i) deep += "]}";
    GameObject* root = Load(deep);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "objects nested deeper than 512 levels are left out"));
    // Starts at 1 for the root and adds one for each step down, so the result counts objects and
    // not the links between them.
    int depth = 1;
    for (Transform* t = root->transform(); t->childCount() > 0; t = t->GetChild(0)) ++depth;
    EXPECT_EQ(depth, 512);
    // Deep arrays inside a field are only a kind error.
    std::string arrays = R"({"name": "A", "components": [{"type": "Test.Mover", "fields": {"list_": )";
    // Builds 100000 nested arrays as the value of list_. The outermost is the list itself and its
    // first element is another array, hence the error at list_[0]. The tail closes the fields, the
    // component, the component array and the object.
    arrays += std::string(100000, '[') + std::string(100000, ']') + "}}]}";
    log_.Clear();
    ASSERT_NE(Load(arrays), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "field 'list_[0]': expected an integer, found an array"));
}

// Damaged copies of a valid scene (fixed seed, so every run sees the same documents): each
// either fails to parse or loads what it can; none may crash or throw.
TEST_F(AuthoredTest, DamagedScenesNeverCrash) {
    const std::string base = kTownScene;
    // Made of characters that mean something in JSON: brackets, quotes, number parts, the letters
    // of true, false and null, and the escape sign. Damage of this kind often gets past the first
    // checks of a parser.
    const std::string alphabet = "{}[]\",:0123456789-.eEtruefalsnl \\x";
    uint32_t seed = 12345;
    auto next = [&] {
        // A linear congruential generator that relies on unsigned wrap-around at 32 bits. The low
        // bits of such a sequence repeat after short periods, so the shift drops eight of them
        // before the callers take small remainders.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    size_t parsed = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string text = base;
        int edits = 1 + static_cast<int>(next() % 4);
        // An erase can leave the text empty, and the remainder by text.size() below would then
        // divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = next() % text.size();
            switch (next() % 3) {
                case 0: text[at] = alphabet[next() % alphabet.size()]; break;
                // Removes one to eight characters. Near the end of the text, std::string::erase
                // simply stops at the last one.
                case 1: text.erase(at, 1 + next() % 8); break;
                default: text.insert(at, 1, alphabet[next() % alphabet.size()]); break;
            }
        }
        Scene* scene = SceneManager::CreateScene("damaged" + std::to_string(round));
        ASSERT_NE(scene, nullptr);
        // An exception is recorded as a failure and the loop goes on with the next round. The
        // block is a single macro argument, so a comma in it must stay inside parentheses.
        EXPECT_NO_THROW({
            if (auto doc = ParseDocument(text, "scene 'damaged.json'")) {
                ++parsed;
                ReadScene(*doc, scene, "scene 'damaged.json'");
                // What survived the damage is also written and cloned, so half-loaded objects go
                // through those paths too. The results are not inspected, since only a crash or an
                // exception counts here.
                WriteScene(*scene);
                for (GameObject* root : scene->GetRootGameObjects()) Object::Instantiate(root);
            }
        });
        // Unloads the round's scene so objects from 1500 documents do not pile up in the engine.
        // The captured messages are dropped for the same reason.
        SceneManager::UnloadScene(scene);
        log_.Clear();
    }
    EXPECT_GT(parsed, 100u);  // the damage leaves enough readable documents to exercise the reader
}

TEST_F(AuthoredTest, MissingSceneFileIsReportedAndNothingIsCreated) {
    Scene* scene = SceneManager::GetActiveScene();
    size_t before = scene->GetRootGameObjects().size();
    EXPECT_FALSE(LoadSceneFile(scene, "/nonexistent/dir/town.json"));
    // The message uses just the file name, 'town.json', and not the full path that was passed in.
    EXPECT_TRUE(log_.Contains(LogType::Error, "scene 'town.json': cannot read"));
    // The active scene was passed in as the target, so a failed read must leave its root objects
    // as they were.
    EXPECT_EQ(scene->GetRootGameObjects().size(), before);
}

}  // namespace
