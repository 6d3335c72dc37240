// Shared fixture and probes for the engine core tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"

namespace OvraEngine::testing {

// Writes every message it receives, as "<name>.<Message>", to a shared journal.
class Recorder : public ScriptBehaviour {
public:
    static std::vector<std::string>& Journal() {
        static std::vector<std::string> j;
        return j;
    }
    static std::string& NextLabel() {
        static std::string l = "R";
        return l;
    }
    Recorder() : label(NextLabel()) {}
    std::string label;

    void Note(const std::string& what) { Journal().push_back(label + "." + what); }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    // Fixed steps depend on the frame times of each test; only tests about them record them.
    static bool& RecordFixed() {
        static bool on = false;
        return on;
    }
    void FixedUpdate() override {
        if (RecordFixed()) Note("FixedUpdate");
    }
    void Update() override {
        Note("Update");
        if (onUpdate) onUpdate(this);
    }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

    std::function<void(Recorder*)> onUpdate;
};

// Adds a Recorder whose journal entries start with `label`.
inline Recorder* AddRecorder(GameObject* go, const std::string& label) {
    Recorder::NextLabel() = label;
    Recorder* r = go->AddComponent<Recorder>();
    Recorder::NextLabel() = "R";
    return r;
}

// Journal entries that start with the prefix, in order.
inline std::vector<std::string> JournalOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : Recorder::Journal())
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

// A fresh engine per test, its log captured and kept off the console.
class CoreTest : public ::testing::Test {
protected:
    CoreTest() {
        Debug::SetConsoleOutput(false);
        Recorder::Journal().clear();
        Recorder::RecordFixed() = false;
    }
    ~CoreTest() override { Debug::SetConsoleOutput(true); }

    void Frames(int n, double dt = 0.1) {
        for (int i = 0; i < n; ++i) engine.Tick(dt);
    }

    Engine engine;
    LogCapture log;
};

}  // namespace OvraEngine::testing
