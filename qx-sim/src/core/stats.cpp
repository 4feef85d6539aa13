// Statistics: sampling the players' figures and filing the samples into the history's rings.

#include "qx/sim/core/stats.hpp"

#include <utility>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Ground values above this are land.
constexpr std::uint8_t LAND_ABOVE = 8;

// The goods list grows only as far as the highest good seen, so its length differs between players
// and samples. Good 7 on an empty list gives eight entries, the first seven 0.
void add_good(Values& values, std::uint8_t good, std::uint32_t amount) {
    if (good >= values.goods.size()) values.goods.resize(std::size_t{good} + 1, 0);
    values.goods[good] += amount;
}

}  // namespace

Ring Ring::make(std::uint32_t period) {
    Ring ring;
    ring.period = period;
    return ring;
}

// Between two appends each new sample overwrites the newest entry, so an entry ends up holding the
// last of its period's samples. With a period of 4, the first call appends, the next three
// overwrite, and the fifth appends again.
void Ring::record(Sample sample) {
    // Counted in 64 bits so that a full 32-bit count does not wrap to 0 before it is compared with
    // the period.
    const std::uint64_t recorded = std::uint64_t{count} + 1;
    count = static_cast<std::uint32_t>(recorded);
    if (!samples.empty() && recorded < period) {
        samples.back() = std::move(sample);
        return;
    }
    count = 0;
    // A ring read back from a save may hold more than the limit; it is cut back here rather than kept
    // growing.
    if (samples.size() >= RING_SAMPLES)
        samples.erase(samples.begin(),
                      samples.begin() + static_cast<std::ptrdiff_t>(samples.size() - RING_SAMPLES + 1));
    samples.push_back(std::move(sample));
}

History History::make() {
    History history;
    for (std::size_t i = 0; i < history.rings.size(); ++i)
        history.rings[i] = Ring::make(RING_PERIODS[i]);
    return history;
}

Sample World::sample() const {
    const Rules& tables = *rules;
    Sample out;
    out.players.resize(players.size());
    const auto owner_of = [&](std::uint8_t slot) -> Values* {
        return slot < out.players.size() ? &out.players[slot] : nullptr;
    };

    // Territory share of the land cells.
    std::vector<std::uint64_t> owned(players.size(), 0);
    std::uint64_t land = 0;
    const std::size_t cells = grid.ground.size();
    for (std::size_t i = 0; i < cells; ++i) {
        if (grid.ground[i] <= LAND_ABOVE) continue;
        ++land;
        // Cells of nobody, or of a slot without a player, still count as land, so the shares need
        // not add up to 100.
        if (i < territory.size() && territory[i] < owned.size()) ++owned[territory[i]];
    }
    for (std::size_t p = 0; p < players.size(); ++p) {
        Values& v = out.players[p];
        // Rounded down: 1 cell of 3 gives 33. A map without land gives 0 instead of a division by
        // zero.
        v.fixed[0] = land == 0 ? 0 : static_cast<std::uint32_t>(100 * owned[p] / land);
        v.fixed[4] = players[p].kills;
        v.fixed[5] = players[p].losses;
        v.fixed[6] = players[p].destroyed;
    }

    for (const Building& b : buildings) {
        Values* v = owner_of(b.player);
        if (!v) continue;
        for (const Pile& pile : b.piles)
            add_good(*v, pile.good, pile.amount);
        // An unfinished building counts only through the goods in its piles; its material cost is
        // added once it is done.
        if (b.done) {
            for (const std::uint8_t amount : tables.materials(b.race, b.kind))
                v->fixed[1] += amount;
        }
    }
    for (const Stack& s : stacks) {
        if (Values* v = owner_of(s.owner)) add_good(*v, s.good, s.amount);
    }
    for (const Vesker& vesker : veskers) {
        Values* v = owner_of(vesker.player);
        if (!v) continue;
        if (vesker.carrying) add_good(*v, *vesker.carrying, 1);
        ++v->fixed[tables.soldier[vesker.kind] ? 3 : 2];
    }

    out.tick = tick;
    return out;
}

}  // namespace qx::sim
