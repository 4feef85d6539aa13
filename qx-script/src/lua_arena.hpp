#pragma once

// A script state's own memory. Each state allocates from its own slot of one address range reserved for
// all scripts, and places every block by the sequence of its own requests alone.
//
// Tables, functions and userdata also get a creation number, counted per state: the same script given the
// same events numbers its objects alike in every process, and a state rebuilt from a save (whose heap is
// laid out quite unlike the saved one's) goes on numbering from the saved count. Pointer keys hash, and
// objects print, by that number, so `pairs` over tables and functions agrees between peers, also with a peer
// that loaded the game.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qx::script::arena {

// Address space of one state: four times the scripts' memory limit leaves room for blocks of size classes
// that are kept for reuse.
inline constexpr std::size_t SLOT_BYTES = std::size_t{1} << 27;
inline constexpr std::size_t SLOTS = 64;

// Creation numbers run from 1 up to below 2^62, where the keys of other places begin (`key`): at a million
// objects a second a state would need 146,000 years to reach the end.
inline constexpr std::uint64_t MAX_NUMBER = (std::uint64_t{1} << 62) - 1;
// A saved count above this leaves a rebuilt state too little room to go on (a hostile or broken save):
// loading it is refused.
inline constexpr std::uint64_t MAX_SAVED_NUMBERED = std::uint64_t{1} << 61;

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

    // Gives `block`, just allocated for a new table, function or userdata, the state's next creation number.
    // Only while `numbering_left` is true.
    void number(const void* block);
    // Whether a new object can still get a number of its own; when not, the state makes no more objects
    // (their allocation fails) rather than give two objects one number.
    bool numbering_left() const { return numbered_ < MAX_NUMBER; }
    // Numbers given so far.
    std::uint64_t numbered() const { return numbered_; }
    // Goes on from a saved count; never back, so that no two objects alive share a number. The count must
    // not exceed `MAX_SAVED_NUMBERED`.
    void continue_from(std::uint64_t numbered);

  private:
    Arena() = default;

    static constexpr std::size_t CLASSES = 140;
    std::byte* base_ = nullptr;
    std::size_t slot_ = 0;
    std::size_t top_ = 0;
    std::size_t high_ = 0;
    std::array<void*, CLASSES> free_{};
    std::uint64_t* numbers_ = nullptr;  // the number of the object starting at each 16 bytes, or 0
    std::uint64_t numbered_ = 0;
};

// What a pointer key hashes and prints as: an object's creation number (below 2^62); for another place in
// an arena (a state's main thread) its offset in the slot with bit 62 set; otherwise (functions and
// constants of the program) the distance from a fixed function of the program, with the top bit set.
std::uint64_t key(const void* p);

}  // namespace qx::script::arena
