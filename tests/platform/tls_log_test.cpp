/*
 * Checks where TlsLogError sends its text: to the engine log as an error by default, and only to
 * the replacement sink while one is set.
 */
#include "platform/tls/tls_log.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "tests/platform/tls_fixture.h"

namespace ovra {
namespace {

TEST(TlsLog, ReachesTheEngineLogAsAnErrorUnlessASinkIsSet) {
    // Keeps these deliberate errors off the console; the last line switches it on again.
    OvraEngine::Debug::SetConsoleOutput(false);
    {
        OvraEngine::LogCapture engine_log;
        TlsLogError("handshake with a.test failed");
        EXPECT_TRUE(engine_log.Contains(OvraEngine::LogType::Error, "handshake with a.test failed"));
    }
    {
        OvraEngine::LogCapture engine_log;
        // Its destructor at the end of this block puts the previous sink back, which the last part
        // relies on.
        tls_testing::TlsLogCapture local;
        TlsLogError("only to the sink");
        EXPECT_TRUE(local.Contains("only to the sink"));
        EXPECT_EQ(engine_log.Count(OvraEngine::LogType::Error), 0u);
    }
    OvraEngine::LogCapture engine_log;
    TlsLogError("back to the engine");  // the capture restored the default on leaving
    EXPECT_TRUE(engine_log.Contains(OvraEngine::LogType::Error, "back to the engine"));
    OvraEngine::Debug::SetConsoleOutput(true);
}

}  // namespace
}  // namespace ovra
