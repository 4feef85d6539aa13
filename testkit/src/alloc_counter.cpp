/*
 * Replaces the global operators new and delete so that a test can learn the highest number of
 * bytes held at once during a stretch of code. They run through take and give, which keep two
 * process-wide totals while an AllocationPeak object has counting switched on. Its constructor
 * resets those totals and its destructor ends the counting, so two such objects must not overlap
 * in time.
 */
#include "qx/testkit/alloc_counter.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Every block carries its size in front (keeping malloc's alignment); a high bit marks the blocks made
// while counting, so blocks from before are never subtracted.
constexpr std::size_t HEAD = 16;
constexpr std::size_t COUNTED = std::size_t{1} << 63;

std::atomic<bool> counting{false};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> high{0};

void* take(std::size_t n) noexcept {
    // Without this check n + HEAD would wrap round to a small number, and malloc would hand back a
    // block far too short.
    if (n > SIZE_MAX - HEAD) return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(n + HEAD));
    if (!p) return nullptr;
    std::size_t tag = n;
    if (counting.load(std::memory_order_relaxed)) {
        tag |= COUNTED;
        const auto now = live.fetch_add(static_cast<std::int64_t>(n)) + static_cast<std::int64_t>(n);
        auto seen = high.load();
        // A failed exchange reloads seen, so the loop ends once high holds this total or a greater
        // one. Blocks of 100 and 50 bytes, the first freed before a third of 30, leave live at 80
        // and high at 150.
        while (now > seen && !high.compare_exchange_weak(seen, now)) {
        }
    }
    *reinterpret_cast<std::size_t*>(p) = tag;
    return p + HEAD;
}

void give(void* q) noexcept {
    if (!q) return;
    auto* p = static_cast<unsigned char*>(q) - HEAD;
    const std::size_t tag = *reinterpret_cast<std::size_t*>(p);
    if ((tag & COUNTED) && counting.load(std::memory_order_relaxed))
        live.fetch_sub(static_cast<std::int64_t>(tag & ~COUNTED));
    std::free(p);
}

void* take_or_throw(std::size_t n) {
    if (void* p = take(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
    return take_or_throw(n);
}
void* operator new[](std::size_t n) {
    return take_or_throw(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return take(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return take(n == 0 ? 1 : n);
}
void operator delete(void* p) noexcept {
    give(p);
}
void operator delete[](void* p) noexcept {
    give(p);
}
void operator delete(void* p, std::size_t) noexcept {
    give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    give(p);
}

namespace qx::testkit {

AllocationPeak::AllocationPeak() {
    live = 0;
    high = 0;
    counting = true;
}

AllocationPeak::~AllocationPeak() {
    counting = false;
}

std::size_t AllocationPeak::peak() const {
    return static_cast<std::size_t>(high.load());
}

}  // namespace qx::testkit
