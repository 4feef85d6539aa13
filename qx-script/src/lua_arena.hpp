#pragma once

// A script state's own memory. Each state allocates from its own slot of one address range reserved for
// all scripts, and places every block by the sequence of its own requests alone: the same script given the
// same events puts every object at the same offset in its slot in every process, whatever the addresses.
// Pointer keys hash by that offset, so `pairs` over tables and functions agrees between peers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qx::script::arena {

// Address space of one state: four times the scripts' memory limit leaves room for blocks of size classes
// that are kept for reuse.
inline constexpr std::size_t SLOT_BYTES = std::size_t{1} << 27;
inline constexpr std::size_t SLOTS = 64;

class Arena {
  public:
    // A free slot, or null when every slot is taken or the range cannot be reserved.
    static std::unique_ptr<Arena> make();
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Null when the slot is full. `size` is never 0.
    void* allocate(std::size_t size);
    // `size` is the size the block was last given.
    void release(void* block, std::size_t size);
    // Null when the slot is full; then `block` is unchanged.
    void* resize(void* block, std::size_t old_size, std::size_t size);

    // Bytes of the slot in use or kept for reuse.
    std::size_t footprint() const { return top_; }

  private:
    Arena() = default;

    static constexpr std::size_t CLASSES = 140;
    std::byte* base_ = nullptr;
    std::size_t slot_ = 0;
    std::size_t top_ = 0;
    std::size_t high_ = 0;
    std::array<void*, CLASSES> free_{};
};

// What a pointer key hashes and prints as: the offset of an arena block in its slot; otherwise (functions
// and constants of the program) the distance from a fixed function of the program, with the top bit set.
std::uint64_t key(const void* p);

}  // namespace qx::script::arena
