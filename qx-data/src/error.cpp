/*
 * Turns a data error into text in two forms, one worded as a message and one showing the case name
 * with its quoted content. Both visit the same variant, so a new alternative needs a branch in
 * each to compile.
 */
#include "qx/data/error.hpp"

#include "qx/codec/overload.hpp"

namespace qx::data {

std::string DataError::to_string() const {
    return std::visit(Overload{
                          [](const Xml& e) { return fmt::format("xml: {}", e.text); },
                          [](const Missing& e) { return fmt::format("missing element <{}>", e.element); },
                          [](const UnknownRace& e) { return fmt::format("unknown race id '{}'", e.id); },
                          [](const Asset& e) { return e.error.to_string(); },
                      },
                      kind);
}

std::string DataError::debug() const {
    // `{:?}` quotes and escapes the string, so a line break in it prints as \n.
    return std::visit(Overload{
                          [](const Xml& e) { return fmt::format("Xml({:?})", e.text); },
                          [](const Missing& e) { return fmt::format("Missing({:?})", e.element); },
                          [](const UnknownRace& e) { return fmt::format("UnknownRace({:?})", e.id); },
                          [](const Asset& e) { return fmt::format("Asset({})", e.error.debug()); },
                      },
                      kind);
}

}  // namespace qx::data
