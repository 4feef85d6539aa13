#include "lua_arena.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QX_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QX_POISON(p, n) ((void)(p), (void)(n))
#define QX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qx::script::arena {

namespace {

constexpr std::size_t REGION_BYTES = SLOTS * SLOT_BYTES;
constexpr std::size_t SMALL = 1024;
// Blocks start at multiples of 16 bytes; each such place has room for the number of an object there.
constexpr std::size_t GRANULE = 16;
constexpr std::size_t SLOT_NUMBERS = SLOT_BYTES / GRANULE;
constexpr std::size_t SLOT_NUMBER_BYTES = SLOT_NUMBERS * sizeof(std::uint64_t);
constexpr std::uint64_t PLACE = std::uint64_t{1} << 62;

struct SizeClass {
    std::size_t index;
    std::size_t bytes;
};

// Sizes up to 1 KiB in steps of 16 bytes, then four classes per doubling.
SizeClass size_class(std::size_t size) {
    if (size <= SMALL) {
        const std::size_t i = (size + 15) / 16 - 1;
        return {i, (i + 1) * 16};
    }
    const auto k = static_cast<std::size_t>(std::bit_width(size - 1) - 1);  // 2^k < size <= 2^(k+1)
    const std::size_t quarter = std::size_t{1} << (k - 2);
    const std::size_t q = (size - (std::size_t{1} << k) + quarter - 1) / quarter;  // 1..4
    return {64 + 4 * (k - 10) + (q - 1), (std::size_t{1} << k) + q * quarter};
}

std::atomic<std::byte*> region{nullptr};
// The objects' numbers, SLOT_NUMBERS per slot: pages are touched only where objects lie.
std::atomic<std::uint64_t*> numbers{nullptr};
std::mutex slots_mutex;
std::array<bool, SLOTS> taken{};

void* reserve(std::size_t bytes) {
    void* r = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return r == MAP_FAILED ? nullptr : r;
}

std::byte* reserve_region() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* n = reserve(SLOTS * SLOT_NUMBER_BYTES);
        if (n == nullptr) return;
        void* r = reserve(REGION_BYTES);
        if (r == nullptr) {
            munmap(n, SLOTS * SLOT_NUMBER_BYTES);
            return;
        }
        numbers.store(static_cast<std::uint64_t*>(n), std::memory_order_release);
        region.store(static_cast<std::byte*>(r), std::memory_order_release);
    });
    return region.load(std::memory_order_acquire);
}

// Fresh pages without access: what the next state in the slot reads starts from zero.
void renew(void* at, std::size_t bytes) {
    mmap(at, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

// The fixed point of the program from which its own functions and constants are measured.
void anchor() {}

}  // namespace

std::unique_ptr<Arena> Arena::make() {
    std::byte* r = reserve_region();
    if (r == nullptr) return nullptr;
    const std::lock_guard lock(slots_mutex);
    for (std::size_t s = 0; s < SLOTS; ++s) {
        if (taken[s]) continue;
        std::byte* base = r + s * SLOT_BYTES;
        std::uint64_t* slot_numbers = numbers.load(std::memory_order_acquire) + s * SLOT_NUMBERS;
        if (mprotect(slot_numbers, SLOT_NUMBER_BYTES, PROT_READ | PROT_WRITE) != 0) return nullptr;
        if (mprotect(base, SLOT_BYTES, PROT_READ | PROT_WRITE) != 0) {
            renew(slot_numbers, SLOT_NUMBER_BYTES);
            return nullptr;
        }
        taken[s] = true;
        std::unique_ptr<Arena> a(new Arena());
        a->base_ = base;
        a->slot_ = s;
        a->numbers_ = slot_numbers;
        return a;
    }
    return nullptr;
}

Arena::~Arena() {
    QX_UNPOISON(base_, high_);
    renew(base_, SLOT_BYTES);
    renew(numbers_, SLOT_NUMBER_BYTES);
    const std::lock_guard lock(slots_mutex);
    taken[slot_] = false;
}

void* Arena::allocate(std::size_t size) {
    if (size > SLOT_BYTES) return nullptr;
    const SizeClass c = size_class(size);
    void* block = free_[c.index];
    if (block != nullptr) {
        QX_UNPOISON(block, sizeof(void*));
        std::memcpy(&free_[c.index], block, sizeof(void*));
    } else {
        if (c.bytes > SLOT_BYTES - top_) return nullptr;
        block = base_ + top_;
        top_ += c.bytes;
        high_ = std::max(high_, top_);
    }
    QX_POISON(block, c.bytes);
    QX_UNPOISON(block, size);
    return block;
}

void Arena::release(void* block, std::size_t size) {
    const SizeClass c = size_class(size);
    // The place may next hold a block that is no object.
    numbers_[static_cast<std::size_t>(static_cast<std::byte*>(block) - base_) / GRANULE] = 0;
    QX_POISON(block, c.bytes);
    if (static_cast<std::byte*>(block) + c.bytes == base_ + top_) {
        top_ -= c.bytes;
        return;
    }
    QX_UNPOISON(block, sizeof(void*));
    std::memcpy(block, &free_[c.index], sizeof(void*));
    QX_POISON(block, sizeof(void*));
    free_[c.index] = block;
}

void* Arena::resize(void* block, std::size_t old_size, std::size_t size) {
    const SizeClass from = size_class(old_size);
    const SizeClass to = size_class(size);
    if (to.index == from.index) {
        QX_POISON(block, from.bytes);
        QX_UNPOISON(block, size);
        return block;
    }
    // The last block grows where it stands.
    if (size > old_size && static_cast<std::byte*>(block) + from.bytes == base_ + top_ &&
        to.bytes - from.bytes <= SLOT_BYTES - top_) {
        top_ += to.bytes - from.bytes;
        high_ = std::max(high_, top_);
        QX_UNPOISON(block, size);
        return block;
    }
    void* moved = allocate(size);
    if (moved == nullptr) {
        // A shrink that finds no room keeps its block: a block holds any smaller size of a smaller class.
        if (size < old_size) {
            QX_POISON(block, from.bytes);
            QX_UNPOISON(block, size);
            return block;
        }
        return nullptr;
    }
    std::memcpy(moved, block, std::min(size, old_size));
    release(block, old_size);
    return moved;
}

void Arena::number(const void* block) {
    // The allocator asks `numbering_left` first: numbers never run out or come round again.
    ++numbered_;
    numbers_[static_cast<std::size_t>(static_cast<const std::byte*>(block) - base_) / GRANULE] = numbered_;
}

void Arena::continue_from(std::uint64_t numbered) {
    numbered_ = std::max(numbered_, std::min(numbered, MAX_SAVED_NUMBERED));
}

std::uint64_t key(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(region.load(std::memory_order_relaxed));
    if (base != 0 && at - base < REGION_BYTES) {
        const std::uintptr_t offset = at - base;
        if (offset % GRANULE == 0) {
            if (const std::uint64_t n = numbers.load(std::memory_order_relaxed)[offset / GRANULE]; n != 0)
                return n;
        }
        return (offset & (SLOT_BYTES - 1)) | PLACE;
    }
    return (at - reinterpret_cast<std::uintptr_t>(&anchor)) | (std::uint64_t{1} << 63);
}

}  // namespace qx::script::arena
