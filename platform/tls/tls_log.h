// Where the TLS layer reports failures: the engine log (as errors) unless a sink is set. Kept
// behind one function so pool threads reach nothing else of the engine, and so a test can watch
// what was reported.
#pragma once

#include <functional>
#include <string_view>

namespace ovra {

using TlsLogSink = std::function<void(std::string_view)>;

// Called from any thread. The sink is called under a lock, one message at a time.
void TlsLogError(std::string_view message);

// Replaces where messages go (an empty sink restores the default); answers the previous sink.
TlsLogSink SetTlsLogSink(TlsLogSink sink);

}  // namespace ovra
