#include "desktop/shell/frames.hpp"

namespace vesk::desktop::shell {

std::string bytes_frame(uint32_t channel, uint32_t index, std::span<const uint8_t> bytes) {
  std::string frame;
  frame.reserve(9 + bytes.size());
  frame.push_back('\x01');
  for (uint32_t word : {channel, index}) {
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((word >> shift) & 0xFF));
  }
  frame.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return frame;
}

}  // namespace vesk::desktop::shell
