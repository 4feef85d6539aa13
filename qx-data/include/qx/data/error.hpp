#pragma once

#include <expected>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "qx/assets/installation.hpp"

namespace qx::data {

// The error of loading the game data.
struct DataError {
    // The XML reader's message.
    struct Xml {
        std::string text;
        bool operator==(const Xml&) const = default;
    };
    // An element that had to be there.
    struct Missing {
        std::string element;
        bool operator==(const Missing&) const = default;
    };
    // A race element whose id is not one of the five race ids (empty when it had none).
    struct UnknownRace {
        std::string id;
        bool operator==(const UnknownRace&) const = default;
    };
    // A read through the installation failed; shown exactly as the installation's error.
    struct Asset {
        assets::AssetError error;
        bool operator==(const Asset&) const = default;
    };

    using Kind = std::variant<Xml, Missing, UnknownRace, Asset>;
    Kind kind;

    static DataError xml(std::string text) { return {Xml{std::move(text)}}; }
    static DataError missing(std::string element) { return {Missing{std::move(element)}}; }
    static DataError unknown_race(std::string id) { return {UnknownRace{std::move(id)}}; }
    static DataError asset(assets::AssetError error) { return {Asset{std::move(error)}}; }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&kind);
    }

    // The fixed display text.
    std::string to_string() const;
    // The debug form: the variant name with its payload.
    std::string debug() const;

    bool operator==(const DataError&) const = default;
};

template <class T>
using DataResult = std::expected<T, DataError>;

}  // namespace qx::data

template <>
struct fmt::formatter<qx::data::DataError> : fmt::formatter<std::string_view> {
    auto format(const qx::data::DataError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
