// The units of the model's reaction rates in SBML: read from the file's
// "substance", "time" and each law's own units, written as the file's
// "substance" and "time".
#include "sbml/SBMLRateUnits.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Units.hpp>

#include "host/Host.hpp"
#include "kinetics/UnitMeaning.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLExportPlan.hpp"
#include "sbml/SBMLNumberText.hpp"
#include "sbml/SBMLUnitKinds.hpp"

using Code = kstr::MessageCode;

namespace kstr::sbml {

std::string modelTimeUnits(const Kelbor* model) { return model ? model->getTimeUnits() : std::string("second"); }

std::string modelRateSubstanceUnits(const Kelbor* model) {
  return model ? model->getRateSubstanceUnits() : std::string();
}

void takeRateSubstanceUnits(Kelbor& model, const Model& file) {
  const SBMLConversionContext& context = currentContext();
  if (context.isSBMLUnitNotRead("substance")) {
    // The rates count in the file's substance: a file with rates is warned
    // of the substance not read.
    if (file.getNumReactions() > 0) hostUnitFor("substance");
    model.setRateSubstanceUnits(std::string());
    return;
  }
  const std::string* read = context.findHostUnitForSBMLUnit("substance");
  model.setRateSubstanceUnits(read ? *read : std::string("mole"));
}

namespace {

// The shortest text that reads back as the double.
std::string numberText(double value) {
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

using kstr::units::factorBetween;
using kstr::units::isSameMeaningFactor;

void warnNotCarried(const std::string& reaction, const std::string& lawUnits, const std::string& modelUnits,
                    const std::optional<double>& factor) {
  const std::string shown =
      factor ? "what it means changes by a factor of " + numberText(*factor)
             : std::string("what it means changes by no factor the model can carry (its units are not read, or "
                           "measure another quantity)");
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLLawUnitsNotCarried", kstr::code(Code::KS_SBML_LAW_UNITS_NOT_CARRIED),
                reaction.c_str(), lawUnits.c_str(), modelUnits.c_str(), shown.c_str());
}

}  // namespace

std::string rateInModelUnits(const KineticLaw& law, const std::string& rate, const std::string& reactionId,
                             const std::string& shownReaction) {
  const bool ownSubstance = law.isSetSubstanceUnits() && !law.getSubstanceUnits().empty();
  const bool ownTime = law.isSetTimeUnits() && !law.getTimeUnits().empty();
  if (!ownSubstance && !ownTime) return rate;
  const Kelbor* model = kelborFromHandle(currentContext().getModelHandle());
  const std::string substance = modelRateSubstanceUnits(model);
  const std::string time = modelTimeUnits(model);
  const std::string lawSubstance = ownSubstance ? hostUnitFor(law.getSubstanceUnits()) : substance;
  const std::string lawTime = ownTime ? hostUnitFor(law.getTimeUnits()) : time;
  const std::optional<double> perSubstance = factorBetween(lawSubstance, substance);
  const std::optional<double> perTime = factorBetween(lawTime, time);
  const std::string lawUnits = (ownSubstance ? law.getSubstanceUnits() : std::string("substance")) + " per " +
                               (ownTime ? law.getTimeUnits() : std::string("time"));
  const std::string modelUnits = (substance.empty() ? std::string("(no unit)") : substance) + " per " + time;
  if (!perSubstance || !perTime) {
    warnNotCarried(shownReaction, lawUnits, modelUnits, std::nullopt);
    return rate;
  }
  const double factor = *perSubstance / *perTime;
  if (isSameMeaningFactor(factor)) return rate;
  if (!std::isfinite(factor) || factor == 0.0) {
    warnNotCarried(shownReaction, lawUnits, modelUnits, factor);
    return rate;
  }
  const std::string factorText = numberText(factor);
  if (!reactionId.empty()) currentContext().setRateFactor(reactionId, factorText);
  return factorText + "*(" + rate + ")";
}

namespace {

enum class Defined { asSbmls, written, notStated };

// Defines the default unit id as the unit in SBML's kinds, named as the
// unit when that is one name, when level 2 version 1 takes it in that role.  asSbmls: the unit means what SBML's
// own default (sbmlDefault) means, and nothing is written.
Defined defineAs(Model& model, const char* id, const std::string& units, const char* sbmlDefault,
                 bool (UnitDefinition::*isOfRole)(bool) const) {
  const std::optional<double> same = factorBetween(units, sbmlDefault);
  if (same && isSameMeaningFactor(*same)) return Defined::asSbmls;
  if (model.getUnitDefinition(id) || currentContext().getWithoutUnitDefinitions()) return Defined::notStated;
  const std::optional<std::vector<KindUnit>> kinds = unitsInSbmlKinds(units);
  UnitDefinition made(2, 1);
  bool taken = kinds.has_value() && made.setId(id) == LIBSBML_OPERATION_SUCCESS;
  // The unit's name goes with it, for a read to give it back.
  if (taken && OVUnits::isValidUnitName(units)) taken = made.setName(units) == LIBSBML_OPERATION_SUCCESS;
  for (size_t i = 0; taken && i < kinds->size(); ++i) {
    const KindUnit& kind = (*kinds)[i];
    Unit* unit = made.createUnit();
    taken = unit && unit->setKind(UnitKind_forName(kind.kind.c_str())) == LIBSBML_OPERATION_SUCCESS &&
            unit->setExponent(kind.exponent) == LIBSBML_OPERATION_SUCCESS &&
            unit->setScale(kind.scale) == LIBSBML_OPERATION_SUCCESS &&
            unit->setMultiplier(kind.multiplier) == LIBSBML_OPERATION_SUCCESS;
  }
  if (!taken || !(made.*isOfRole)(false) || model.addUnitDefinition(&made) != LIBSBML_OPERATION_SUCCESS) {
    return Defined::notStated;
  }
  for (const KindUnit& kind : *kinds) noteWrittenNumber(kind.multiplier);
  return Defined::written;
}

// The warning for a rate unit the file cannot state: the file's rates then
// count in SBML's own unit, and mean that factor times the model's (a
// substance in SBML's unit is that many of the model's; a time is the
// inverse).
void warnRateUnitNotWritten(const char* id, const std::string& units, const char* sbmlDefault, bool isTime) {
  const std::optional<double> factor = factorBetween(sbmlDefault, units);
  const std::string shown =
      factor ? numberText(isTime ? 1.0 / *factor : *factor) : std::string("(no factor: another quantity)");
  // Asked for no unit definitions, the write could have stated it: the
  // warning says that the request is why.
  const Code code = currentContext().getWithoutUnitDefinitions() ? Code::KS_SBML_RATE_UNITS_NOT_DEFINED
                                                                 : Code::KS_SBML_RATE_UNITS_NOT_WRITTEN;
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLRateUnitsNotWritten", kstr::code(code), units.c_str(), id,
                sbmlDefault, shown.c_str());
}

}  // namespace

void writeRateUnits(Model& model) {
  const SBMLConversionContext& context = currentContext();
  const Kelbor* kelbor = kelborFromHandle(context.getModelHandle());
  const std::string time = modelTimeUnits(kelbor);
  if (defineAs(model, "time", time, "second", &UnitDefinition::isVariantOfTime) == Defined::notStated) {
    warnRateUnitNotWritten("time", time, "second", true);
  }
  // The plan decides the substance of a model that states none.
  const ExportPlan* plan = context.getExportPlan();
  const std::string substance = plan ? plan->rateSubstance() : modelRateSubstanceUnits(kelbor);
  if (substance.empty()) return;
  if (defineAs(model, "substance", substance, "mole", &UnitDefinition::isVariantOfSubstance) == Defined::notStated) {
    warnRateUnitNotWritten("substance", substance, "mole", false);
  }
}

}  // namespace kstr::sbml
