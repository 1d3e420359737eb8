// The plan of an SBML write: how each kinetic law and its species
// references are written so that the file moves every species as the
// engine does (SBMLLawScale.hpp).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>

#include "host/Host.hpp"
#include "kinetics/UnitMeaning.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BReaction.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLExportPlan.hpp"
#include "sbml/SBMLMathValue.hpp"
#include "sbml/SBMLMathWalk.hpp"

using Code = kstr::MessageCode;

namespace kstr::sbml {

namespace {

std::string shortestText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool isTerm(const SBMLReaction::Reference& reference) {
  return reference.kind != SBMLReaction::Reference::Kind::modifier && reference.component;
}

}  // namespace

FormulaUnits ExportPlan::rateUnitsOf(size_t place, const OVUnits::UnitDescription& time,
                                     std::unordered_map<const BReaction*, FormulaUnits>& done,
                                     std::unordered_set<const BReaction*>& pending) {
  const Reaction& planned = reactions_[place];
  const BReaction* reaction = planned.reaction;
  if (const auto found = done.find(reaction); found != done.end()) return found->second;
  // A rate that reads itself back through the rates it names has none.
  if (!planned.rate || !pending.insert(reaction).second) return {};
  std::unordered_map<std::string, const KelborComponent*> byId;
  for (const KelborComponent* component : rateNames_[place].components) {
    if (const char* id = idInFormulaOf(*component, *reaction)) byId.emplace(id, component);
  }
  const NameMeaning meaningOf = [&](const ASTNode& name) -> std::optional<OVUnits::UnitDescription> {
    const auto found = name.getName() ? byId.find(name.getName()) : byId.end();
    if (found == byId.end()) return std::nullopt;
    const auto* named = dynamic_cast<const BReaction*>(found->second);
    if (!named) return quantityMeaningOf(*found->second);
    const auto at = places_.find(named);
    if (at == places_.end()) return std::nullopt;
    const FormulaUnits units = rateUnitsOf(at->second, time, done, pending);
    if (!units.scale || !units.dimension) return std::nullopt;
    OVUnits::UnitDescription meaning;
    meaning.factor = *units.scale;
    meaning.exponents = *units.dimension;
    return meaning;
  };
  const FormulaUnits units = formulaUnitsOf(*planned.rate, meaningOf, time);
  pending.erase(reaction);
  done.emplace(reaction, units);
  return units;
}

double ExportPlan::fileSubstanceFactor(const std::vector<std::vector<ReferenceMeaning>>& references,
                                       const std::vector<bool>& carried) {
  // The species the carried laws change, each once, in the order met.
  std::vector<const BSpecies*> changed;
  std::unordered_set<const BSpecies*> met;
  std::vector<double> factors;
  for (size_t i = 0; i < reactions_.size(); ++i) {
    if (!carried[i]) continue;
    size_t k = 0;
    for (const SBMLReaction::Reference& reference : reactions_[i].references) {
      if (!isTerm(reference)) continue;
      const ReferenceMeaning& meaning = references[i][k++];
      if (!meaning.changes || !met.insert(reference.component).second) continue;
      changed.push_back(reference.component);
      factors.push_back(meaning.amount->factor);
    }
  }
  rateSubstance_.clear();
  if (changed.empty()) return 1.0;
  // The factor most of them count their amounts in (the first met of
  // those): the factors of the same meaning as one lie together among
  // them sorted, found by two binary searches each.
  std::vector<double> sorted = factors;
  std::sort(sorted.begin(), sorted.end());
  size_t best = 0;
  size_t bestCount = 0;
  for (size_t i = 0; i < factors.size(); ++i) {
    const double f = factors[i];
    const auto first = std::partition_point(sorted.begin(), sorted.end(), [f](double g) {
      return g < f && !kstr::units::isSameMeaningFactor(g / f);
    });
    const auto last = std::partition_point(first, sorted.end(), [f](double g) {
      return g <= f || kstr::units::isSameMeaningFactor(g / f);
    });
    const auto count = static_cast<size_t>(last - first);
    if (count > bestCount) {
      best = i;
      bestCount = count;
    }
  }
  // The file states it as that species' substance, where it can.
  bool unstated = false;
  const SpeciesForm form = unitsFormOf(*changed[best], unstated);
  if (!unstated) rateSubstance_ = form.substance;
  return factors[best];
}

void ExportPlan::decideLawForms() {
  const std::optional<OVUnits::UnitDescription> time = timeMeaningOf(&model_);
  std::unordered_map<const BReaction*, FormulaUnits> done;
  std::unordered_set<const BReaction*> pending;
  std::vector<FormulaUnits> units(reactions_.size());
  std::vector<std::vector<ReferenceMeaning>> meanings(reactions_.size());
  std::vector<bool> carried(reactions_.size(), false);
  for (size_t i = 0; i < reactions_.size(); ++i) {
    if (!reactions_[i].rate || !time) continue;
    units[i] = rateUnitsOf(i, *time, done, pending);
    for (const SBMLReaction::Reference& reference : reactions_[i].references) {
      if (!isTerm(reference)) continue;
      const BSpecies& s = *reference.component;
      meanings[i].push_back({amountMeaningOf(s), !s.getBoundaryCondition() && !s.getConstantValue()});
    }
    carried[i] = units[i].scale && amountPerTime(units[i], *time, meanings[i]);
  }
  // A file without unit definitions states no substance: each law counts
  // in its rate's own scale.
  std::optional<double> substance;
  if (!currentContext().getWithoutUnitDefinitions()) substance = fileSubstanceFactor(meanings, carried);
  for (size_t i = 0; i < reactions_.size(); ++i) {
    Reaction& planned = reactions_[i];
    if (!planned.rate || !time) continue;
    const LawForm form = writtenLawForm(units[i], *time, meanings[i], substance);
    if (form.meaning == LawForm::Meaning::notCarried) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLLawScaleNotCarried",
                    kstr::code(Code::KS_SBML_LAW_SCALE_NOT_CARRIED), shownName(*planned.reaction).c_str());
    }
    if (form.meaning != LawForm::Meaning::si) continue;
    size_t k = 0;
    for (SBMLReaction::Reference& reference : planned.references) {
      if (isTerm(reference)) reference.stoichiometry = scaledNumber(reference.stoichiometry, form.conversions[k++]);
    }
    if (!kstr::units::isSameMeaningFactor(form.factor)) writeAsFactor(planned, form.factor);
  }
  for (size_t i = 0; i < reactions_.size(); ++i) readRatesAsTheModel(reactions_[i].rate, rateNames_[i]);
}

void ExportPlan::writeAsFactor(Reaction& planned, double factor) {
  BReaction& r = *planned.reaction;
  // The rate's text under the factor, written as any formula is: a read of
  // the file gives back this text's math, which the next write writes the
  // same.
  WrittenNames names;
  planned.rate = mathOf(shortestText(factor) + "*(" + r.getReactionRate() + ")", r, "reaction '" + shownName(r) + "'",
                        names);
  planned.factor = factor;
  if (planned.rate && r.getID()) rateFactors_.emplace(r.getID(), factor);
}

void ExportPlan::readRatesAsTheModel(MathPtr& math, const WrittenNames& names) const {
  if (rateFactors_.empty() || !math) return;
  const auto factorOf = [this](const char* id) -> const double* {
    const auto found = id ? rateFactors_.find(id) : rateFactors_.end();
    return found == rateFactors_.end() ? nullptr : &found->second;
  };
  const bool named = std::any_of(names.components.begin(), names.components.end(), [&](const KelborComponent* c) {
    return dynamic_cast<const BReaction*>(c) && factorOf(c->getID());
  });
  if (!named) return;
  // The names of such reactions, by the node that holds each (none for the
  // whole formula) and its place there.
  std::vector<std::pair<ASTNode*, unsigned>> places;
  std::vector<std::pair<ASTNode*, size_t>> waiting;
  walkMath(math.get(), waiting, [&](ASTNode* node, size_t) {
    for (unsigned i = 0; i < node->getNumChildren(); ++i) {
      const ASTNode* child = node->getChild(i);
      if (child->getType() == AST_NAME && factorOf(child->getName())) places.emplace_back(node, i);
    }
  });
  if (math->getType() == AST_NAME && factorOf(math->getName())) places.emplace_back(nullptr, 0);
  for (const auto& [parent, at] : places) {
    ASTNode* name = parent ? parent->getChild(at) : math.get();
    MathPtr factor = numberMath(*factorOf(name->getName()));
    if (!factor) continue;
    MathPtr over(new ASTNode(AST_DIVIDE));
    if (!parent) {
      over->addChild(math.release());
      over->addChild(factor.release());
      math = std::move(over);
    } else if (parent->replaceChild(at, over.get(), false) == LIBSBML_OPERATION_SUCCESS) {
      ASTNode* quotient = over.release();
      quotient->addChild(name);
      quotient->addChild(factor.release());
    }
  }
}

}  // namespace kstr::sbml
