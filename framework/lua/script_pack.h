// The script pack format, shared by the packer (tools/scriptpack) and the script reader.
//
// A pack is a run of records, little-endian, with no header and no count:
//     int32 name length | name | int32 data length | data
// The name length counts Unicode code points (UTF-8 characters) of the name, not bytes: a name
// with non-ASCII characters is shorter in the length field than its UTF-8 byte count. The name
// is relative to the script root, with "/" separators and the ".lua" ending. The data is the
// script in the runtime library's packed form, stored unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ovra::scriptpack {

// The five pack assets, in reading order; later packs win over earlier ones.
inline constexpr const char* kPackNames[5] = {"sctexture_s", "sctexture_c", "sctexture_d", "sctexture_u",
                                              "sctexture_m"};

// Code points in UTF-8 text (every byte that is not a continuation byte starts one).
size_t CountCharacters(std::string_view utf8);
void AppendRecord(std::string& pack, std::string_view name, std::string_view data);

enum class ReadEnd {
    Complete,      // the data ended between records
    Truncated,     // the data ended inside a length field: the record in progress is dropped
    BadLength,     // a negative length or one beyond the data: reading stopped there
};
struct ReadResult {
    ReadEnd end = ReadEnd::Complete;
    size_t records = 0;
    std::string error;  // for BadLength: which length and where
};
// Calls `record` for each whole record in order.
ReadResult ReadRecords(std::string_view pack,
                       const std::function<void(std::string name, std::string_view data)>& record);

// Packs script source into the packed form; false with `error` set (the packer's reason).
bool PackSource(std::string_view source, std::string& packed, std::string& error);

}  // namespace ovra::scriptpack
