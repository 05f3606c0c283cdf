// The password setter and the load-time check.
#include "dictionary/password.h"

#include <cstring>

#include "dictionary/dictionary.h"
#include "dictionary/scrambler.h"
#include "engine/state.h"
#include "vadevudez.h"

namespace vv {
namespace {

// Clears a buffer that held a clear password in a way the compiler keeps.
void wipe(std::uint8_t* buf, int n) {
    volatile std::uint8_t* p = buf;
    for (int i = 0; i < n; ++i) p[i] = 0;
}

// The first 10 bytes of a text, zero padded.
void takePassword(const char* text, std::uint8_t out[kPasswordBytes]) {
    std::memset(out, 0, kPasswordBytes);
    for (int i = 0; text && i < kPasswordBytes && text[i]; ++i) out[i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

bool passwordAccepted(const std::uint8_t stored[10], const char* given) {
    if (stored[0] == 0) return true;
    std::uint8_t buf[kPasswordBytes];
    takePassword(given, buf);
    scrambleBytes(buf, kPasswordBytes, kPasswordSeed);
    bool same = std::memcmp(buf, stored, kPasswordBytes) == 0;
    wipe(buf, kPasswordBytes);
    return same;
}

}  // namespace vv

using namespace vv;

extern "C" {

int16_t ddz_setpassword(int16_t dictHandle, const char* password) {
    Dictionary* d = lookupDictionary(dictHandle);
    if (!d) return -1;
    std::uint8_t buf[kPasswordBytes];
    takePassword(password, buf);
    // Trailing blanks and control characters are not part of a password.
    int n = kPasswordBytes;
    while (n > 0 && buf[n - 1] <= 32) buf[--n] = 0;
    if (n == 0) {
        // Nothing left (empty, or blanks only): no password.  Scrambling the
        // padding would store a zero first byte, which reads as "none"
        // anyway; ten zero bytes say it plainly.
        std::memset(d->password, 0, sizeof d->password);
        return 0;
    }
    scrambleBytes(buf, kPasswordBytes, kPasswordSeed);
    std::memcpy(d->password, buf, sizeof d->password);
    wipe(buf, kPasswordBytes);
    return 0;
}

}  // extern "C"
