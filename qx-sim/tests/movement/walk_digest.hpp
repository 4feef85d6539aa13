/*
 * Folds the world into one 64-bit number by feeding its values in a fixed order to an FNV-1a hash.
 * Each value changes the state the next is mixed into, so digests compare only when made by the
 * same sequence of adds.
 */
#pragma once

// A digest of every part of the world that walking reads or writes, field by field, so that a change that
// is meant to make walking faster can be shown to leave the walked world bit-identical.

#include <cstdint>
#include <optional>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim::test {

class Fnv {
  public:
    void add(std::uint64_t v) {
        // Eight bytes go in for every value, low byte first by shifting, so neither the field's
        // width nor the machine's byte order affects the result.
        for (int i = 0; i < 8; ++i) {
            hash_ ^= (v >> (8 * i)) & 0xFF;
            hash_ *= 0x100000001B3ULL;
        }
    }
    void add(grid::Pos p) {
        add(p.x);
        add(p.y);
    }
    template <class T>
    void add(const std::optional<T>& v) {
        // The flag keeps an empty optional (0) apart from one holding zero (1, 0).
        add(v.has_value());
        if (v) add(static_cast<std::uint64_t>(*v));
    }
    template <class T>
    void add_all(const std::vector<T>& v) {
        // Without the size, {1} then {2} would feed the same values as {1, 2} then {}; with it
        // they give 1, 1, 1, 2 and 2, 1, 2, 0.
        add(v.size());
        for (const T& e : v)
            add(static_cast<std::uint64_t>(e));
    }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

inline std::uint64_t walk_digest(const World& w) {
    Fnv h;
    h.add(w.tick);
    // An extra random draw shows here even if no vesker has moved differently yet.
    h.add(w.rng.state);
    h.add(w.next_id);
    for (const Vesker& v : w.veskers) {
        h.add(v.id);
        h.add(v.kind);
        h.add(v.player);
        h.add(v.pos);
        h.add(static_cast<std::uint64_t>(v.dir));
        h.add(v.path.size());
        for (const grid::Pos p : v.path)
            h.add(p);
        h.add(v.progress);
        h.add(v.step_len);
        h.add(v.steps);
        h.add(v.wait);
        h.add(v.stuck);
        h.add(v.idle);
        h.add(v.idle_limit);
        h.add(v.evading);
        h.add(v.task.index());
        h.add(v.anim);
        h.add(v.anim_ticks);
        h.add(v.anim_hold);
        h.add(v.visible);
    }
    for (const Stack& s : w.stacks) {
        h.add(s.id);
        h.add(s.good);
        h.add(s.amount);
        h.add(s.pos);
        h.add(s.reserved);
        h.add(s.owner);
    }
    h.add_all(w.grid.ground);
    h.add_all(w.grid.object);
    h.add_all(w.wear);
    h.add(w.wear_cursor.first);
    h.add(w.wear_cursor.second);
    h.add_all(w.blocked);
    h.add_all(w.regions);
    h.add(w.region_count);
    h.add(w.regions_dirty);
    h.add_all(w.territory);
    h.add_all(w.explored);
    h.add_all(w.seen);
    h.add_all(w.crowd.count);
    h.add_all(w.crowd.first);
    // Hashed in list order, so the same cells entered in another order change the digest.
    h.add_all(w.crowd.used);
    h.add(w.object_version);
    h.add(w.ground_version);
    h.add(w.fog_version);
    return h.value();
}

}  // namespace qx::sim::test
