/*
 * Prints fields and problems to standard output as they come, and supplies the wording for types,
 * keys and raw bytes. A Report keeps the first problem and a count, from which exitCode makes the
 * closing message and the result.
 */
#include "report.h"

#include <cstdio>

#include "cli.h"
#include "vadevudez.h"

namespace vedaz {

void Report::line(const std::string& name, const std::string& value) {
    std::printf("%s: %s\n", name.c_str(), value.c_str());
}

void Report::detail(const std::string& text) { std::printf("  %s\n", text.c_str()); }

void Report::problem(const std::string& text) {
    std::printf("problem: %s\n", text.c_str());
    if (problems_++ == 0) first_ = text;
}

int Report::exitCode() const {
    // Flushed first, so that the lines printed so far come before the message on standard error
    // when both go to one place.
    std::fflush(stdout);
    if (problems_ == 0) return kExitOk;
    // The first problem is named in full, so three problems read "(and 2 more)".
    std::string more = problems_ > 1 ? " (and " + std::to_string(problems_ - 1) + " more)" : "";
    reportFailure(file_, "damaged: " + first_ + more);
    return kExitDamaged;
}

std::string typeName(int t) {
    switch (t) {
        case ZN_DT_STRING: return "text";
        case ZN_DT_BINFIELD: return "binary field";
        case ZN_DT_BYTE: return "byte";
        case ZN_DT_SHORT: return "short";
        case ZN_DT_LONG: return "long";
        case ZN_DT_DATE: return "date";
        case ZN_DT_FLOAT: return "float";
        case ZN_DT_DOUBLE: return "double";
        case ZN_DT_POINT: return "point";
        case ZN_DT_STRUCT: return "structure";
        default: break;
    }
    // User types are told by their last three digits: 1600 leaves 600, which is held against the
    // range.
    int last = t % 1000;
    if (t >= 1000 && last >= ZN_USERTYPE_FIRST && last <= ZN_USERTYPE_LAST) return "binary";
    return "type " + std::to_string(t);
}

std::string objectIdText(std::int16_t keyType, std::int16_t objIdLength) {
    if (keyType == ZN_KEYTYPE_NUMERIC) return "number (4 bytes)";
    return "text, " + std::to_string(objIdLength) + " bytes";
}

std::string keyOrderText(int keyOrder) {
    if (keyOrder == ZN_KEYORDER_CLASS_OBJ) return "1 (class identifier, then object identifier)";
    if (keyOrder == ZN_KEYORDER_OBJ) return "2 (object identifier alone)";
    return std::to_string(keyOrder) + " (unknown)";
}

std::string printable(const char* bytes, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        // The backslash is escaped too, so that a \x in the output always starts an escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            s += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

}  // namespace vedaz
