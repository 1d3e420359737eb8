// The components of the models that hold unit texts.
#include "kinetics/UnitUsers.hpp"

#include <memory>
#include <unordered_map>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Units.hpp>

#include "core/QuantityComponent.hpp"
#include "core/UnitTexts.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/BQuorvixRoot.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BReaction.hpp"
#include "variants_doses/Dose.hpp"

using Code = kstr::MessageCode;

namespace kstr::units {

namespace {

// One walk over the unit texts of the root's models.  The test runs once
// per distinct text; visit is told of each holder whose text passes and
// answers whether the walk stops.
class UnitTextWalk {
 public:
  using Visit = std::function<bool(const UnitUser&)>;
  UnitTextWalk(const UnitTextTest& uses, Visit visit) : uses_(uses), visit_(std::move(visit)) {}

  // readRecord false: every holder is read, whatever the record says.
  void run(bool readRecord = true) {
    // Most questions are about a unit no text names: the distinct texts
    // held now answer them without reading the models.
    if (readRecord && !anyUnitText([this](const std::string& text) { return passes(text); })) return;
    for (Kelbor* model : BQuorvixRoot::getInstance()->getModels()) {
      if (model && walkTree(*model)) return;
    }
  }

 private:
  bool passes(const std::string& text) {
    if (text.empty()) return false;
    const auto found = answers_.find(text);
    if (found != answers_.end()) return found->second;
    return answers_.emplace(text, uses_(text)).first->second;
  }

  // True when the walk stops at this holder.
  bool holder(const std::string& text, Kelbor& model, const char* kind, const std::string& name) {
    return passes(text) && visit_(UnitUser{kind, name, &model, text});
  }

  bool quantity(const std::string& text, Kelbor& model, const kstr::QuantityComponent& q) {
    if (!passes(text)) return false;
    std::string name;
    q.getPQN(name);
    return visit_(UnitUser{q.getType(), name, &model, text});
  }

  // The model and, after it, its sub-models.
  bool walkTree(Kelbor& model) {
    if (walkModel(model)) return true;
    for (Kelbor* sub : model.getSubModels()) {
      if (sub && walkTree(*sub)) return true;
    }
    return false;
  }

  bool walkModel(Kelbor& model) {
    const std::unique_ptr<kstrVector<BCompartment*>> compartments(model.getAllCompartmentsInTree());
    for (const BCompartment* c : *compartments) {
      if (quantity(c->getUnits(), model, *c)) return true;
    }
    const std::unique_ptr<kstrVector<BSpecies*>> species(model.getAllSpeciesInTree());
    for (const BSpecies* s : *species) {
      if (quantity(s->getUnits(), model, *s)) return true;
      const char* charge = s->getChargeUnits();
      if (charge && quantity(charge, model, *s)) return true;
    }
    for (uint32_t i = 0; i < model.getNumParameters(); ++i) {
      if (quantity(model.getParameterAt(i)->getUnits(), model, *model.getParameterAt(i))) return true;
    }
    for (uint32_t r = 0; r < model.getNumReactions(); ++r) {
      const BKineticLaw* law = model.getReactionAt(static_cast<int>(r))->getKineticLaw();
      for (unsigned long i = 0; law && i < law->getNumParameters(); ++i) {
        if (quantity(law->getParameterAt(i)->getUnits(), model, *law->getParameterAt(i))) return true;
      }
    }
    for (uint64_t i = 0; i < model.getNumDoses(); ++i) {
      const Dose& dose = *model.getDoseAt(i);
      for (const std::string* text : {&dose.getAmountUnits(), &dose.getTimeUnits(), &dose.getRateUnits()}) {
        if (holder(*text, model, dose.getType(), dose.getName())) return true;
      }
    }
    // The time unit is the top-level model's, whichever set is active.
    const KelborComponent* parent = model.getParent();
    if (!parent || parent->getEnumType() != kstr::kstrmodel) {
      if (holder(model.getTimeUnits(), model, "model", model.getName())) return true;
    }
    // The substance the model's rates count in.
    return holder(model.getRateSubstanceUnits(), model, model.getType(), model.getName());
  }

  const UnitTextTest& uses_;
  Visit visit_;
  std::unordered_map<std::string, bool> answers_;
};

// The model and every model above it need compiling again.
void markCompileNeeded(Kelbor* model) {
  for (KelborComponent* at = model; at && at->getEnumType() == kstr::kstrmodel; at = at->getParent()) {
    static_cast<Kelbor*>(at)->setCompileNeeded(true);
  }
}

}  // namespace

std::optional<UnitUser> firstUnitUser(const UnitTextTest& uses) {
  std::optional<UnitUser> first;
  UnitTextWalk(uses, [&first](const UnitUser& user) {
    first = user;
    return true;
  }).run();
  return first;
}

std::optional<UnitUser> invalidateModelsUsing(const UnitTextTest& uses) {
  std::optional<UnitUser> first;
  UnitTextWalk(uses, [&first](const UnitUser& user) {
    if (!first) first = user;
    markCompileNeeded(user.model);
    return false;
  }).run();
  return first;
}

std::optional<UnitUser> firstUnitTextNotRecorded() {
  // A record turned off answers every question by the walk.
  if (anyUnitText([](const std::string&) { return false; })) return std::nullopt;
  std::optional<UnitUser> first;
  UnitTextWalk([](const std::string& text) { return unitTextHolders(text) == 0; },
               [&first](const UnitUser& user) {
                 first = user;
                 return true;
               })
      .run(false);
  return first;
}

UnitTextTest textsUsingAnyOf(std::vector<std::string> unitNames) {
  return [names = std::move(unitNames)](const std::string& text) {
    const OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
    try {
      for (const std::string& name : names) {
        if (units->unitTextUses(text, name)) return true;
      }
    } catch (const ErrorIdException&) {
      // A text that no longer parses names nothing the walk can tell.
    }
    return false;
  };
}

}  // namespace kstr::units

namespace {

// Raises the error (the catalog text of code with the name, the holder's
// kind and its name) when some holder's units pass the test.
void refuseUsed(const char* id, Code code, const std::string& name, const kstr::units::UnitTextTest& uses) {
  const std::optional<kstr::units::UnitUser> user = kstr::units::firstUnitUser(uses);
  if (!user) return;
  kstr_error(id, kstr::code(code), name.c_str(), user->kind.c_str(), user->name.c_str());
}

}  // namespace

void refuseUnitUsedByComponent(const std::string& unitName) {
  refuseUsed("Kestrion:UnitInUse", Code::KS_UNIT_IN_USE_BY_COMPONENT, unitName,
             kstr::units::textsUsingAnyOf({unitName}));
}

void refusePrefixUsedByComponent(const std::string& prefixName) {
  const OVUnits::UnitPrefixServiceApi* prefixes = getUnitManagerApiFcn()->getPrefixService();
  refuseUsed("Kestrion:UnitPrefixInUse", Code::KS_UNITPREFIX_IN_USE_BY_COMPONENT, prefixName,
             [&](const std::string& text) {
               try {
                 return prefixes->unitTextUsesPrefix(text, prefixName);
               } catch (const ErrorIdException&) {
                 return false;
               }
             });
}
