#pragma once

namespace qx {

// Builds one visitor for std::visit out of several lambdas.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Spelled out: not every compiler deduces an aggregate's template arguments from its initialisers.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace qx
