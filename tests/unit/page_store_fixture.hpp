/*
 * FixtureStore turns a list of files into the tables a pages::PageStore reads.
 * page_hash::layout_tables gives slot orders and displacement pairs for two tables: one over all
 * paths and one over the HTML paths only. The constructor fills entries and per-page digests in
 * slot order, then points PageData at vectors the fixture owns. Every string goes through keep(),
 * so references into them stay put while the fixture lives. Copying is deleted, and a store() is
 * only usable while its fixture exists.
 */
#pragma once
// A small page store built at test time the way the generator builds the real one: the same
// hash layout, real Brotli streams (or given raw bytes, to show a damaged stream).
#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pages/page_hash.hpp"
#include "pages/page_store.hpp"

namespace test {

// Compresses with quality 5, window 22 and generic mode; size comes back as the number of bytes
// written, and the buffer is cut to it.
inline std::string brotli(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  // The bound is 0 when the input is too large to bound, so a guess with room to spare is used
  // instead.
  if (size == 0) size = plain.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed");
  out.resize(size);
  return out;
}

struct FixtureFile {
  std::string path;
  std::string plain;
  // When set, these bytes are stored as they are, while the uncompressed size is still taken from
  // plain.
  std::optional<std::string> stored;  // instead of the compressed plain text
};

class FixtureStore {
 public:
  FixtureStore(const std::vector<FixtureFile>& files, std::vector<pages::Digest> global_digests = {},
               std::map<std::string, std::vector<pages::Digest>> own_digests = {})
      : global_(std::move(global_digests)), own_(std::move(own_digests)) {
    std::vector<std::string_view> paths;
    std::vector<std::string_view> html;
    for (const auto& file : files) {
      paths.push_back(file.path);
      // HTML pages get a second table for their digests.
      if (file.path.ends_with(".html")) html.push_back(file.path);
    }
    // Both path lists follow the order of files, so a slot indexes files and html directly.
    auto layout = pages::page_hash::layout_tables({paths, html});
    if (!layout) throw std::runtime_error("no layout");

    for (std::size_t slot : layout->tables[0].slot_to_path) {
      const auto& file = files[slot];
      const std::string& stored = keep(file.stored ? *file.stored : brotli(file.plain));
      // Each entry keeps its path, its stored bytes and the size of the plain text.
      entries_.push_back({keep(file.path), stored, file.plain.size()});
    }
    for (std::size_t slot : layout->tables[1].slot_to_path) {
      const std::string path(html[slot]);
      // own_[path] inserts an empty list for a page given no digests of its own.
      digest_entries_.push_back({keep(path), own_[path]});
    }
    for (const auto& [d1, d2] : layout->tables[0].displacements) page_pairs_.push_back({d1, d2});
    for (const auto& [d1, d2] : layout->tables[1].displacements) digest_pairs_.push_back({d1, d2});
    // Both tables share the layout's key; global digests sit between them and the fourth member
    // stays empty.
    data_ = {{page_pairs_, entries_, layout->key}, global_, {digest_pairs_, digest_entries_, layout->key}, {}};
  }
  FixtureStore(const FixtureStore&) = delete;
  FixtureStore& operator=(const FixtureStore&) = delete;

  pages::PageStore store() const { return pages::PageStore(data_); }

 private:
  // Returns the stored element itself; emplace_back on a deque never moves earlier elements.
  const std::string& keep(std::string text) { return texts_.emplace_back(std::move(text)); }

  std::deque<std::string> texts_;  // a deque keeps earlier strings in place
  std::vector<pages::Digest> global_;
  std::map<std::string, std::vector<pages::Digest>> own_;
  // Filled in slot order of the first table, which the store reads with page_pairs_.
  std::vector<pages::PageEntry> entries_;
  std::vector<pages::PageDigests> digest_entries_;
  std::vector<pages::Displacement> page_pairs_;
  std::vector<pages::Displacement> digest_pairs_;
  pages::PageData data_;
};

}  // namespace test
