/*
 * Defines the entity records' special members out of line, in one place.
 */
#include "qx/sim/core/entities.hpp"

#include "qx/sim/transport/vehicle.hpp"

namespace qx::sim {

QX_DEFAULT_SPECIAL_MEMBERS(Player)
QX_DEFAULT_SPECIAL_MEMBERS(Vesker)
QX_DEFAULT_SPECIAL_MEMBERS(Building)
QX_DEFAULT_SPECIAL_MEMBERS(Vehicle)

}  // namespace qx::sim
