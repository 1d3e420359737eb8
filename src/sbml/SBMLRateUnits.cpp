// The units of the model's reaction rates in SBML: the laws a read takes
// as the file moves their species, and the file's "substance" and "time"
// a write states.
#include "sbml/SBMLRateUnits.hpp"

#include <algorithm>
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
#include "sbml/SBMLInputShape.hpp"
#include "sbml/SBMLLargeStack.hpp"
#include "sbml/SBMLMathWalk.hpp"
#include "sbml/SBMLNumberText.hpp"
#include "sbml/SBMLUnitKinds.hpp"

using Code = kstr::MessageCode;

namespace kstr::sbml {

std::string modelTimeUnits(const Kelbor* model) { return model ? model->getTimeUnits() : std::string("second"); }

namespace {

// The shortest text that reads back as the double.
std::string numberText(double value) {
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

using kstr::units::factorBetween;
using kstr::units::isSameMeaningFactor;

// A law of another tool that states its own substance or time units which
// are not those its number moves its first changed species in (its amount
// per the model's time) is warned of: SBML converts nothing.
void warnStatedUnitsNotRead(const KineticLaw& law, const std::string& shown, const std::vector<ReferenceMeaning>& terms,
                            const std::vector<std::string>& names) {
  const bool ownSubstance = law.isSetSubstanceUnits() && !law.getSubstanceUnits().empty();
  const bool ownTime = law.isSetTimeUnits() && !law.getTimeUnits().empty();
  if (!ownSubstance && !ownTime) return;
  size_t first = 0;
  while (first < terms.size() && !terms[first].changes) ++first;
  if (first == terms.size()) return;
  const Kelbor* model = kelborFromHandle(currentContext().getModelHandle());
  // A stated unit the read could not read is no unit the number moves in.
  const auto meaningOfStated = [](const std::string& id) {
    const std::string units = hostUnitFor(id);
    return units.empty() ? std::nullopt : siMeaningOf(units);
  };
  const auto same = [](const std::optional<OVUnits::UnitDescription>& a,
                       const std::optional<OVUnits::UnitDescription>& b) {
    return a && b && OVUnits::sameMeaning(*a, *b);
  };
  const bool substanceAgrees = !ownSubstance || same(meaningOfStated(law.getSubstanceUnits()), terms[first].amount);
  const bool timeAgrees = !ownTime || same(meaningOfStated(law.getTimeUnits()), timeMeaningOf(model));
  if (substanceAgrees && timeAgrees) return;
  const std::string stated = (ownSubstance ? law.getSubstanceUnits() : std::string("substance")) + " per " +
                             (ownTime ? law.getTimeUnits() : std::string("time"));
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLLawUnitsNotRead", kstr::code(Code::KS_SBML_LAW_UNITS_NOT_READ),
                shown.c_str(), stated.c_str(), names[first].c_str(), modelTimeUnits(model).c_str());
}

}  // namespace

bool isWrittenLawFactorMark(const KineticLaw& law) {
  return currentContext().isToolVersionPresent() && law.isSetMetaId() &&
         law.getMetaId().rfind(kLawFactorMetaId, 0) == 0;
}

WrittenFactor writtenFactorOf(const KineticLaw& law, const ASTNode& math) {
  if (!isWrittenLawFactorMark(law) || math.getType() != AST_TIMES) return {};
  // The operands of the product, in order: the write's product of the
  // factor and the rate may be read as one product, or nested (a*(b*c) as
  // (a*b)*c).
  std::vector<const ASTNode*> operands;
  std::vector<const ASTNode*> pending{&math};
  size_t deepest = 0;
  std::vector<std::pair<const ASTNode*, size_t>> waiting;
  walkMath(&math, waiting, [&deepest](const ASTNode*, size_t levels) { deepest = std::max(deepest, levels); });
  while (!pending.empty()) {
    const ASTNode* node = pending.back();
    pending.pop_back();
    if (node->getType() != AST_TIMES) {
      operands.push_back(node);
      continue;
    }
    for (unsigned i = node->getNumChildren(); i-- > 0;) pending.push_back(node->getChild(i));
  }
  if (operands.size() < 2 || !operands.front()->isNumber()) return {};
  const ASTNode& number = *operands.front();
  const double factor = number.isInteger() ? static_cast<double>(number.getInteger()) : number.getReal();
  if (!std::isfinite(factor) || factor <= 0.0) return {};
  // A deep rate is copied on the large stack.
  WrittenFactor written{factor, nullptr};
  runOnLargeStack(
      [&] {
        if (operands.size() == 2) {
          written.rate.reset(operands[1]->deepCopy());
          return;
        }
        written.rate.reset(new ASTNode(AST_TIMES));
        for (size_t i = 1; i < operands.size(); ++i) written.rate->addChild(operands[i]->deepCopy());
      },
      deepest > kShallowNesting);
  return written;
}

std::string rateAsRead(const KineticLaw& law, const LawForm& form, const FormulaUnits& units,
                       const std::string& rate, const std::string& reactionId, const std::string& shownReaction,
                       const std::vector<ReferenceMeaning>& terms, const std::vector<std::string>& names) {
  const bool own = currentContext().isToolVersionPresent();
  if (!own) warnStatedUnitsNotRead(law, shownReaction, terms, names);
  const bool changes = std::any_of(terms.begin(), terms.end(), [](const ReferenceMeaning& t) { return t.changes; });
  if (form.meaning != LawForm::Meaning::si) {
    if (own || !changes) return rate;
    if (form.meaning == LawForm::Meaning::notCarried) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLLawUnitsNotCarried",
                    kstr::code(Code::KS_SBML_LAW_UNITS_NOT_CARRIED), shownReaction.c_str());
    } else if (!units.undeclared) {
      // Units the file states in full, which are no amount per time.
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLLawNotAmountPerTime",
                    kstr::code(Code::KS_SBML_LAW_NOT_AMOUNT_PER_TIME), shownReaction.c_str());
    }
    return rate;
  }
  std::string read = rate;
  if (!isSameMeaningFactor(form.factor)) {
    const std::string factorText = numberText(form.factor);
    if (!reactionId.empty()) currentContext().setRateFactor(reactionId, factorText);
    read = factorText + "*(" + rate + ")";
  }
  if (own) return read;
  // The species whose stoichiometry the read converts, and the first that
  // the factor serves.
  std::string converted;
  std::string served;
  for (size_t i = 0; i < terms.size(); ++i) {
    if (served.empty() && terms[i].changes) served = names[i];
    if (isSameMeaningFactor(form.conversions[i])) continue;
    converted += (converted.empty() ? "" : ", ") +
                 ("'" + names[i] + "' by " + kstr::units::factorText(form.conversions[i]));
  }
  if (isSameMeaningFactor(form.factor) && converted.empty()) return read;
  const std::string stoichiometry =
      converted.empty() ? std::string() : "; the stoichiometry of " + converted + " is multiplied";
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLLawReadWithFactor", kstr::code(Code::KS_SBML_LAW_READ_WITH_FACTOR),
                shownReaction.c_str(), served.c_str(), kstr::units::factorText(1.0 / form.factor).c_str(),
                kstr::units::factorText(form.factor).c_str(), stoichiometry.c_str());
  return read;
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
  // The plan decides the substance the file's laws count in.
  const ExportPlan* plan = context.getExportPlan();
  const std::string substance = plan ? plan->rateSubstance() : std::string();
  if (substance.empty()) return;
  if (defineAs(model, "substance", substance, "mole", &UnitDefinition::isVariantOfSubstance) == Defined::notStated) {
    warnRateUnitNotWritten("substance", substance, "mole", false);
  }
}

}  // namespace kstr::sbml
