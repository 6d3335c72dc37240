// The upload client's readers of the storage service's replies, on arbitrary bodies: the token
// reply (AuthResponse), the upload reply (UploadResponse) and the masking of the token reply's
// secret for the log (QUVUtil::MaskSecret). Besides not crashing:
// - a reply read as successful carries code 0, no error and its data;
// - both readers read the common part (code, message, data) alike;
// - whatever secret a token reply yields, the masked text read again yields "***" instead, so
//   the secret never reaches the log however the reply spells it.
//
//   build-fuzz/fuzz/fuzz_upload_reply fuzz/corpus/upload_reply
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/quv/quv.h"

using namespace ovra::KIVOQUV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);

    AuthResponse auth(body);
    if (auth.success && (auth.code != 0 || !auth.Error().empty())) __builtin_trap();

    UploadResponse upload(body);
    if (upload.success && (upload.code != 0 || !upload.Error().empty() || upload.data.empty())) __builtin_trap();
    // Both read the same common form.
    if (upload.code != auth.code || upload.message != auth.message || upload.data != auth.data) __builtin_trap();

    const std::string masked = QUVUtil::MaskSecret(body);
    if (auth.success) {
        AuthResponse again(masked);
        if (again.success && again.SecretAccessKey != "***") __builtin_trap();
    }
    return 0;
}
