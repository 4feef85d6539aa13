#pragma once

namespace qx {

// Builds one visitor for std::visit out of several lambdas.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

}  // namespace qx
