/*
 * Reads the generated page tables. A lookup hashes the path once with the table's key; the
 * bucket's displacement pair then picks one slot, and a single comparison confirms the match.
 * Pages are decompressed from Brotli on each request, and the digests combine the global list with
 * the page's own.
 */
#include "pages/page_store.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <brotli/decode.h>

#include "pages/page_hash.hpp"

namespace pages {

namespace {

constexpr std::size_t WORK_BUFFER = 4096;

// One hash, one slot, one comparison: no probing.
template <class Entry>
const Entry* find(const PerfectHashTable<Entry>& table, std::string_view path) {
  // An empty table returns nothing here, which also keeps the modulo in bucket_of and slot_of from
  // dividing by zero.
  if (table.entries.empty() || table.displacements.empty()) return nullptr;
  const auto parts = page_hash::split(page_hash::keyed_hash(table.key, path));
  const Displacement& d = table.displacements[page_hash::bucket_of(parts, table.displacements.size())];
  const Entry& entry = table.entries[page_hash::slot_of(parts, d.d1, d.d2, table.entries.size())];
  // A path that is not stored still lands on some slot, so only this comparison rejects it.
  return entry.path == path ? &entry : nullptr;
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

// The store keeps only a pointer, so the data it views must outlive it.
PageStore::PageStore() : data_(&EMBEDDED_PAGES) {}

std::optional<std::string> PageStore::get_page(std::string_view path) const {
  const PageEntry* entry = find(data_->pages, path);
  if (!entry) return std::nullopt;
  return decompress(entry->stored);
}

std::vector<Digest> PageStore::page_digests(std::string_view html_path) const {
  // The global digests come first; a path with no entry of its own gets only those.
  std::vector<Digest> digests(data_->global_digests.begin(), data_->global_digests.end());
  if (const PageDigests* own = find(data_->page_digests, html_path))
    digests.insert(digests.end(), own->digests.begin(), own->digests.end());
  return digests;
}

std::optional<std::string> decompress(std::string_view stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::string plain;
  plain.reserve(stored.size());
  std::array<std::uint8_t, WORK_BUFFER> out{};
  const auto* input = reinterpret_cast<const std::uint8_t*>(stored.data());
  std::size_t fed = 0;
  const std::uint8_t* next_in = input;
  std::size_t avail_in = 0;
  for (;;) {
    // Input goes to the decoder in chunks of at most 4096 bytes, and the next chunk is loaded only
    // once the decoder has used up the last one.
    if (avail_in == 0 && fed < stored.size()) {
      next_in = input + fed;
      avail_in = std::min(WORK_BUFFER, stored.size() - fed);
      fed += avail_in;
    }
    std::uint8_t* next_out = out.data();
    std::size_t avail_out = out.size();
    const auto result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Whatever the decoder produced is appended before the result is checked.
    plain.append(reinterpret_cast<const char*>(out.data()), out.size() - avail_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success with input left over, or with bytes not yet fed, means stray bytes follow the
        // stream.
        if (avail_in != 0 || fed != stored.size()) return std::nullopt;
        return plain;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder still wants input after every byte was fed, so the stream is cut short.
        if (fed == stored.size()) return std::nullopt;  // the stream stops before its last block
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Only the output buffer was full; the next pass starts with an empty one.
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace pages
