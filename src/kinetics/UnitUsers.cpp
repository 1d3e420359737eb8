// The components of the models that use a unit or a unit prefix.
#include "kinetics/UnitUsers.hpp"

#include <functional>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Units.hpp>

#include "core/QuantityComponent.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/BQuorvixRoot.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BReaction.hpp"

using Code = kstr::MessageCode;

namespace {

using UnitTextTest = std::function<bool(const std::string&)>;

// The first quantity of the model whose units pass the test: compartments,
// species, the model's parameters, then the parameters of each reaction's
// kinetic law.
const kstr::QuantityComponent* firstInModel(const Kelbor& model, const UnitTextTest& uses) {
  auto test = [&](const kstr::QuantityComponent* q) { return q && !q->getUnits().empty() && uses(q->getUnits()); };
  for (uint64_t i = 0; i < model.getNumCompartmentsInTree(); ++i) {
    if (test(model.getCompartmentInTreeAt(i))) return model.getCompartmentInTreeAt(i);
  }
  for (uint32_t i = 0; i < model.getNumSpeciesInTree(); ++i) {
    if (test(model.getSpeciesInTreeAt(i))) return model.getSpeciesInTreeAt(i);
  }
  for (uint32_t i = 0; i < model.getNumParameters(); ++i) {
    if (test(model.getParameterAt(i))) return model.getParameterAt(i);
  }
  for (uint32_t r = 0; r < model.getNumReactions(); ++r) {
    const BKineticLaw* law = model.getReactionAt(static_cast<int>(r))->getKineticLaw();
    for (unsigned long i = 0; law && i < law->getNumParameters(); ++i) {
      if (test(law->getParameterAt(i))) return law->getParameterAt(i);
    }
  }
  return nullptr;
}

const kstr::QuantityComponent* firstComponentUsing(const UnitTextTest& uses) {
  for (const Kelbor* model : BQuorvixRoot::getInstance()->getModels()) {
    if (const kstr::QuantityComponent* found = model ? firstInModel(*model, uses) : nullptr) return found;
  }
  return nullptr;
}

// Raises the error (the catalog text of code with the name, the
// component's type and its name) when some component's units pass the test.
void refuseUsed(const char* id, Code code, const std::string& name, const UnitTextTest& uses) {
  const kstr::QuantityComponent* user = firstComponentUsing(uses);
  if (!user) return;
  std::string userName;
  user->getPQN(userName);
  kstr_error(id, kstr::code(code), name.c_str(), user->getType(), userName.c_str());
}

}  // namespace

void refuseUnitUsedByComponent(const std::string& unitName) {
  const OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  refuseUsed("Kestrion:UnitInUse", Code::KS_UNIT_IN_USE_BY_COMPONENT, unitName,
             [&](const std::string& text) { return units->unitTextUses(text, unitName); });
}

void refusePrefixUsedByComponent(const std::string& prefixName) {
  const OVUnits::UnitPrefixServiceApi* prefixes = getUnitManagerApiFcn()->getPrefixService();
  refuseUsed("Kestrion:UnitPrefixInUse", Code::KS_UNITPREFIX_IN_USE_BY_COMPONENT, prefixName,
             [&](const std::string& text) { return prefixes->unitTextUsesPrefix(text, prefixName); });
}
