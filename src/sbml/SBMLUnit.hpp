// The converter of one SBML unit definition: on write it turns a unit of
// the unit manager into a unit definition over the SBML base units.
#pragma once

#include <string>

#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLUnitKinds.hpp"

class KelborComponent;
class SBMLConversionContext;

class KELBOR_API SBMLUnit : public SBMLComponent {
 public:
  // The first converter made gives the unit manager the SBML names of the
  // seven base units.
  explicit SBMLUnit(UnitDefinition* definition);

  // Reads the definition by its meaning, never by its name.  The meaning
  // is the product of its units (kind, exponent, scale, multiplier, offset;
  // a dimensionless unit with a factor, such as a percent, is a
  // dimensionless unit of that factor).  The name it stands for is its id,
  // or for the engine's own marked ids (OVUSERUNIT_, OVBUILTINUNIT_,
  // OVUSERPREFIX_, OVBUILTINPREFIX_, OVDERIVEDUNIT_, OVPREFIXUNIT_) its
  // name.  When that name already names a unit (built-in, prefixed, a user
  // unit, or a compound text) of the same meaning (OVUnits::sameMeaning),
  // the id stands for that unit, with no warning; of another meaning, the
  // file's meaning becomes a user unit of a fresh name, sbml_<name>_<n> (an
  // earlier one of the same meaning is reused), with the warning
  // "Kestrion:SBMLUnitIdNamesOtherUnit" naming both meanings; a unit is
  // never replaced or redefined by a read.  A name that names nothing is
  // registered as a user unit of the file's meaning, unless the unit
  // manager refuses the name ("Kestrion:SBMLUnitNameNotUsable", and a fresh
  // name as above).  The SBML default units (substance, volume, area,
  // length, time) stand for the unit of their meaning: in this tool's own
  // files the unit the definition's name names where it means the same (a
  // user unit of that name is registered where none has it); otherwise a
  // composition of the file's kinds, a built-in unit (time as 60 second is
  // "minute"), a prefixed one, or a user unit sbml_<id>_<n>.  The context records
  // identifier -> unit name, and each user unit the read registers, so
  // that a read that fails can take them out again.  Faulty definitions
  // (offsets on compound units, zero multipliers, factors out of range)
  // and default units of another quantity (a "volume" of litre per metre)
  // are skipped with a warning; a unit kind libSBML cannot name raises
  // "Kestrion:InvalidUnitKindInSBMLFile".  A definition skipped, or any
  // when the feature "QuorvUnits" is off, is recorded as not read: its id
  // then stands for no unit (hostUnitFor), never one of its name.  Level 1
  // definitions are read the same way.
  void importUnitDefinition();

  // The unit import is importUnitDefinition; these do nothing.
  void importElement() override {}
  void addToModel() override {}
  // Writes the unit set with setUnitName into the definition and records
  // unit name -> identifier in the current context.  Raises when the unit
  // no longer resolves, expands to no base unit (a dimensionless unit), no
  // valid identifier can be made for it or libSBML refuses an attribute.
  void exportElement() override;
  void setUnitName(const std::string& name) { unitName_ = name; }

  // The identifier written for a unit name (OVBUILTINUNIT_mole,
  // OVBUILTINPREFIX_milli_OVBUILTINUNIT_mole, OVDERIVEDUNIT_mole__liter,
  // OVDERIVEDUNIT_second___neg1 ...): always made of letters, digits and
  // "_", whatever characters the unit text holds.
  static std::string identifierForUnitName(const std::string& name);

 private:
  // Writes the definition's units in SBML's kinds, then its name and id.
  void exportInKinds(const std::vector<kstr::sbml::KindUnit>& kinds, const std::string& id);
  UnitDefinition* definition() const;
  std::string uniqueIdentifierFor(const std::string& name) const;
  // The name the definition stands for: its id, or the name of one of the
  // engine's marked ids.
  std::string nameStoodFor(const std::string& id) const;
  // The composition text, multiplier and offset of the definition's units;
  // false (after a warning naming shownName) when the definition cannot be
  // registered.
  // importUnitDefinition's reading of a definition with an id; false when
  // it is not read (after the warning that says why).
  bool readDefinition(const std::string& id);
  bool buildComposition(const std::string& shownName, std::string& composition, double& multiplier,
                        double& offset) const;

  std::string unitName_;
};

namespace kstr::sbml {

// Writes the model's default units as the document's: the units of the
// model's rates (SBMLRateUnits.hpp) as "time" and "substance" (for a model
// that states no rate substance, the substance every law's species agree
// on, ExportPlan::rateSubstance).  Where every compartment of three, two or one dimensions has the
// same units, they become "volume", "area" or "length".  A default that
// level 2 version 1 cannot take in that role (not a variant of mole or
// item, of litre ...), or that the document already defines, is left as
// SBML's.  Each definition carries the name of the unit it stands for (a
// single unit's name), for a read of the file to give that unit back.  A
// write without unit definitions writes none.
void writeDefaultUnits(Model& model);

// The SBML unit identifier that a component writing the unit text refers
// to: an SBML unit kind stands for itself, a unit already written gives
// its identifier, and otherwise a new unit definition is written.  When
// the context writes no unit definitions, a unit that is one SBML kind as
// it stands ("molecule" is item, "liter" litre) is named by the kind, and
// any other gives "".  A unit that cannot be written gives "" with the
// warning "Kestrion:UnitNoLongerExists" (the new definition is taken out of
// the document again).
std::string sbmlUnitReferenceFor(SBMLConversionContext& context, const std::string& units);
// sbmlUnitReferenceFor for the units of a compartment, parameter or law: units
// that a write without unit definitions cannot name are left out with the
// warning "Kestrion:SBMLUnitsNotWritten" naming the component.
std::string unitReferenceOrWarn(SBMLConversionContext& context, const std::string& units,
                                const KelborComponent& component);

}  // namespace kstr::sbml
