#include "tui/line_feeds.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tui {

size_t LineFeeds(std::string_view text) {
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, each lane counting its own feeds (a match is -1, taken away),
  // summed before a lane could pass 255: a call for each line, as memchr would take, costs
  // more than this on lines a few dozen bytes long.
  const __m128i feed = _mm_set1_epi8('\n');
  while (i + 16 <= text.size()) {
    __m128i lanes = _mm_setzero_si128();
    const size_t end = std::min(text.size() - 15, i + 255 * 16);
    for (; i < end; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, feed));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#else
  // Eight bytes at a time: a byte of w ^ feeds is zero where w holds a feed; adding 0x7f to
  // its low seven bits sets the high bit of every byte but a zero one, with no carry.
  constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
  constexpr std::uint64_t feeds = 0x0a0a0a0a0a0a0a0a;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    const std::uint64_t x = w ^ feeds;
    const std::uint64_t zero = ~(((x & low7) + low7) | x | low7);  // 0x80 where a feed is
    count += static_cast<size_t>(((zero >> 7) * 0x0101010101010101) >> 56);
  }
#endif
  for (; i < text.size(); ++i)
    count += text[i] == '\n' ? 1 : 0;
  return count;
}

}  // namespace tui
