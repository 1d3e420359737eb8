// Kinetic laws read from and written to SBML.
#include "sbml/SBMLKineticLaw.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>

#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BParameter.hpp"
#include "reactions/BReaction.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLMathText.hpp"
#include "sbml/SBMLMathWalk.hpp"
#include "sbml/SBMLParameter.hpp"
#include "sbml/SBMLLawScale.hpp"
#include "sbml/SBMLRateUnits.hpp"

using Code = kstr::MessageCode;
using namespace kstr::sbml;

SBMLKineticLaw::SBMLKineticLaw(KineticLaw* law, OBInterface* reaction)
    : SBMLComponent(law), reaction_(reaction) {}

KineticLaw* SBMLKineticLaw::law() const { return static_cast<KineticLaw*>(element_); }

void SBMLKineticLaw::addToModel() {
  if (law()->getNumParameters() == 0) return;
  HostArgs args;
  args.handle(reaction_).text("Unknown");
  bindInterface(callHostForHandle("addkineticlaw", args, true), true);
}

std::string kstr::sbml::fileReactionShownAt(SBMLConversionContext& context, const Model& file, unsigned place) {
  const Reaction& reaction = *file.getReaction(place);
  const KelborComponent* read = reaction.isSetId() ? context.findReaction(reaction.getId()) : nullptr;
  return shownWithFileId(reaction, read ? shownReadName(reaction, *read)
                                        : shownReadName(reaction, BReaction::defaultNameAt(place)));
}

namespace {

// The model names of the components other than the law's own parameters
// that the math names (walked without recursion: a sum of thousands of
// terms is a tree as deep).
void namesOutsideTheLaw(const SBMLConversionContext& context, const KineticLaw& law, const ASTNode& math,
                        std::set<std::string>& out) {
  std::vector<std::pair<const ASTNode*, size_t>> waiting;
  walkMath(&math, waiting, [&](const ASTNode* node, size_t) {
    if (node->getType() != AST_NAME || !node->getName() || law.getParameter(node->getName())) return;
    const SBMLConversionContext::Converters* kinds = context.findConverters(node->getName());
    if (!kinds) return;
    for (SBMLComponent* converter : {kinds->species, kinds->compartment, kinds->parameter}) {
      if (KelborComponent* component = converter ? converter->getComponent() : nullptr) {
        out.insert(component->getName());
      }
    }
  });
}

// The first name of the math, other than the law's own parameters and the
// species, compartments and parameters of the file, that is the id of a
// reaction of the file; null when there is none.
const char* reactionNamed(SBMLConversionContext& context, const SBMLExpressionObject::LocalNames& locals,
                          const ASTNode& math) {
  const char* found = nullptr;
  std::vector<std::pair<const ASTNode*, size_t>> waiting;
  walkMath(&math, waiting, [&](const ASTNode* node, size_t) {
    if (found || node->getType() != AST_NAME || !node->getName()) return;
    const std::string name = node->getName();
    if (locals.count(name) || context.findConverters(name)) return;
    if (context.findReaction(name) || context.isReactionIdOfFile(name)) found = node->getName();
  });
  return found;
}

// The same for the reaction of the file with the id; the id itself when the
// file has none of that id.
std::string fileReactionShown(SBMLConversionContext& context, const Model* file, const std::string& id) {
  for (unsigned i = 0; file && i < file->getNumReactions(); ++i) {
    if (file->getReaction(i)->getId() == id) return fileReactionShownAt(context, *file, i);
  }
  return id;
}

}  // namespace

void SBMLKineticLaw::importKineticLawParameters() {
  SBMLConversionContext& context = currentContext();
  const auto* reaction = dynamic_cast<const Reaction*>(law()->getParentSBMLObject());
  const std::string reactionId = reaction ? reaction->getId() : std::string();
  std::set<std::string> hidden;
  if (law()->getNumParameters() > 0 && law()->getMath()) namesOutsideTheLaw(context, *law(), *law()->getMath(), hidden);
  for (unsigned i = 0; i < law()->getNumParameters(); ++i) {
    auto converter = std::make_unique<SBMLParameter>(law()->getParameter(i));
    SBMLParameter* raw = converter.get();
    raw->setOwner(getInterface(), reactionId, &hidden);
    context.adoptConverter(converter.release());
    raw->importElement();
    localNames_.emplace(raw->getSBMLId(), raw->getChosenName());
    if (const KelborComponent* made = raw->getComponent()) localParameters_.emplace(raw->getSBMLId(), made);
  }
}

void SBMLKineticLaw::importElement() {
  addToModel();
  importKineticLawParameters();
  const ASTNode* math = law()->getMath();
  if (!math) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:KineticLawMathNotSet",
                  kstr::code(Code::KS_KINETIC_LAW_MATH_NOT_SET));
    return;
  }
  const auto* element = dynamic_cast<const Reaction*>(law()->getParentSBMLObject());
  const std::string id = element ? element->getId() : std::string();
  auto* reaction = dynamic_cast<BReaction*>(componentOf(reaction_));
  // The reaction as the model shows it.
  const std::string shown = reaction && element ? shownReadName(*element, *reaction) : id;
  const std::string where = "the kinetic law of reaction '" + shown + "'";
  // A rate reads species, compartments and parameters; a reaction's rate
  // is no name of a rate (the model would read it as a name of nothing).
  if (const char* named = reactionNamed(currentContext(), localNames_, *math)) {
    // The read is refused: the user finds both reactions in the file.
    const std::string refused = element ? shownWithFileId(*element, shown) : shown;
    kstr_error("Kestrion:SBMLRateNamesReaction", kstr::code(Code::KS_SBML_RATE_NAMES_REACTION), refused.c_str(),
               fileReactionShown(currentContext(), law()->getModel(), named).c_str());
  }
  if (!reaction) return;
  // This tool's own law written as a factor times the model's rate gives
  // back that rate, where the model read gives it the meaning the write
  // did (else the law is read whole).
  WrittenFactor written = writtenFactorOf(*law(), *math);
  const std::optional<OVUnits::UnitDescription> time = timeMeaningOf(modelOf(*reaction));
  FormulaUnits units;
  for (bool split = written.rate != nullptr;; split = false) {
    const ASTNode& rateMath = split ? *written.rate : *math;
    if (time) units = formulaUnitsOf(rateMath, [this](const ASTNode& name) { return meaningOfName(name); }, *time);
    const bool own = currentContext().isToolVersionPresent();
    form_ = time ? readLawForm(split ? written.factor : 1.0, units, *time, terms_, own) : LawForm{};
    if (!split || form_.meaning == LawForm::Meaning::si) break;
    written.rate.reset();
  }
  if (form_.conversions.size() != terms_.size()) form_.conversions.assign(terms_.size(), 1.0);
  const std::optional<std::string> rate =
      formulaFromMath(currentContext(), written.rate ? *written.rate : *math, &localNames_, where,
                      law()->getLevel() == 1 ? law()->getFormula() : "");
  if (!rate) return;
  reaction->setReactionRate(rateAsRead(*law(), form_, units, *rate, id, shown, terms_, names_), true);
  // The file wrote every formula naming the reaction over the factor.
  if (written.rate && !id.empty()) currentContext().setWrittenRateFactor(id, written.factor);
  warnFormulasNotParsed(reaction, where);
}

std::optional<OVUnits::UnitDescription> SBMLKineticLaw::meaningOfName(const ASTNode& name) const {
  if (!name.getName()) return std::nullopt;
  const std::string id = name.getName();
  if (localNames_.count(id)) {
    const auto local = localParameters_.find(id);
    return local == localParameters_.end() ? std::nullopt : quantityMeaningOf(*local->second);
  }
  const SBMLConversionContext::Converters* kinds = currentContext().findConverters(id);
  if (!kinds) return std::nullopt;
  for (SBMLComponent* converter : {kinds->species, kinds->compartment, kinds->parameter}) {
    if (const KelborComponent* component = converter ? converter->getComponent() : nullptr) {
      return quantityMeaningOf(*component);
    }
  }
  return std::nullopt;
}

void SBMLKineticLaw::exportKineticLawParameters() {
  const auto* bound = dynamic_cast<const BKineticLaw*>(getComponent());
  const KelborComponent* reaction = componentOf(reaction_);
  if (!bound || !reaction) return;
  // Each parameter is made in its place in the law.  libSBML's addParameter
  // would look for its id among the law's parameters, at a cost that grows
  // with the square of their number; the same refusals are made here,
  // once all are made: a parameter without an id, or with the id of one
  // before it, is left out with the warning of a refused setter.
  ListOfParameters& list = *law()->getListOfParameters();
  const unsigned first = list.size();
  const kstrVector<BParameter*>& parameters = *bound->getParameters();
  for (BParameter* p : parameters) {
    SBMLParameter converter(law()->createParameter());
    converter.bindInterface(p->getOBI(), false);
    converter.exportElement();
  }
  // The made parameters by id (as their elements hold it), in order.
  std::vector<std::pair<std::string_view, unsigned>> byId;
  byId.reserve(parameters.size());
  std::vector<std::pair<unsigned, int>> refused;
  for (unsigned i = 0; i < parameters.size(); ++i) {
    const Parameter* element = law()->getParameter(first + i);
    if (element->isSetId()) {
      byId.emplace_back(element->getId(), i);
    } else {
      refused.emplace_back(i, LIBSBML_INVALID_OBJECT);
    }
  }
  std::sort(byId.begin(), byId.end());
  for (size_t k = 1; k < byId.size(); ++k) {
    if (byId[k].first == byId[k - 1].first) refused.emplace_back(byId[k].second, LIBSBML_DUPLICATE_OBJECT_ID);
  }
  std::sort(refused.begin(), refused.end());
  for (const auto& [i, status] : refused) checkSetter(status, "parameter", parameters[i]->getName(), *reaction);
  for (auto at = refused.rbegin(); at != refused.rend(); ++at) delete list.remove(first + at->first);
}

void SBMLKineticLaw::exportElement() {
  exportKineticLawParameters();
  auto* reaction = dynamic_cast<BReaction*>(componentOf(reaction_));
  if (!reaction || !math_) return;
  // The rate's text is read only for the warning of a refusal; a law whose
  // math is refused is left out with it.
  wroteMath_ = checkSetter(setMathOf(*law(), *math_), "math", reaction->getReactionRate(), *reaction);
  math_.reset();
}

