#pragma once
// The keyed hash and the "hash and displace" placement of the embedded page tables. The
// build-time generator and the run-time lookup both include this header, so the slot that
// the generator picks for a path is, by construction, the slot that the lookup visits.
// Standard library only: the generator is built without the rest of the program.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pages::page_hash {

inline constexpr std::uint64_t rotl(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// SipHash with C compression and D finalisation rounds over a 128-bit key.
template <int C, int D>
constexpr std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
  std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  auto compress = [&](std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < C; ++i) round();
    v0 ^= m;
  };

  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= std::uint64_t{static_cast<unsigned char>(data[at + b])} << (8 * b);
    compress(m);
  }
  std::uint64_t last = std::uint64_t{data.size()} << 56;
  for (std::size_t b = 0; whole + b < data.size(); ++b)
    last |= std::uint64_t{static_cast<unsigned char>(data[whole + b])} << (8 * b);
  compress(last);

  v2 ^= 0xff;
  for (int i = 0; i < D; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// The tables carry a 64-bit key; the second half of SipHash's key is derived from it.
constexpr std::uint64_t keyed_hash(std::uint64_t key, std::string_view path) {
  return siphash<1, 3>(key, rotl(key, 32) ^ 0x9e3779b97f4a7c15ULL, path);
}

// One hash gives the bucket and the two numbers that the bucket's displacement pair mixes.
struct HashParts {
  std::uint32_t bucket_mix;
  std::uint32_t f1;
  std::uint32_t f2;
};

constexpr HashParts split(std::uint64_t h) {
  std::uint64_t mixed = h;  // murmur3's finaliser, so the bucket does not repeat f1 or f2
  mixed ^= mixed >> 33;
  mixed *= 0xff51afd7ed558ccdULL;
  mixed ^= mixed >> 33;
  mixed *= 0xc4ceb9fe1a85ec53ULL;
  mixed ^= mixed >> 33;
  return {static_cast<std::uint32_t>(mixed), static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(h >> 32)};
}

// About four entries per bucket: small tables need few pairs and still place quickly.
constexpr std::size_t bucket_count(std::size_t entries) { return (entries + 3) / 4; }

constexpr std::size_t bucket_of(const HashParts& parts, std::size_t buckets) { return parts.bucket_mix % buckets; }

constexpr std::size_t slot_of(const HashParts& parts, std::uint32_t d1, std::uint32_t d2, std::size_t entries) {
  return static_cast<std::size_t>((std::uint64_t{parts.f1} * d1 + parts.f2 + d2) % entries);
}

struct TableLayout {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;  // one per bucket
  std::vector<std::size_t> slot_to_path;                                // index into the paths given
};

// Places every path in its own slot with this key, or gives nothing when no displacement
// pair of some bucket fits (the caller then tries another key).
inline std::optional<TableLayout> place(const std::vector<std::string_view>& paths, std::uint64_t key) {
  const std::size_t n = paths.size();
  const std::size_t buckets = bucket_count(n);
  std::vector<HashParts> parts;
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) {
    parts.push_back(split(keyed_hash(key, paths[i])));
    members[bucket_of(parts.back(), buckets)].push_back(i);
  }
  std::vector<std::size_t> order(buckets);
  for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });

  TableLayout layout{std::vector<std::pair<std::uint32_t, std::uint32_t>>(buckets), std::vector<std::size_t>(n)};
  std::vector<bool> taken(n, false);
  for (std::size_t bucket : order) {
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::size_t> slots;
        for (std::size_t i : members[bucket]) {
          std::size_t slot = slot_of(parts[i], d1, d2, n);
          if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) break;
          slots.push_back(slot);
        }
        if (slots.size() != members[bucket].size()) continue;
        for (std::size_t k = 0; k < slots.size(); ++k) {
          taken[slots[k]] = true;
          layout.slot_to_path[slots[k]] = members[bucket][k];
        }
        layout.displacements[bucket] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

inline std::uint64_t next_key(std::uint64_t& state) {  // splitmix64: reproducible builds
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

struct SharedLayout {
  std::uint64_t key = 0;
  std::vector<TableLayout> tables;  // in the order of the path sets given
};

// One key that places every set. Fails only for a set with a repeated path, or after an
// unlucky run of keys that no real table comes near.
inline std::optional<SharedLayout> layout_tables(const std::vector<std::vector<std::string_view>>& sets,
                                                 std::uint64_t seed = 0x62656c766f7261ULL) {
  for (const auto& paths : sets) {
    std::vector<std::string_view> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
  }
  std::uint64_t state = seed;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    SharedLayout shared{next_key(state), {}};
    for (const auto& paths : sets) {
      auto layout = place(paths, shared.key);
      if (!layout) break;
      shared.tables.push_back(std::move(*layout));
    }
    if (shared.tables.size() == sets.size()) return shared;
  }
  return std::nullopt;
}

}  // namespace pages::page_hash
