#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace qx::testkit {

using ByteVec = std::vector<std::uint8_t>;

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

  private:
    std::filesystem::path path_;
};

// Writes a file, creating its parent folders.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_file(const std::filesystem::path& path, std::string_view text);
ByteVec read_file(const std::filesystem::path& path);

// A program built into the folder of the running test program (a helper a test starts): found at run
// time, so no build folder's path is compiled into the test and its object is the same in every clone.
std::filesystem::path beside_this_program(std::string_view name);

ByteVec bytes_of(std::string_view text);

// Small deterministic generator for test data (splitmix64).
class TestRng {
  public:
    explicit TestRng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
    ByteVec bytes(std::size_t n);
    // Text-like data with many repeats, which gives copies of every length and distance class.
    ByteVec compressible(std::size_t n);

  private:
    std::uint64_t state_;
};

// Calls `check` with every proper prefix of `bytes` (lengths 0 .. size-1).
void for_each_truncation(std::span<const std::uint8_t> bytes,
                         const std::function<void(std::span<const std::uint8_t>)>& check);
// Calls `check` with copies of `bytes` in which one byte is changed; every byte position is visited,
// each with a few flip masks.
void for_each_byte_flip(std::span<const std::uint8_t> bytes,
                        const std::function<void(std::span<const std::uint8_t>)>& check);

}  // namespace qx::testkit
