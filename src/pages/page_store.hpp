#pragma once
// The program's own front end, compiled in: every file of ui/ as a Brotli stream in a
// perfect-hash table keyed by its path ("/index.html"), the policy digests that go with the
// HTML pages, and the page-layer scripts of the command bridge. The tables are generated at
// build time (tools/page_store_gen.cpp); this is a read-only view over them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pages {

enum class DigestKind { Script, Style };

// Text is a ready hash source: "'sha256-" + 44 base64 characters + "'".
struct Digest {
  DigestKind kind;
  std::string_view text;
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct PageEntry {
  std::string_view path;
  std::string_view stored;  // a complete Brotli stream
  std::size_t plain_size;   // what the stream decompresses to, recorded by the generator
};

struct PageDigests {
  std::string_view path;
  std::span<const Digest> digests;
};

// Entries sit in the slots that the hash assigns (src/pages/page_hash.hpp).
template <class Entry>
struct PerfectHashTable {
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;
  std::uint64_t key = 0;
};

struct PageData {
  PerfectHashTable<PageEntry> pages;
  std::span<const Digest> global_digests;
  PerfectHashTable<PageDigests> page_digests;  // one entry per HTML page, same key as `pages`
  std::span<const std::string_view> page_layer_scripts;  // texts as in their files, by file name
};

// Generated at build time.
extern const PageData EMBEDDED_PAGES;
extern const std::string_view UI_SOURCE_DIR;          // where the pages were taken from
extern const std::string_view PAGE_LAYER_SOURCE_DIR;  // where the page-layer scripts were taken from

class PageStore {
 public:
  PageStore();  // the pages built into the program
  explicit PageStore(const PageData& data) : data_(&data) {}

  // The decompressed file stored under exactly this path (bytes compared, no normalising);
  // nothing for an unknown path or a stream that does not decompress.
  std::optional<std::string> get_page(std::string_view path) const;
  // Every entry, in slot order, with its bytes as stored.
  std::span<const PageEntry> list_pages() const { return data_->pages.entries; }
  // The global digests, then the page's own.
  std::vector<Digest> page_digests(std::string_view html_path) const;
  std::span<const std::string_view> page_layer_scripts() const { return data_->page_layer_scripts; }

 private:
  const PageData* data_;
};

// Decompresses a whole Brotli stream; nothing when it is damaged, cut short or followed by
// stray bytes.
std::optional<std::string> decompress(std::string_view stored);

}  // namespace pages
