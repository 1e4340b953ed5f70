/*
 * Implements the shared string hashes and the hash index declared in the header. The addressing
 * hashes run one mixing core over interchangeable loaders, so the exact, ASCII-folded and
 * Unicode-folded forms differ only in how bytes are read. TAbstractHashIndex keeps records in a
 * growable array and their indexes in a prime-sized, linearly probed slot array. Find probes from
 * SlotOf(hash), CreateRecord takes a free record index and a slot, and RebuildSlots re-places
 * every live record whenever live items plus tombstones reach FSupportingItems. Deletes push freed
 * indexes onto an unsorted list, which is merged into a sorted list before any walk in index order
 * (rebuild, iteration) so the walk can skip them alongside the index.
 */
#include "Utils/uclsHashUtils.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "Platform/Core/Strings.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Core/Utf.h"
#include "Utils/uclsRecordUtils.h"

namespace Vesk {

// Strictly increasing, so RebuildSlots, which only steps its position forward, never shrinks a
// slot array.
const uint32_t HashGrowPrimes[HashGrowPrimesCount] = {
    29, 41, 59, 83, 113, 157, 211, 283, 379, 509, 683, 919, 1229, 1657, 2213, 2953, 3943, 5261, 7019,
    9371, 12497, 16673, 22247, 29669, 39563, 52757, 70351, 93809, 125093, 166799, 222403, 296551,
    395407, 527237, 702991, 937331, 1249799, 1666403, 2221889, 2962549, 3950099, 5266823, 7022441,
    9363283, 12484397, 16645901, 22194539, 29592721, 39456979, 52609313, 70145797, 93527741,
    124703659, 166271551, 221695403, 295593889, 394125211, 525500351, 700667141, 934222873,
    1245630509, 1660840703, 2214454309u, 2952605767u};

namespace {

// Indexed by a character's low byte; the string hashes sum entries, so they ignore order: "ab" and
// "ba" hash alike.
constexpr uint32_t SensitiveTable[256] = {
    0x849B135F, 0x85E08B9D, 0x98F4EECD, 0x3A4D0185, 0x3B1C3F26, 0x5424C285,
    0x9551C610, 0x2D602B7A, 0x87A92CE3, 0x837F69C8, 0x46208D86, 0xDE0F7D55,
    0xC1E1429F, 0x20128CE3, 0x40412BB1, 0x111E61D1, 0x7402DDD1, 0x4A8F6F97,
    0x15DE3B4C, 0xAB31B965, 0x1DD207DC, 0xF0D4E271, 0xB8DDD0E2, 0x3EF84FF7,
    0x6AE58192, 0xACC53244, 0xB9395683, 0xE2D48DD2, 0x0A4FC0A9, 0xF97A9A99,
    0xEFFBB26E, 0xC8E50598, 0x51A14496, 0xEDCD0E3B, 0x36755CC6, 0x582640A5,
    0x2E2F3FAC, 0xEA9EDBDD, 0xDF0E9614, 0xDEBEA13D, 0x6D23D037, 0x2FE97E88,
    0x4F926577, 0x38403425, 0xF36427A5, 0x66417797, 0x8B034DE4, 0x7FDAF07F,
    0xC3213D09, 0xF6EF3F44, 0xCE157A25, 0xEFEE1145, 0x98443C1C, 0xCB69D7F4,
    0x0FF47982, 0xE08FEC68, 0x426CB639, 0x0AC1FEA1, 0x91A6319A, 0xB1A601DC,
    0xDB4E5F92, 0xC962AA55, 0x47D86368, 0xF4EDBD4E, 0x1CE99C93, 0x73740431,
    0x5094D143, 0xAADA9F41, 0x622D7096, 0xE5A4A977, 0x2512F664, 0x12A0F281,
    0x9804FCC4, 0x563FDFBB, 0x0A5920F2, 0x3B6053B2, 0xCCDD8771, 0x5BA8457D,
    0x62CBC5FA, 0x77475136, 0xE294649E, 0x8150445C, 0x952C9CE8, 0x85EAFCBD,
    0xB19AE0BD, 0xF2FC97E5, 0x2DCFF2D4, 0x566088E3, 0x175F93F1, 0xE1D2ECEC,
    0x01EF5A5B, 0x203B78F0, 0x40ED0E2A, 0x47C0C3B6, 0xBF2A0ED7, 0x92FB55E6,
    0xDF062848, 0x1EE3B4FF, 0x6E955DC6, 0x546FD0CE, 0x75F0B261, 0x0CEEF32E,
    0xBD76FAF6, 0x0C6C9905, 0xD59DD8FC, 0x40BDDF4C, 0x496332BD, 0xF8DE4054,
    0xA048AA0D, 0x0DB7E32C, 0xE8651C0D, 0x0968C7E0, 0x5C159901, 0x30623545,
    0x63F128DE, 0x4BA2A116, 0x5145E1C6, 0xACDBED82, 0xEE821367, 0x9EC040A6,
    0xF6ECCD6C, 0xC247B1B0, 0xD0890DD3, 0x09641A7B, 0xEF7CFDE9, 0x51D37DA9,
    0x63DF0028, 0xB6184906, 0x4605BAD1, 0x614FFB99, 0x3FC5D02F, 0xB31EF38C,
    0x75417C56, 0x42C77E2D, 0x60B9D01B, 0x5B0C1F6C, 0x6CFE9AE3, 0x8C3272B5,
    0x145E60DA, 0xBDAC5AB8, 0xA7BF2E41, 0xAF7A18CB, 0x5DBFDEE3, 0xF4A2C9EF,
    0xEDBF620E, 0x3EBA1578, 0xB9A8F36B, 0xA6204F53, 0x0E0D579B, 0xE801A007,
    0x7F16D3E0, 0x82A55947, 0x0967030C, 0xA74C9DEA, 0xDE24ADC3, 0x56E3BDB1,
    0x46EF3039, 0x037FBBC9, 0xF076892C, 0xE7BEEE02, 0x8CD03A88, 0x1B10E7D1,
    0x988D13A5, 0x8F9B2A9B, 0x8DD3D780, 0x441D4A5E, 0x70DE1690, 0xD0110D29,
    0x7A32833E, 0xF3F417AF, 0x6E142C94, 0x7A7B8A77, 0x91261691, 0x91E43170,
    0x3B279557, 0x779F98B4, 0x43964F4E, 0x67CCBDF9, 0x228600EF, 0x7D3CE94A,
    0x3EF19BCD, 0xD7065827, 0xDF77C8C5, 0xDBAC412A, 0xDCD415D9, 0x0B690013,
    0xBA60B2D3, 0x11CC2578, 0x3385D40D, 0x5F9CB436, 0x0BC72248, 0x92863F84,
    0x9EAD81CF, 0x8539FE5A, 0xE5833E85, 0xDE7FB324, 0x67C551E4, 0x40191596,
    0x5E4A1FE0, 0x126988FC, 0x4ABF04B2, 0xDE45DC2B, 0xDEA7F6C8, 0x504546E4,
    0x9063371F, 0x39D5A665, 0xFB7EAB25, 0x950FA726, 0xC5240568, 0xC20AE635,
    0x9175A46C, 0xEA59A133, 0x2EEC9E9C, 0x25FB80B1, 0x4CF89F75, 0x9B7E9DE7,
    0x8FF17F08, 0x43CF9FFD, 0x06DDE42E, 0x55F01487, 0xDE26AA4E, 0x3A00C0B5,
    0x16337116, 0x22470008, 0x6D7CCF16, 0xA75174B0, 0x66645028, 0x58A11722,
    0x44501275, 0xDBCD8779, 0x81B74C57, 0x8BC3B4E5, 0xE37F6C96, 0x2AF5D4CC,
    0x974A36A6, 0x079EF2E4, 0xDB1AEA3A, 0x5FC45B25, 0x5E408B75, 0xD54D2363,
    0x1233BF5C, 0x7984307B, 0x2D9036FC, 0xC300F37A, 0xE7FEBFBB, 0x24CF2330,
    0x69B0D654, 0x6F93D0B0, 0x965F5600, 0x829F5E01, 0x6CEE6476, 0xAA278E55,
    0x96B8314D, 0x038E26D5, 0x1E8F501F, 0x240A6435,
};

template <std::size_t... I>
constexpr std::array<uint32_t, 256> FoldedTable(std::index_sequence<I...>) {
  return {{(I >= 'a' && I <= 'z' ? SensitiveTable[I - 32] : SensitiveTable[I])...}};
}
constexpr std::array<uint32_t, 256> InsensitiveTable = FoldedTable(std::make_index_sequence<256>());

}  // namespace

// Exported as plain pointers so the header's inline loops can index them without seeing the
// tables' definitions.
const uint32_t* const CaseSensitiveHashTable = SensitiveTable;
const uint32_t* const CaseInsensitiveHashTable = InsensitiveTable.data();

// ---- addressing hashes -------------------------------------------------------------------------------
//
// One mixing core in the manner of wyhash: 16 bytes a step, each step a 64 x 64 -> 128-bit multiply.
// A folding form runs the same core over a loader that folds the words it hands out, so a key hashes
// exactly as its folded text would. UTF-16 keys have an even byte length and the core reads them only
// at even offsets, so a loader always sees whole code units.

namespace {

constexpr uint64_t Secret0 = 0xa0761d6478bd642full;
constexpr uint64_t Secret1 = 0xe7037ed1a0b428dbull;

// The 128-bit product is folded by XOR of its halves: a = b = 2^32 gives 2^64, low half 0, high
// half 1, result 1.
inline uint64_t Mix(uint64_t a, uint64_t b) noexcept {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return uint64_t(r) ^ uint64_t(r >> 64);
}

template <class TLoader>
inline uint32_t HashCore(const TLoader& L, std::size_t len) noexcept {
  // The seed is a fixed product, so a key hashes the same in every run.
  uint64_t seed = Mix(Secret0, Secret1);
  uint64_t a, b;
  if (len <= 16) {
    if (len >= 4) {
      // q is 0 for 4..7 bytes and 4 for 8..16, so the reads at 0, q, len-4 and len-4-q cover every
      // byte with overlap. For len 12 they read offsets 0, 4, 8 and 4; for len 5, offsets 0, 0, 1
      // and 1. With even len, all four offsets are even.
      const std::size_t q = (len >> 3) << 2;
      a = (L.R4(0) << 32) | L.R4(q);
      b = (L.R4(len - 4) << 32) | L.R4(len - 4 - q);
    } else if (len > 0) {
      // First, middle and last byte cover 1..3 bytes: len 2 reads offsets 0, 1 and 1.
      a = (uint64_t(L.R1(0)) << 16) | (uint64_t(L.R1(len >> 1)) << 8) | L.R1(len - 1);
      b = 0;
    } else {
      a = b = 0;
    }
  } else {
    // Mixes 16 bytes per step while more than 16 remain, then reads the last 16 bytes, which may
    // overlap mixed ones. len 40 mixes 0..15 and 16..31, then reads 24..39; len 17 mixes 0..15 and
    // reads 1..16.
    std::size_t p = 0, i = len;
    do {
      seed = Mix(L.R8(p) ^ Secret1, L.R8(p + 8) ^ seed);
      p += 16;
      i -= 16;
    } while (i > 16);
    a = L.R8(p + i - 16);
    b = L.R8(p + i - 8);
  }
  const unsigned __int128 r = static_cast<unsigned __int128>(a ^ Secret1) * (b ^ seed);
  // len enters the final mix, so inputs whose overlapping reads match but whose lengths differ
  // still hash apart. The 64-bit result is folded to 32 bits below.
  const uint64_t h = Mix(uint64_t(r) ^ Secret0 ^ len, uint64_t(r >> 64) ^ Secret1);
  return uint32_t(h ^ (h >> 32));
}

// memcpy permits any alignment; bytes land in host order, and Load4 zero-extends into 64 bits.
inline uint64_t Load8(const uint8_t* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint64_t Load4(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A-Z to a-z in every 16-bit or 8-bit lane at once: a lane is upper case when its low bits reach 'A'
// but not past 'Z' and its top bit is clear; adding 0x20 is then setting that bit.
constexpr uint64_t Lanes16 = 0x0001000100010001ull;
constexpr uint64_t Lanes8 = 0x0101010101010101ull;
// For lane 'A' (0x41): 0x41 + 0x7FBF = 0x8000 sets the top bit and 0x41 + 0x7FA5 = 0x7FE6 leaves
// it clear, so upper is 0x8000, and >> 10 gives 0x20, making 'a'. For '[' (0x5B) the second sum
// reaches 0x8000 and cancels. Sums stay below 0x10000, so no carry crosses lanes, and ~x drops
// lanes such as 0x8041.
inline uint64_t AsciiLower16(uint64_t x) noexcept {
  const uint64_t low = x & (0x7FFF * Lanes16);
  const uint64_t upper = (low + (0x8000 - 'A') * Lanes16) & ~(low + (0x8000 - 'Z' - 1) * Lanes16) & ~x & (0x8000 * Lanes16);
  return x | (upper >> 10);
}
// Same bounds per byte lane, sums staying below 0x100; >> 2 moves each lane's 0x80 to 0x20.
inline uint64_t AsciiLower8(uint64_t x) noexcept {
  const uint64_t low = x & (0x7F * Lanes8);
  const uint64_t upper = (low + (0x80 - 'A') * Lanes8) & ~(low + (0x80 - 'Z' - 1) * Lanes8) & ~x & (0x80 * Lanes8);
  return x | (upper >> 2);
}
inline uint8_t AsciiLowerByte(uint8_t c) noexcept { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

struct TBytesLoader {
  const uint8_t* P;
  uint64_t R8(std::size_t o) const noexcept { return Load8(P + o); }
  uint64_t R4(std::size_t o) const noexcept { return Load4(P + o); }
  uint8_t R1(std::size_t o) const noexcept { return P[o]; }
};

struct TAsciiCase16Loader {
  const uint8_t* P;
  uint64_t R8(std::size_t o) const noexcept { return AsciiLower16(Load8(P + o)); }
  uint64_t R4(std::size_t o) const noexcept { return AsciiLower16(Load4(P + o)); }
  // The whole unit holding byte o is folded before a byte is picked, so a 0x41 that is the high
  // byte of unit 0x4100 stays unchanged.
  uint8_t R1(std::size_t o) const noexcept {
    uint16_t c;
    std::memcpy(&c, P + (o & ~std::size_t(1)), 2);
    c = uint16_t(AsciiLower16(c));
    return uint8_t(o & 1 ? c >> 8 : c);
  }
};

struct TAsciiCase8Loader {
  const uint8_t* P;
  uint64_t R8(std::size_t o) const noexcept { return AsciiLower8(Load8(P + o)); }
  uint64_t R4(std::size_t o) const noexcept { return AsciiLower8(Load4(P + o)); }
  uint8_t R1(std::size_t o) const noexcept { return AsciiLowerByte(P[o]); }
};

// Unicode folding of UTF-16: ASCII words take the lane fold; other units fold as the code point they
// belong to (a surrogate pair folds as one), then hand out their own half of the folded pair.
struct TFoldCase16Loader {
  // A view rather than a pointer: a low surrogate needs the unit before it, and NextCodePoint
  // needs the bounds.
  std::u16string_view S;
  char16_t Unit(std::size_t k) const noexcept {
    const char16_t c = S[k];
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    if (!IsSurrogate(c)) return FoldCase(c);
    // The pair this unit belongs to starts here or one unit before.
    if (k == 0 && !IsHighSurrogate(c)) return c;
    const std::size_t start = IsHighSurrogate(c) ? k : k - 1;
    std::size_t next = start;
    // Decoding from start must consume exactly two units. A high surrogate without a following low
    // one, or a low one after something else, is returned as it stands.
    const uint32_t cp = NextCodePoint(S, next);
    if (next != start + 2) return c;  // unpaired
    char16_t units[2];
    if (EncodeUtf16(FoldCaseCodePoint(cp), units) != 2) return c;  // folding keeps the plane; never taken
    // k - start is 0 for the high half and 1 for the low half of the folded pair.
    return units[k - start];
  }
  uint64_t Units(std::size_t o, int n) const noexcept {
    uint64_t v = 0;
    // The first unit lands in the low 16 bits and the last in the top, one Unit call each.
    for (int i = n - 1; i >= 0; --i) v = (v << 16) | Unit(o / 2 + std::size_t(i));
    return v;
  }
  const uint8_t* Bytes() const noexcept { return reinterpret_cast<const uint8_t*>(S.data()); }
  uint64_t R8(std::size_t o) const noexcept {
    const uint64_t x = Load8(Bytes() + o);
    // Four units with no bit of 0xFF80 set take the lane fold; any other unit sends the whole word
    // through Unit.
    return (x & (0xFF80 * Lanes16)) == 0 ? AsciiLower16(x) : Units(o, 4);
  }
  uint64_t R4(std::size_t o) const noexcept {
    const uint64_t x = Load4(Bytes() + o);
    return (x & (0xFF80 * Lanes16)) == 0 ? AsciiLower16(x) : Units(o, 2);
  }
  uint8_t R1(std::size_t o) const noexcept {
    const char16_t c = Unit(o / 2);
    return uint8_t(o & 1 ? c >> 8 : c);
  }
};

// Each code page 1252 byte to one byte per folded character: the byte of the folded character where
// 1252 has it, else the first byte that folds to it. Bytes that fold alike so map alike.
struct TCp1252FoldTable {
  uint8_t Map[256];
  // own and first depend only on folded[b], so bytes that fold alike get the same Map value. That
  // value always folds as b does, so bytes that fold differently never share one. Example: 'A'
  // folds to 'a', own is 0x61 and folded[0x61] matches, so Map[0x41] = 0x61. When own is negative
  // or folds otherwise, the lowest byte of the class stands for it.
  TCp1252FoldTable() noexcept {
    uint32_t folded[256];
    for (int b = 0; b < 256; ++b) folded[b] = FoldCaseCodePoint(Cp1252ToChar(static_cast<unsigned char>(b)));
    for (int b = 0; b < 256; ++b) {
      const int own = folded[b] < 0x10000 ? Cp1252FromChar(static_cast<char16_t>(folded[b])) : -1;
      int first = b;
      for (int c = 0; c < b; ++c)
        if (folded[c] == folded[b]) {
          first = c;
          break;
        }
      Map[b] = static_cast<uint8_t>(own >= 0 && folded[own] == folded[b] ? own : first);
    }
  }
};
const TCp1252FoldTable& Cp1252Fold() noexcept {
  // Built on first use and shared; a function-local static is initialised once even when first
  // calls race.
  static const TCp1252FoldTable table;
  return table;
}

struct TFoldCase8Loader {
  const uint8_t* P;
  uint64_t Bytes(const uint8_t* q, int n) const noexcept {
    const uint8_t* map = Cp1252Fold().Map;
    uint64_t v = 0;
    // The first byte lands in the low 8 bits, matching the byte order the direct path loads.
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | map[q[i]];
    return v;
  }
  uint64_t R8(std::size_t o) const noexcept {
    const uint64_t x = Load8(P + o);
    // Words of bytes below 0x80 take the lane fold, which must agree with Map on ASCII. Any byte
    // with its top bit set sends the word through the table.
    return (x & (0x80 * Lanes8)) == 0 ? AsciiLower8(x) : Bytes(P + o, 8);
  }
  uint64_t R4(std::size_t o) const noexcept {
    const uint64_t x = Load4(P + o);
    return (x & (0x80 * Lanes8)) == 0 ? AsciiLower8(x) : Bytes(P + o, 4);
  }
  uint8_t R1(std::size_t o) const noexcept { return Cp1252Fold().Map[P[o]]; }
};

const uint8_t* BytesOf(std::u16string_view s) noexcept { return reinterpret_cast<const uint8_t*>(s.data()); }
const uint8_t* BytesOf(std::string_view s) noexcept { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

// Sizes are doubled because HashCore counts bytes, not code units.
uint32_t AddressHash(std::u16string_view S) noexcept { return HashCore(TBytesLoader{BytesOf(S)}, S.size() * 2); }
uint32_t AddressHashAsciiCase(std::u16string_view S) noexcept {
  return HashCore(TAsciiCase16Loader{BytesOf(S)}, S.size() * 2);
}
uint32_t AddressHashFoldCase(std::u16string_view S) noexcept { return HashCore(TFoldCase16Loader{S}, S.size() * 2); }
uint32_t AddressHash(std::string_view S) noexcept { return HashCore(TBytesLoader{BytesOf(S)}, S.size()); }
uint32_t AddressHashAsciiCase(std::string_view S) noexcept { return HashCore(TAsciiCase8Loader{BytesOf(S)}, S.size()); }
uint32_t AddressHashFoldCase(std::string_view S) noexcept { return HashCore(TFoldCase8Loader{BytesOf(S)}, S.size()); }

// ---- TAbstractHashIndex ------------------------------------------------------------------------------

namespace {

// Record indexes live in Integer slots.
constexpr uint32_t MaxItemCapacity = uint32_t(std::numeric_limits<int32_t>::max());

// Orders deleted-record entries by ascending RecIndex for the list sorter.
int32_t CompareDeletedRecords(const void* a, const void* b) {
  uint32_t ia = static_cast<const TDeletedRecordRecord*>(a)->RecIndex;
  uint32_t ib = static_cast<const TDeletedRecordRecord*>(b)->RecIndex;
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

const TSingleLinkedListMergeSorter& DeletedRecordSorter() {
  // Links through RecNext; one sorter is shared by all indexes.
  static const TSingleLinkedListMergeSorter sorter(offsetof(TDeletedRecordRecord, RecNext), &CompareDeletedRecords);
  return sorter;
}

}  // namespace

TAbstractHashIndex::~TAbstractHashIndex() {
  // The finaliser is the base's own, so every live record is finalised here.
  try {
    Clear();
  } catch (...) {
    // Nobody is left to tell; the arrays are freed anyway.
  }
  // free of a null pointer does nothing, so an index that never created a record is torn down too.
  std::free(FHashSlotArray);
  std::free(FDataRecordsArray);
}

void TAbstractHashIndex::InitializeParams(TAbstractHashIndexParamsRecord&) {}
// Zero-fills exactly RecDataRecordSize bytes; the key and hash are not used here.
void TAbstractHashIndex::InitializeData(void* Data, const void*, uint32_t) {
  std::memset(Data, 0, FAbstractHashIndexParams.RecDataRecordSize);
}

void TAbstractHashIndex::InitParams() {
  TAbstractHashIndexParamsRecord p;
  // Runs at the first creating Find, since InitializeParams is virtual. Parameters are stored only
  // after every check passes, so a failing check leaves FParamsDone false and the next
  // CreateRecord checks again.
  InitializeParams(p);
  // Products are taken in 64 bits so that large ratios cannot wrap past the checks.
  if (p.RecHashFactor < p.RecHashDivisor || p.RecHashDivisor == 0) throw EHashUtilsFatalException(SHashFactorIncorrect);
  // Requires factor/divisor > grow factor/grow divisor: a rebuilt array gets at least items x
  // factor/divisor slots and fills up at slots x grow divisor/grow factor items, so a rebuild
  // leaves the items below the threshold. With the defaults, 3/1 and 2/1, 10 items get at least 30
  // slots, and the threshold is at least 15.
  if (p.RecHashGrowThresHoldFactor == 0 ||
      !(uint64_t(p.RecHashFactor) * p.RecHashGrowThresHoldDivisor > uint64_t(p.RecHashDivisor) * p.RecHashGrowThresHoldFactor))
    throw EHashUtilsFatalException(SHashGrowThreshold);
  // factor/divisor must not exceed shrink factor/shrink divisor; the defaults, 3 and 5, pass.
  if (uint64_t(p.RecHashFactor) * p.RecHashShrinkThresHoldDivisor > uint64_t(p.RecHashDivisor) * p.RecHashShrinkThresHoldFactor)
    throw EHashUtilsFatalException(SHashShrinkThreshold);
  if (p.RecDataRecordSize == 0) throw EHashUtilsFatalException(SHashRecordSizeMissing, {ClassName()});
  FAbstractHashIndexParams = p;
  FParamsDone = true;
}

int32_t TAbstractHashIndex::Probe(const void* Parameter, uint32_t HashValue, uint32_t Start, bool StartCompared,
                                  uint32_t& Slot) {
  uint32_t firstDeleted = NoSlot;
  uint32_t s = Start;
  // The slot array always keeps an empty slot, so the probe ends.
  for (bool compared = StartCompared;; compared = false) {
    int32_t v = FHashSlotArray[s];
    if (v >= 0) {
      if (!compared && Compare(Parameter, RecordAt(uint32_t(v)), HashValue)) {
        Slot = s;
        return v;
      }
      ++s;
    } else if (v == HashSlotEmpty) {
      // The first tombstone passed is reused, since probing had to continue past it: the key might
      // lie beyond, and only an empty slot proves it absent.
      Slot = firstDeleted != NoSlot ? firstDeleted : s;
      return -1;
    } else if (v == HashSlotEndMarker) {
      // The extra slot after the last holds the end marker, so the probe wraps to slot 0 without a
      // bounds check.
      s = 0;
    } else {
      if (firstDeleted == NoSlot) firstDeleted = s;
      ++s;
    }
  }
}

bool TAbstractHashIndex::FindOnward(const void* Parameter, uint32_t HashValue, uint32_t Start, void*& Data,
                                    bool CreateAlways) {
  uint32_t slot;
  // StartCompared is true: Find already compared a live start slot, and a tombstone there is never
  // compared.
  int32_t found = Probe(Parameter, HashValue, Start, true, slot);
  if (found >= 0) {
    Data = RecordAt(uint32_t(found));
    return true;
  }
  if (CreateAlways) Data = CreateRecord(Parameter, HashValue, slot);
  return false;
}

void* TAbstractHashIndex::CreateRecord(const void* Parameter, uint32_t h, uint32_t slot) {
  EnsureParams();

  uint32_t index;
  PDeletedRecordRecord reused = nullptr;
  bool fromSorted = false;
  // Freed indexes are reused before the array grows, the unsorted list first. Growing happens only
  // when both lists are empty; then FDeletedItemsCount is 0 and the new index is FItemCount.
  if (FUnSortedDeletedRecordHead != nullptr) {
    reused = FUnSortedDeletedRecordHead;
    FUnSortedDeletedRecordHead = reused->RecNext;
  } else if (FSortedDeletedRecordHead != nullptr) {
    reused = FSortedDeletedRecordHead;
    FSortedDeletedRecordHead = reused->RecNext;
    --FSortedDeletedItemsCount;
    fromSorted = true;
  } else if (FItemCount >= FItemCapacity) {
    GrowRecordArray();
  }
  if (reused != nullptr) {
    index = reused->RecIndex;
    --FDeletedItemsCount;
  } else {
    index = FItemCount;
  }

  ++FItemCount;
  void* record = RecordAt(index);
  try {
    InitializeData(record, Parameter, h);
  } catch (...) {
    // Leave the index as it was: the index goes back where it came from.
    --FItemCount;
    if (reused != nullptr) {
      ++FDeletedItemsCount;
      if (fromSorted) {
        reused->RecNext = FSortedDeletedRecordHead;
        FSortedDeletedRecordHead = reused;
        ++FSortedDeletedItemsCount;
      } else {
        reused->RecNext = FUnSortedDeletedRecordHead;
        FUnSortedDeletedRecordHead = reused;
      }
    }
    // A grown record array is kept; only counts and lists are restored.
    throw;
  }
  // The list entry is released only after InitializeData succeeded, since the rollback relinks it.
  if (reused != nullptr) FDeletedRecordRecordAllocater.Release(reused);

  // Direct writes stay below FSupportingItems for live items plus tombstones. Otherwise
  // RebuildSlots places every record, the new one included, and the probed slot is dropped. On the
  // first insertion FSupportingItems is 0 and slot is NoSlot, so that insertion always rebuilds.
  if (FItemCount + FDeletedSlotCount < FSupportingItems) {
    // Filling a tombstone leaves the sum unchanged: one tombstone less, one item more.
    if (FHashSlotArray[slot] == HashSlotDeleted) --FDeletedSlotCount;
    FHashSlotArray[slot] = int32_t(index);
  } else {
    RebuildSlots();
  }
  return record;
}

void TAbstractHashIndex::GrowRecordArray() {
  uint64_t capacity = FItemCapacity;
  // Capacities run 0, 4, 8, 12, 28, 44, 60, 76, 95, 118, computed in 64 bits and capped at
  // MaxItemCapacity. Once capped, grown equals capacity and the index reports itself full.
  uint64_t grown = capacity <= 8 ? capacity + 4 : capacity <= 64 ? capacity + 16 : capacity + capacity / 4;
  if (grown > MaxItemCapacity) grown = MaxItemCapacity;
  if (grown <= capacity) throw EHashUtilsFatalException(SHashIndexFull, {ClassName()});
  std::size_t bytes = std::size_t(grown) * FAbstractHashIndexParams.RecDataRecordSize;
  // If realloc fails, the old array stays in place and nothing changes. If it succeeds, records
  // may move and pointers handed out earlier go stale.
  void* p = std::realloc(FDataRecordsArray, bytes);
  if (p == nullptr) throw EOutOfMemory(SysConst::SOutOfMemory);
  FDataRecordsArray = static_cast<uint8_t*>(p);
  FItemCapacity = uint32_t(grown);
}

void TAbstractHashIndex::RebuildSlots() {
  const TAbstractHashIndexParamsRecord& p = FAbstractHashIndexParams;
  uint32_t slots = FHashSlotCount;
  unsigned primeIndex = FGrowPrimesIndex;
  // Beyond the ratio, a slot array keeps at least one empty slot so that every probe ends.
  while (uint64_t(slots) * p.RecHashDivisor < uint64_t(FItemCount) * p.RecHashFactor || slots <= FItemCount) {
    if (primeIndex + 1 >= unsigned(HashGrowPrimesCount)) throw EHashUtilsFatalException(SHashIndexFull, {ClassName()});
    slots = HashGrowPrimes[++primeIndex];
  }
  // Allocated before the old array is freed, so an allocation failure leaves the index usable; the
  // extra slot takes the end marker.
  auto* array = static_cast<PHashSlotArray>(std::malloc((std::size_t(slots) + 1) * sizeof(int32_t)));
  if (array == nullptr) throw EOutOfMemory(SysConst::SOutOfMemory);
  std::fill_n(array, slots, HashSlotEmpty);
  array[slots] = HashSlotEndMarker;
  std::free(FHashSlotArray);
  FHashSlotArray = array;
  FHashSlotCount = slots;
  // ceil(2^64 / slots), as an odd prime never divides 2^64. SlotOf turns it into h mod slots by
  // multiplication: h = 100 with 41 slots gives 18.
  FSlotCountReciprocal = UINT64_MAX / slots + 1;
  FGrowPrimesIndex = TGrowPrimesIndex(primeIndex);
  FDeletedSlotCount = 0;

  // Merging first lets the loop walk the sorted deleted list in step with i, skipping each deleted
  // index with one comparison.
  MergeDeletedLists();
  // Deleted records keep their indexes and the array is never compacted, so every used index,
  // deleted ones included, is scanned.
  uint32_t used = FItemCount + FDeletedItemsCount;
  PDeletedRecordRecord deleted = FSortedDeletedRecordHead;
  // Records are placed in index order, a block at a time: the slots of a block are fetched while the
  // block is hashed, since each placement writes a random slot of an array far larger than the cache.
  constexpr uint32_t cBlock = 32;
  uint32_t indexes[cBlock], starts[cBlock];
  for (uint32_t i = 0; i < used;) {
    uint32_t n = 0;
    for (; i < used && n < cBlock; ++i) {
      if (deleted != nullptr && deleted->RecIndex == i) {
        deleted = deleted->RecNext;
        continue;
      }
      starts[n] = SlotOf(DetermineHashValue(RecordAt(i)));
      __builtin_prefetch(array + starts[n], 1);
      indexes[n++] = i;
    }
    for (uint32_t k = 0; k < n; ++k) {
      // Records are placed, not looked up, so nothing is compared. The new array has no
      // tombstones, hence FDeletedSlotCount = 0 above.
      uint32_t s = starts[k];
      for (;;) {
        int32_t v = array[s];
        if (v == HashSlotEmpty) break;
        s = v == HashSlotEndMarker ? 0 : s + 1;
      }
      array[s] = int32_t(indexes[k]);
    }
  }
  // With the defaults and 41 slots, 41 x 1 / 2 = 20. The cap at slots - 1 keeps an empty slot even
  // when the grow factor equals its divisor.
  uint64_t supporting = uint64_t(slots) * p.RecHashGrowThresHoldDivisor / p.RecHashGrowThresHoldFactor;
  FSupportingItems = uint32_t(std::min<uint64_t>(supporting, slots - 1));
}

void TAbstractHashIndex::MergeDeletedLists() noexcept {
  if (FUnSortedDeletedRecordHead == nullptr) return;
  int32_t count = 0;
  // Counted first, since the sorter returns only a head.
  for (PDeletedRecordRecord d = FUnSortedDeletedRecordHead; d != nullptr; d = d->RecNext) ++count;
  const TSingleLinkedListMergeSorter& sorter = DeletedRecordSorter();
  void* sorted = sorter.Sort(FUnSortedDeletedRecordHead);
  FSortedDeletedRecordHead = static_cast<PDeletedRecordRecord>(sorter.Merge(FSortedDeletedRecordHead, sorted));
  FSortedDeletedItemsCount += count;
  FUnSortedDeletedRecordHead = nullptr;
}

bool TAbstractHashIndex::FindFirst(void*& Data) {
  FFindCurrentData = FFindMaxData = FFindAlertData = nullptr;
  if (FItemCount == 0) return false;
  MergeDeletedLists();
  FFindIndex = -1;
  // One past the highest used index, deleted ones included.
  FFindMaxData = RecordAt(FItemCount + FDeletedItemsCount);
  FNextDeletedRecordHead = FSortedDeletedRecordHead;
  FPrevDeletedRecordHead = nullptr;
  // The address of the next deleted record, or the end when none is left, so StepNext tests one
  // pointer per step.
  FFindAlertData = FNextDeletedRecordHead != nullptr ? RecordAt(FNextDeletedRecordHead->RecIndex) : FFindMaxData;
  return StepNext(Data);
}

bool TAbstractHashIndex::FindNext(void*& Data) { return StepNext(Data); }

bool TAbstractHashIndex::StepNext(void*& Data) noexcept {
  // Before FindFirst both are null; at the end both are the end of the records.
  if (FFindCurrentData == FFindMaxData) return false;
  uint32_t i = uint32_t(FFindIndex + 1);
  uint8_t* record = RecordAt(i);
  // Example: used indexes 0..4 with 1 and 2 deleted. The step to 1 hits the alert, skips 1 and 2
  // to land on 3, and the alert becomes the end. Index 4 follows, then 5 equals FFindMaxData and
  // the walk ends. Trailing deleted indexes skip straight to the end.
  if (record == FFindAlertData && record != FFindMaxData) {
    // Skip this deleted record and every deleted one directly after it.
    while (FNextDeletedRecordHead != nullptr && FNextDeletedRecordHead->RecIndex == i) {
      FPrevDeletedRecordHead = FNextDeletedRecordHead;
      FNextDeletedRecordHead = FNextDeletedRecordHead->RecNext;
      ++i;
    }
    FFindAlertData = FNextDeletedRecordHead != nullptr ? RecordAt(FNextDeletedRecordHead->RecIndex) : FFindMaxData;
    record = RecordAt(i);
  }
  FFindIndex = int32_t(i);
  FFindCurrentData = record;
  if (record == FFindMaxData) return false;
  Data = record;
  return true;
}

void TAbstractHashIndex::DeleteAt(uint32_t slot, uint32_t index) {
  // The entry goes to the unsorted list, which a running iteration never reads, so
  // FindDeleteAndNext leaves the sorted list it walks intact. The slot becomes a tombstone rather
  // than empty, so keys placed past it stay reachable. The finaliser runs last, with Clearing
  // false; if it throws, the record is already deleted.
  auto* entry = static_cast<PDeletedRecordRecord>(FDeletedRecordRecordAllocater.New());
  entry->RecIndex = index;
  entry->RecNext = FUnSortedDeletedRecordHead;
  FUnSortedDeletedRecordHead = entry;
  FHashSlotArray[slot] = HashSlotDeleted;
  ++FDeletedSlotCount;
  --FItemCount;
  ++FDeletedItemsCount;
  FFinalizer(RecordAt(index), false);
}

bool TAbstractHashIndex::Delete(const void* Parameter) {
  if (FItemCount == 0) return false;
  uint32_t h = DetermineParameterHashValue(Parameter);
  // The slot array is probed only if one exists.
  if (FHashSlotCount == 0) return false;
  uint32_t slot;
  int32_t found = Probe(Parameter, h, SlotOf(h), false, slot);
  if (found < 0) return false;
  DeleteAt(slot, uint32_t(found));
  return true;
}

bool TAbstractHashIndex::FindDeleteAndNext(void*& Data) {
  if (FFindMaxData == nullptr || Data == nullptr || Data != FFindCurrentData || FFindCurrentData == FFindMaxData)
    throw EHashUtilsFatalException(SHashNotIterating, {ClassName()});
  uint32_t index = uint32_t(FFindIndex);
  // Searches by record index, not by key comparison, from the slot the record's own hash starts
  // at. Reaching an empty slot means Data is not a record of this index.
  uint32_t s = SlotOf(DetermineHashValue(Data));
  for (;;) {
    int32_t v = FHashSlotArray[s];
    if (v == int32_t(index)) break;
    if (v == HashSlotEmpty) throw EHashUtilsFatalException(SHashNotIterating, {ClassName()});
    s = v == HashSlotEndMarker ? 0 : s + 1;
  }
  DeleteAt(s, index);
  return StepNext(Data);
}

void TAbstractHashIndex::Clear() {
  // Every live record is finalised even when some throw. The first exception is kept and rethrown
  // after the reset, so the index ends empty either way.
  std::exception_ptr error;
  if (FItemCount != 0) {
    void* data;
    for (bool more = FindFirst(data); more; more = StepNext(data)) {
      try {
        FFinalizer(data, true);
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
  }
  // Only the slots are emptied. The end marker past them, the slot count, FSupportingItems and the
  // record array stay, so refilling to the same size does not rebuild.
  if (FHashSlotArray != nullptr) std::fill_n(FHashSlotArray, FHashSlotCount, HashSlotEmpty);
  FItemCount = 0;
  FDeletedSlotCount = 0;
  FDeletedItemsCount = 0;
  FSortedDeletedItemsCount = 0;
  FSortedDeletedRecordHead = FUnSortedDeletedRecordHead = nullptr;
  FNextDeletedRecordHead = FPrevDeletedRecordHead = nullptr;
  FFindCurrentData = FFindMaxData = FFindAlertData = nullptr;
  FFindIndex = -1;
  // Releases every deleted-list entry at once, which is why both list heads are cleared above.
  FDeletedRecordRecordAllocater.Clear();
  if (error) std::rethrow_exception(error);
}

}  // namespace Vesk
