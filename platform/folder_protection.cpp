/*
 * Weighs two token levels: own 0x3000 against linked 0x2000 fails, equal passes.
 */
#include "platform/folder_protection.h"

namespace platform {

bool ownAccountTrusted(bool hasLinkedToken, uint32_t ownLevel, uint32_t linkedLevel) {
    return !hasLinkedToken || linkedLevel >= ownLevel;
}

}  // namespace platform
