#include "platform/tls/tls_log.h"

#include <mutex>
#include <string>

#include "engine/core/log.h"

namespace ovra {

namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

TlsLogSink& Sink() {
    static TlsLogSink sink;
    return sink;
}

void DefaultSink(std::string_view message) { OvraEngine::Debug::LogError(message); }

}  // namespace

void TlsLogError(std::string_view message) {
    {
        std::lock_guard<std::mutex> lock(SinkMutex());
        if (Sink()) {
            Sink()(message);
            return;
        }
    }
    // The engine log has its own lock; a handler there may log again without deadlocking here.
    DefaultSink(message);
}

TlsLogSink SetTlsLogSink(TlsLogSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    TlsLogSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

}  // namespace ovra
