// The unit texts any component has held: every text a holder of units
// (a quantity, a species' charge, a dose, a configuration set) is given is
// entered here, so that a question about who uses a unit reads the distinct
// texts first and walks the models only when one of them names the unit.
#pragma once

#include <functional>
#include <string>

#include "core/KelborApi.hpp"

namespace kstr::units {

// Enters a unit text given to a holder ("" is not entered).  Never raises:
// a text it cannot enter for want of memory turns the record off, and
// anyUnitText then answers true for every test.
KELBOR_API void noteUnitText(const std::string& text) noexcept;

// Whether some text entered so far passes the test (true when the record is
// off).  A superset of the texts held now: texts are never taken out.
KELBOR_API bool anyUnitText(const std::function<bool(const std::string&)>& passes);

}  // namespace kstr::units
