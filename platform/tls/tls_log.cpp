#include "platform/tls/tls_log.h"

#include <cstdio>
#include <mutex>
#include <string>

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

void DefaultSink(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace

void TlsLogError(std::string_view message) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) {
        Sink()(message);
    } else {
        DefaultSink(message);
    }
}

TlsLogSink SetTlsLogSink(TlsLogSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    TlsLogSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

}  // namespace ovra
