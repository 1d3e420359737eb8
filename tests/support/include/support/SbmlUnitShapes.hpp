// SBML documents of many quantities, whose units libSBML's unit check
// copies into records of its own: for the tests of the read's and
// validation's memory.
#pragma once

#include <cstddef>
#include <string>

#include "support/SbmlValidateShapes.hpp"

namespace sbmlshapes {

// Level 2 version 1: compartment c and species s0 ... s(count-1) in it, of
// amount 1 each, their units the model's defaults.
inline std::string plainSpecies(size_t count) {
  std::string species;
  for (size_t i = 0; i < count; ++i) species += "<species id=\"s" + n(i) + "\" compartment=\"c\" initialAmount=\"1\"/>";
  return level2("1", "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments><listOfSpecies>" +
                         species + "</listOfSpecies>");
}

// A unit definition of that id holding units units: ten kinds in turn,
// each kind's exponent one more at each round.
inline std::string definitionOfUnits(const std::string& id, size_t units) {
  static const char* const kKinds[] = {"metre", "second", "kilogram", "ampere", "kelvin",
                                       "candela", "mole", "litre", "gram", "volt"};
  std::string definition = "<unitDefinition id=\"" + id + "\"><listOfUnits>";
  for (size_t i = 0; i < units; ++i) {
    definition += std::string("<unit kind=\"") + kKinds[i % 10] + "\" exponent=\"" + n(1 + i / 10) + "\"/>";
  }
  return definition + "</listOfUnits></unitDefinition>";
}

// Level 2 version 1: a unit definition u of units units
// (definitionOfUnits), and quantities species s_i whose substance is in u
// and as many parameters p_i in u.
inline std::string quantitiesOfOneDefinition(size_t quantities, size_t units) {
  std::string species;
  std::string parameters;
  for (size_t i = 0; i < quantities; ++i) {
    species += "<species id=\"s" + n(i) + "\" compartment=\"c\" initialAmount=\"1\" substanceUnits=\"u\"/>";
    parameters += "<parameter id=\"p" + n(i) + "\" value=\"1\" units=\"u\"/>";
  }
  return level2("1", "<listOfUnitDefinitions>" + definitionOfUnits("u", units) +
                         "</listOfUnitDefinitions><listOfCompartments><compartment id=\"c\" size=\"1\"/>"
                         "</listOfCompartments><listOfSpecies>" + species +
                         "</listOfSpecies><listOfParameters>" + parameters + "</listOfParameters>");
}

}  // namespace sbmlshapes
