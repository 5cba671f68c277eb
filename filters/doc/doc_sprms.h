// Walking a Word property list (grpprl): each sprm with its operand, the
// operand's size taken from the sprm itself.
#pragma once
#include <cstdint>

#include "platform/core/byte_cursor.h"

namespace doc_sprms {

constexpr uint16_t kPIstd = 0x4600;
constexpr uint16_t kPIlvl = 0x260A;
constexpr uint16_t kPIlfo = 0x460B;
constexpr uint16_t kPFInTable = 0x2416;
constexpr uint16_t kPFTtp = 0x2417;
constexpr uint16_t kPOutLvl = 0x2640;
constexpr uint16_t kPChgTabs = 0xC615;
constexpr uint16_t kTDefTable = 0xD608;
constexpr uint16_t kCFRMarkDel = 0x0800;  // the run is a tracked deletion
constexpr uint16_t kCSymbol = 0x6A09;
constexpr uint16_t kCRgFtc0 = 0x4A4F;  // the run's font for characters below 0x80

// Calls `take(sprm, operand)` for every sprm, `operand` a cursor over its
// operand bytes alone. Stops at the end or at bytes that cannot be a sprm.
template <typename Take>
void Walk(ByteCursor sprms, Take take) {
  while (sprms.Ok() && sprms.Remaining() >= 2) {
    const uint16_t sprm = sprms.U16();
    size_t size;
    switch (sprm >> 13) {
      case 0: case 1: size = 1; break;
      case 2: case 4: case 5: size = 2; break;
      case 3: size = 4; break;
      case 7: size = 3; break;
      default:
        if (sprm == kTDefTable) {
          const uint16_t cb = sprms.U16();
          size = cb > 0 ? cb - 1u : 0u;
        } else {
          const uint8_t cb = sprms.U8();
          if (sprm == kPChgTabs && cb == 255) return;  // a length of its own kind
          size = cb;
        }
    }
    const auto operand = sprms.Bytes(size);
    if (!sprms.Ok()) return;
    take(sprm, ByteCursor(operand));
  }
}

}  // namespace doc_sprms
