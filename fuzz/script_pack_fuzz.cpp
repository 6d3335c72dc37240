// Feeds arbitrary bytes to the script pack record reader. Whatever it reads must write back with
// the packer's record writer to exactly the bytes it consumed (so reader and writer agree on how
// name lengths count characters), and read again to the same records.
//
//   build-fuzz/fuzz/fuzz_script_pack fuzz/corpus/script_pack
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/lua/script_pack.h"

using namespace ovra::scriptpack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view pack(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::string, std::string>> records;
    const ReadResult first = ReadRecords(pack, [&](std::string name, std::string_view bytes) {
        // The record's bytes must lie inside the pack.
        if (!bytes.empty() && (bytes.data() < pack.data() || bytes.data() + bytes.size() > pack.data() + pack.size()))
            __builtin_trap();
        records.emplace_back(std::move(name), std::string(bytes));
    });
    if (first.records != records.size()) __builtin_trap();
    if (first.end == ReadEnd::BadLength && first.error.empty()) __builtin_trap();

    std::string rebuilt;
    for (const auto& [name, bytes] : records) AppendRecord(rebuilt, name, bytes);
    if (pack.substr(0, rebuilt.size()) != rebuilt) __builtin_trap();
    if (first.end == ReadEnd::Complete && rebuilt.size() != pack.size()) __builtin_trap();

    size_t i = 0;
    const ReadResult again = ReadRecords(rebuilt, [&](std::string name, std::string_view bytes) {
        if (i >= records.size() || records[i].first != name || records[i].second != bytes) __builtin_trap();
        ++i;
    });
    if (again.end != ReadEnd::Complete || i != records.size()) __builtin_trap();
    return 0;
}
