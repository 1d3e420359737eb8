// The units of the model's reaction rates in SBML: the model's time unit
// is the file's "time"; a read gives each of the file's kinetic laws the
// rate that moves its species in the model as the file's number does
// (SBMLLawScale.hpp), and a write states the plan's substance as the
// file's "substance".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sbml/SBMLForward.hpp"
#include "sbml/SBMLLawScale.hpp"
#include "sbml/SBMLMathText.hpp"

class Kelbor;

namespace kstr::sbml {

// The model's time unit, the one place the SBML read and write ask it: the
// unit every rate, rate rule and event time of the model counts in
// ("second" when the model states none, or for no model).
std::string modelTimeUnits(const Kelbor* model);

// The metaid (and, made unique, its stem) of a kinetic law the write
// wrote as a factor times the model's rate.
inline constexpr const char* kLawFactorMetaId = "lawFactor";

// Whether the law's metaid is that mark in this tool's own file (of the
// read running): the read takes it as the mark, not as a metaid.
bool isWrittenLawFactorMark(const KineticLaw& law);

// The factor and the rate a file's kinetic law is written as: for a law
// of this tool's file whose metaid marks it (kLawFactorMetaId) and whose
// math is a product whose first operand is a number, that number and the
// product of the rest (a new tree); else 1 and none (the whole math).
struct WrittenFactor {
  double factor = 1.0;
  MathPtr rate;
};
WrittenFactor writtenFactorOf(const KineticLaw& law, const ASTNode& math);

// The rate the model reads for a file's law whose rate (the text of the
// formula writtenFactorOf gives, of those units) the read takes in the
// form (readLawForm, given whether the file is this tool's): its text,
// under the form's factor where that is not 1 (noted in the context under
// the reaction's id, reactionId, so that every formula read after it that
// names the reaction reads its rate over the factor: the value the file
// gives it).  A law of another tool's file that changes species is warned
// of, naming the reaction as the model shows it (shownReaction) and the
// first species it changes (names: the terms' species, in the form's
// order): where the model reads it with a factor or with another
// stoichiometry ("Kestrion:SBMLLawReadWithFactor"), where no one factor
// carries its rate into SI ("Kestrion:SBMLLawUnitsNotCarried"), where
// the units it states in full are no amount per time
// ("Kestrion:SBMLLawNotAmountPerTime"), and where it states its own
// substanceUnits or timeUnits that are not what its number moves its
// species in ("Kestrion:SBMLLawUnitsNotRead": SBML converts nothing).
std::string rateAsRead(const KineticLaw& law, const LawForm& form, const FormulaUnits& units,
                       const std::string& rate, const std::string& reactionId, const std::string& shownReaction,
                       const std::vector<ReferenceMeaning>& terms, const std::vector<std::string>& names);

// Writes the model's time unit as the document's "time" (when it is not
// second) and the write's plan's substance (ExportPlan::rateSubstance,
// when it is not mole) as its "substance".  A unit level 2 version 1 cannot take in that
// role is left SBML's own with the warning "Kestrion:SBMLRateUnitsNotWritten"
// naming the factor by which the file's rates then differ from the
// model's.  A write without unit definitions states none of them: each
// that is not SBML's own gets the warning instead.
void writeRateUnits(Model& model);

}  // namespace kstr::sbml
