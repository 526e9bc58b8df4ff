/*
 * Checks a compiled-in page store against the UI and page-layer source folders on disk. It also
 * checks lookup, digest and decompression rules on small stores that the test fixture builds from
 * in-memory tables. The disk-backed tests build a default PageStore and compare it, file by file,
 * with what source_files finds, so that helper's filter and sort order must match the store's. The
 * fixture stores reach cases the real folders lack: hundreds of paths, per-page digests and
 * damaged compressed streams. The last two tests call the page_hash helpers directly, checking the
 * keyed hash against reference vectors and the table layout on repeated and empty input.
 */
#include "pages/page_store.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "pages/page_hash.hpp"
#include "page_store_fixture.hpp"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so no newline translation changes the byte count compared
// with plain_size. A missing file gives an empty string, not an error.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files the generator takes from a folder: regular, not hidden, no editor backups.
std::vector<fs::path> source_files(std::string_view folder, std::string_view extension = "") {
  std::vector<fs::path> files;
  // A missing folder yields no files, so the first test then expects an empty store.
  if (!fs::is_directory(folder)) return files;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    if (!item.is_regular_file() || name.starts_with('.') || name.ends_with('~')) continue;
    // extension() includes the dot, so callers pass ".js". An empty extension keeps every file.
    if (!extension.empty() && item.path().extension() != extension) continue;
    files.push_back(item.path());
  }
  // directory_iterator gives no defined order. Sorting makes the list match the name order that
  // the digest and script tests compare with.
  std::sort(files.begin(), files.end());
  return files;
}

// Builds a hash token in the quoted form used by Content-Security-Policy sources: the 32-byte
// SHA-256 in standard padded Base64, wrapped as 'sha256-…'.
std::string sha256_source(const std::string& text) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // ENCODED_LEN counts room for the terminating NUL. For 32 bytes that is 44 characters plus 1, so
  // the string built below stops at the 44 encoded characters.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The fixed seed 7 makes the bytes the same on every run, so a failure repeats. Random bytes
// barely compress, so the compressed input is about as long as the output.
std::string random_bytes(std::size_t size) {
  std::mt19937 gen(7);
  std::string out(size, '\0');
  // Each 32-bit draw is cut down to its low byte.
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

}  // namespace

// Each UI file must appear under "/" plus its file name, with its exact bytes after decompression,
// its uncompressed size recorded, and a stored stream whose header asks for the large window.
TEST(PageStore, HoldsEveryUiFileWithItsExactContent) {
  const pages::PageStore store;
  const auto files = source_files(pages::UI_SOURCE_DIR);
  // File names in one folder are unique. Equal counts plus a hit for every file therefore means
  // the store holds no extra pages.
  ASSERT_EQ(store.list_pages().size(), files.size());
  for (const auto& file : files) {
    const std::string path = "/" + file.filename().string();
    SCOPED_TRACE(path);
    const std::string on_disk = read_file(file);
    const auto page = store.get_page(path);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, on_disk);
    // Searches list_pages by the path member through a projection.
    const auto entry = std::ranges::find(store.list_pages(), path, &pages::PageEntry::path);
    ASSERT_NE(entry, store.list_pages().end());
    EXPECT_EQ(entry->plain_size, on_disk.size());
    // Brotli's window code for 2^22 in the low nibble of the first byte.
    ASSERT_FALSE(entry->stored.empty());
    EXPECT_EQ(static_cast<unsigned char>(entry->stored[0]) & 0x0F, 0x0B);
  }
}

// Lookup is an exact byte match. It adds no leading slash, folds no case, and trims no trailing
// slash or space. Doubled slashes are not collapsed, and neither the empty path nor "/" maps to
// index.html.
TEST(PageStore, MatchesExactBytesOnly) {
  const pages::PageStore store;
  ASSERT_TRUE(store.get_page("/index.html"));
  for (const char* path : {"index.html", "/INDEX.HTML", "/Index.html", "/index.html/", "//index.html", "/index.htm",
                           "/index.html ", "", "/"}) {
    EXPECT_FALSE(store.get_page(path)) << path;
  }
  // The explicit length keeps the trailing NUL in the 12-byte view, so a path carrying an extra
  // NUL byte must not match.
  EXPECT_FALSE(store.get_page(std::string_view("/index.html\0", 12)));
}

// Every path gets the same global script digest list, including unknown and empty paths. That list
// equals the SHA-256 tokens of the page-layer .js files, in name order.
TEST(PageStore, GivesTheSameScriptDigestsForEveryPath) {
  const pages::PageStore store;
  std::vector<std::string> expected;
  for (const auto& file : source_files(pages::PAGE_LAYER_SOURCE_DIR, ".js"))
    expected.push_back(sha256_source(read_file(file)));

  for (const char* path : {"/index.html", "/printer.html", "/ticket.html", "/app.css", "/nowhere", ""}) {
    SCOPED_TRACE(path);
    std::vector<std::string> texts;
    for (const auto& digest : store.page_digests(path)) {
      EXPECT_EQ(digest.kind, pages::DigestKind::Script);
      // 53 = 8 for the opening quote and "sha256-", plus 44 Base64 characters, plus 1 for the
      // closing quote.
      EXPECT_EQ(digest.text.size(), 53u);
      texts.emplace_back(digest.text);
    }
    EXPECT_EQ(texts, expected);
  }
}

// page_layer_scripts holds the raw text of each .js file, in the sorted order that source_files
// gives.
TEST(PageStore, CarriesThePageLayerScriptsInNameOrder) {
  const pages::PageStore store;
  std::vector<std::string> expected;
  for (const auto& file : source_files(pages::PAGE_LAYER_SOURCE_DIR, ".js")) expected.push_back(read_file(file));
  const std::vector<std::string> scripts(store.page_layer_scripts().begin(), store.page_layer_scripts().end());
  EXPECT_EQ(scripts, expected);
}

// A page's own digests follow the global list only for the path they are keyed on. Other pages,
// HTML or CSS, get the global list alone.
TEST(PageStore, AddsAPagesOwnDigestsAfterTheGlobalOnes) {
  const pages::Digest global{pages::DigestKind::Script, "'sha256-global'"};
  const pages::Digest own{pages::DigestKind::Style, "'sha256-own'"};
  const test::FixtureStore fixture({{"/a.html", "a", {}}, {"/b.html", "b", {}}, {"/c.css", "c", {}}}, {global},
                                   {{"/b.html", {own}}});
  const auto store = fixture.store();
  auto texts = [&](std::string_view path) {
    std::vector<std::string_view> out;
    for (const auto& d : store.page_digests(path)) out.push_back(d.text);
    return out;
  };
  EXPECT_EQ(texts("/a.html"), (std::vector<std::string_view>{"'sha256-global'"}));
  EXPECT_EQ(texts("/b.html"), (std::vector<std::string_view>{"'sha256-global'", "'sha256-own'"}));
  EXPECT_EQ(texts("/c.css"), (std::vector<std::string_view>{"'sha256-global'"}));
}

// 300 present paths, plus 100 absent ones with the same prefix and suffix. Every present key must
// return its own text, and an absent key must return nothing rather than another page's text.
TEST(PageStore, FindsEveryPathOfALargeTableAndNothingElse) {
  std::vector<test::FixtureFile> files;
  for (int i = 0; i < 300; ++i) files.push_back({"/page" + std::to_string(i) + ".html", std::to_string(i), {}});
  const test::FixtureStore fixture(files);
  const auto store = fixture.store();
  for (int i = 0; i < 300; ++i) EXPECT_EQ(store.get_page("/page" + std::to_string(i) + ".html"), std::to_string(i));
  for (int i = 300; i < 400; ++i) EXPECT_FALSE(store.get_page("/page" + std::to_string(i) + ".html"));
}

TEST(PageStore, TreatsADamagedStreamAsNotFound) {
  // 20000 incompressible bytes give a stream long enough that its first half stops partway through
  // the data.
  const std::string plain = random_bytes(20000);
  const std::string good = test::brotli(plain);
  // The third member is the stored stream. A truncated stream, bytes after a complete stream, a
  // non-Brotli stream or an empty stream must all give no page rather than partial output.
  const test::FixtureStore fixture({
      {"/good.bin", plain, good},
      {"/cut.bin", plain, good.substr(0, good.size() / 2)},
      {"/trailing.bin", plain, good + "x"},
      {"/garbage.bin", plain, std::string("\xff\xff\xff\xff not brotli", 15)},
      {"/nothing.bin", plain, std::string()},
  });
  const auto store = fixture.store();
  EXPECT_EQ(store.get_page("/good.bin"), plain);
  for (const char* path : {"/cut.bin", "/trailing.bin", "/garbage.bin", "/nothing.bin"})
    EXPECT_FALSE(store.get_page(path)) << path;
}

TEST(PageStore, DecompressesStreamsOfEverySize) {
  // Around and across the 4,096-byte working buffers, on both the input and the output side.
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 70000u}) {
    // Size 0 checks that an empty input round-trips to an empty string rather than failing.
    const std::string plain = random_bytes(size);
    EXPECT_EQ(pages::decompress(test::brotli(plain)), plain) << size;
  }
  // 100000 repeated bytes compress to a short input that expands into many output buffers, the
  // opposite ratio to the random cases.
  const std::string text(100000, 'a');
  EXPECT_EQ(pages::decompress(test::brotli(text)), text);
}

TEST(PageHash, SipHashMatchesTheReferenceVectors) {
  // SipHash-2-4, key 00..0f, from the SipHash paper; 1-3 differs only in its round counts.
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  // Bytes 0 through 14. The empty string, the first 8 bytes and all 15 bytes cover message lengths
  // 0, 8 and 15.
  for (char c = 0; c < 15; ++c) message += c;
  EXPECT_EQ((pages::page_hash::siphash<2, 4>(k0, k1, "")), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ((pages::page_hash::siphash<2, 4>(k0, k1, message)), 0xa129ca6149be45e5ULL);
  EXPECT_EQ((pages::page_hash::siphash<2, 4>(k0, k1, message.substr(0, 8))), 0x93f5f5799a932462ULL);
}

// Layout must fail when a path repeats. Empty input must lay out successfully, with an empty
// displacement array in the first table.
TEST(PageHash, RefusesARepeatedPath) {
  EXPECT_FALSE(pages::page_hash::layout_tables({{"/a", "/b", "/a"}}));
  const auto empty = pages::page_hash::layout_tables({{}, {}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->tables[0].displacements.empty());
}
