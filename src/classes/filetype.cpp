// ZnEngine::getFiletypeId: the kind of a file by its first bytes.
#include "classes/core.h"

namespace {

// Anything the engine might answer outside the enumeration counts as "none
// of the kinds", so the result is always one of its values.
ZnEngine::filetypeId kindOf(std::int16_t answer) {
    switch (answer) {
        case ZN_FILETYPE_DATA: return ZnEngine::dataFile;
        case ZN_FILETYPE_STREAM: return ZnEngine::streamFile;
        case ZN_FILETYPE_DICTIONARY: return ZnEngine::dictionaryFile;
        default: return ZnEngine::otherFile;
    }
}

}  // namespace

namespace ZnEngine {

filetypeId getFiletypeId(const char* path) { return path ? kindOf(zngetfiletype(path)) : otherFile; }
filetypeId getFiletypeId(const wchar_t* path) { return path ? kindOf(zngetfiletypew(path)) : otherFile; }

}  // namespace ZnEngine
