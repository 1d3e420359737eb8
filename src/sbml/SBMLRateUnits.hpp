// The units the model's reaction rates are in, as SBML reads and writes
// them: every kinetic law of a file means its extent (the file's
// "substance", or the law's own substanceUnits) per its time (the file's
// "time", or the law's own timeUnits); a model read counts every rate in
// one substance unit per its one time unit, a model built by the host each
// law in the substance of the species it changes.  The read keeps the
// file's meaning of each law in the model's units, and the write states
// the model's units as the file's "substance" and "time".
#pragma once

#include <string>

#include "sbml/SBMLForward.hpp"

class Kelbor;

namespace kstr::sbml {

// The model's time unit, the one place the SBML read and write ask it: the
// unit every rate, rate rule and event time of the model counts in
// ("second" when the model states none, or for no model).
std::string modelTimeUnits(const Kelbor* model);

// The substance unit the model's rates count their extent in: the one the
// model states (Kelbor::getRateSubstanceUnits); "" when it states none.
std::string modelRateSubstanceUnits(const Kelbor* model);

// After the file's unit definitions are read: the model counts its rates
// in the file's "substance" (mole when the file leaves it SBML's).  A
// "substance" the read could not read leaves the model stating none.
void takeRateSubstanceUnits(Kelbor& model, const Model& file);

// The rate of a law read in the model's units.  A law with its own
// substanceUnits or timeUnits (level 1, level 2 version 1) whose meaning
// differs from the model's rate units by a factor is read as that factor
// times its rate, so that it keeps meaning what the file means; the factor
// is noted in the context under the reaction's id (reactionId)
// (SBMLConversionContext::setRateFactor), and every formula read after it
// that names the reaction reads its rate over the factor: the value the
// file gives it.  Where no factor can carry it (a unit the read did not
// read, or of another dimension), the rate is read as it stands with the
// warning "Kestrion:SBMLLawUnitsNotCarried" naming the reaction as the
// model shows it (shownReaction) and what the factor would be, or that
// there is none.
std::string rateInModelUnits(const KineticLaw& law, const std::string& rate, const std::string& reactionId,
                             const std::string& shownReaction);

// Writes the model's rate units as the document's "time" (when it is not
// second) and "substance" (the write's plan's ExportPlan::rateSubstance,
// when it is not mole).  A unit level 2 version 1 cannot take in that
// role is left SBML's own with the warning "Kestrion:SBMLRateUnitsNotWritten"
// naming the factor by which the file's rates then differ from the
// model's.  A write without unit definitions states none of them: each
// that is not SBML's own gets the warning instead.
void writeRateUnits(Model& model);

}  // namespace kstr::sbml
