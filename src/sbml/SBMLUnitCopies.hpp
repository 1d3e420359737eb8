// What libSBML's unit check keeps while it runs, counted as the measure
// (SBMLInputShape.hpp) reads the text: a record of units for each
// compartment, species, parameter and formula it checks, each holding
// copies of the units of the definitions the component names.  The check
// keeps them all until the document is freed; their count, with the units'
// own, bounds the memory the check takes.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kstr::sbml {

// Counts, from above, the records of units libSBML's unit check makes and
// the units it copies into them from the file's unit definitions:
// - a compartment's record holds its units (its units attribute, or the
//   model's units of volume, area or length), a species' the units of its
//   substance and of its size (its own attribute, or its compartment's), a
//   parameter's (a kinetic law's too) the units it names; each holds them
//   once more divided by time (the units of time copied in too);
// - in level 3 a species has two records more (of its substance and of
//   its extent), and a species reference with an id one;
// - a formula's record (a kinetic law, rule, initial assignment, event
//   assignment, delay, priority or stoichiometry) holds the units of what
//   it multiplies: at most, for each name or number of the formula once its
//   calls are put in, the units of a species (substance and size, each at
//   most the largest definition's).
// A unit name is resolved against the whole file's definitions once it is
// read (the largest of several of one id); a name no definition holds is a
// unit kind (or nothing), one unit.
class UnitCopies {
 public:
  // Finds an attribute of the element being entered by its local name.
  using AttributeOf = std::function<std::optional<std::string_view>(std::string_view)>;

  // An element that libSBML makes an SBML element of, entered at the
  // nesting depth, in a document of that level.
  void enter(std::string_view name, std::size_t depth, unsigned level, const AttributeOf& attribute);
  // The element at that depth ends.
  void leave(std::size_t depth);
  // A formula the unit check checks, of so many names and numbers once its
  // calls are put in.
  void formula(std::size_t leaves);

  // The records and the units copied into them (counts that would pass the
  // range of a size_t stay at its largest value).
  std::size_t records() const { return records_; }
  std::size_t copies() const;

 private:
  // The model's default units, named by the model (level 3) or by the
  // definitions of these ids (levels 1 and 2).
  enum Default : unsigned char { kSubstance, kTime, kVolume, kArea, kLength, kExtent, kDefaults };

  std::size_t unitsOf(const std::string& name) const;
  std::size_t defaultUnits(Default which) const { return unitsOf(defaults_[which]); }
  std::size_t largestSize() const;
  std::size_t largestCompartment() const;
  void uses(std::optional<std::string_view> name, Default otherwise, std::size_t copies);
  void component(std::string_view name, unsigned level, const AttributeOf& attribute);

  // The units of each definition by id, and the definition being read (its
  // depth, id and units so far).
  std::unordered_map<std::string, std::size_t> definitions_;
  std::size_t definitionDepth_ = 0;
  std::string definitionId_;
  std::size_t definitionUnits_ = 0;
  std::array<std::string, kDefaults> defaults_{"substance", "time", "volume", "area", "length", "extent"};
  // The copies of each unit name's units, of each default's, of the units
  // of the largest of the model's sizes (a compartment that names none), of
  // its compartments' (a species that names no size), and of the largest
  // definition's (what a level 3 species' conversion factor names, and each
  // name of a formula twice); the units names of compartments.
  std::unordered_map<std::string, std::size_t> uses_;
  std::array<std::size_t, kDefaults> defaultUses_{};
  std::size_t sizeUses_ = 0;
  std::size_t compartmentUses_ = 0;
  std::size_t largestUses_ = 0;
  std::unordered_set<std::string> compartmentUnits_;
  bool compartmentWithoutUnits_ = false;
  std::size_t records_ = 0;
};

}  // namespace kstr::sbml
