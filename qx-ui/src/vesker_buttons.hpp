/*
 * Turns the id of a screen element into the `VESKER_` key it stands for, from one compile-time
 * table read by a linear lookup. Several ids can lead to the same key, for example 1810, 1798,
 * 1780 and 285 all give `VESKER_FARMERANIMALS`, so the mapping cannot be reversed into one id per
 * key.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace qx::ui::detail {

// The vesker buttons and icons of the information and vesker screens: element id → `VESKER_` key; the
// first row with the id wins.
inline constexpr std::array<std::pair<std::uint16_t, std::string_view>, 67> VESKER_BUTTONS{{
    {1764, "VESKER_DIGGER"},         {1756, "VESKER_BUILDER"},
    {1748, "VESKER_BAKER"},          {1768, "VESKER_FISHER"},
    {1770, "VESKER_FORESTER"},       {1784, "VESKER_HEALER"},
    {1786, "VESKER_HUNTER"},         {1792, "VESKER_MILLER"},
    {1794, "VESKER_MINEWORKER"},     {1808, "VESKER_SAWMILLWORKER"},
    {1812, "VESKER_SHIPYARDWORKER"}, {1814, "VESKER_SMELTER"},
    {1816, "VESKER_SMITH"},          {1820, "VESKER_STONECUTTER"},
    {1832, "VESKER_WATERWORKER"},    {1836, "VESKER_WOODCUTTER"},
    {1778, "VESKER_GEOLOGIST"},      {1800, "VESKER_PIONEER"},
    {1806, "VESKER_SABOTEUR"},       {1776, "VESKER_GARDENER"},
    {1804, "VESKER_PRIEST"},         {1828, "VESKER_THIEF"},
    {1758, "VESKER_BUTCHER"},        {1744, "VESKER_AMMOMAKER"},
    {1810, "VESKER_FARMERANIMALS"},  {1798, "VESKER_FARMERANIMALS"},
    {1780, "VESKER_FARMERANIMALS"},  {285, "VESKER_FARMERANIMALS"},
    {1782, "VESKER_FARMERGRAIN"},    {1824, "VESKER_TEMPLE_SERVANT"},
    {1830, "VESKER_VEHICLEMAKER"},   {1834, "VESKER_VINTNER"},
    {1750, "VESKER_BEEKEEPER"},      {1788, "VESKER_MEADMAKER"},
    {1762, "VESKER_CHARCOALMAKER"},  {1742, "VESKER_AGAVEFARMER"},
    {1826, "VESKER_TEQUILAMAKER"},   {1802, "VESKER_AMMOMAKER"},
    {287, "VESKER_SUNFLOWERFARMER"}, {289, "VESKER_SUNFLOWEROILMAKER"},
    {1822, "VESKER_SWORDSMAN"},      {1754, "VESKER_BOWMAN"},
    {1790, "VESKER_MEDIC"},          {1746, "VESKER_AXEWARRIOR"},
    {1752, "VESKER_BLOWGUNWARRIOR"}, {283, "VESKER_BACKPACKCATAPULTIST"},
    {1818, "VESKER_SQUADLEADER"},    {1587, "VESKER_SWORDSMAN"},
    {1565, "VESKER_BOWMAN"},         {1571, "VESKER_MEDIC"},
    {1561, "VESKER_AXEWARRIOR"},     {1563, "VESKER_BLOWGUNWARRIOR"},
    {1585, "VESKER_SQUADLEADER"},    {1567, "VESKER_GARDENER"},
    {1569, "VESKER_GEOLOGIST"},      {1579, "VESKER_SABOTEUR"},
    {1575, "VESKER_PIONEER"},        {1589, "VESKER_THIEF"},
    {1577, "VESKER_PRIEST"},         {2135, "VESKER_GARDENER"},
    {2137, "VESKER_GEOLOGIST"},      {2143, "VESKER_SABOTEUR"},
    {2141, "VESKER_PIONEER"},        {2145, "VESKER_THIEF"},
    {1734, "VESKER_BUILDER"},        {1738, "VESKER_DIGGER"},
    {1736, "VESKER_CARRIER"},
}};

// Yields the key of the matching row, or nullopt for an id without a row, which callers use to
// tell vesker elements from all others. The view refers to a string literal and so stays valid for
// the whole program; 1736 gives `VESKER_CARRIER`, 1737 gives nullopt.
inline std::optional<std::string_view> vesker_button(std::uint16_t element_id) {
    // The rows are not in id order (1764 is followed by 1756), so the scan has to be linear; a
    // binary search would miss entries. A new row may go anywhere, but the array's size in its
    // type has to grow with it, as a size left too large would add rows with id 0 and an empty
    // key.
    for (const auto& [id, key] : VESKER_BUTTONS)
        if (id == element_id) return key;
    return std::nullopt;
}

}  // namespace qx::ui::detail
