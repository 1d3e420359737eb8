// Events read from SBML.
#include "sbml/SBMLEvent.hpp"

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>

#include "core/KelborComponent.hpp"
#include "host/Host.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "reactions/BEvent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLExportPlan.hpp"
#include "sbml/SBMLMathText.hpp"

using Code = kstr::MessageCode;
using namespace kstr::sbml;

SBMLEvent::SBMLEvent(Event* event) : SBMLComponent(event) {}

Event* SBMLEvent::event() const { return static_cast<Event*>(element_); }

// With no model behind the context's handle, the default name is the one for place 0.
std::string SBMLEvent::eventDisplayName(const Event& event) {
  Kelbor* model = kelborFromHandle(currentContext().getModelHandle());
  return shownReadName(event, BEvent::defaultNameAt(model ? model->getEvents()->size() : 0));
}

bool SBMLEvent::eventAssignmentText(unsigned index, std::string& text) const {
  const std::string shown = eventDisplayName(*event());
  const EventAssignment* assignment = event()->getEventAssignment(index);
  // Each failed check warns with the event's shown name only and returns false, so the checks
  // below can return its result directly.
  const auto fail = [&shown](const char* id, Code code) {
    hb_warning_id(hbGetWarningContext(), id, kstr::code(code), shown.c_str());
    return false;
  };
  if (!assignment) return fail("Kestrion:KS_NULL_EVENT_ASSIGNMENT", Code::KS_NULL_EVENT_ASSIGNMENT);
  // An unset variable reads as empty, so an unset variable and an empty one share one warning.
  const std::string variable = assignment->isSetVariable() ? assignment->getVariable() : std::string();
  if (variable.empty()) {
    return fail("Kestrion:KS_EMPTY_TRIGGER_FUNCTION_VARIABLE", Code::KS_EMPTY_TRIGGER_FUNCTION_VARIABLE);
  }
  SBMLConversionContext& context = currentContext();
  // An empty result means the id names nothing read so far; that warning names both the variable
  // and the event.
  const std::string left = assignedVariableName(context, variable);
  if (left.empty()) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:KS_TRIGGER_FUNCTION_VARIABLE_DOES_NOT_RESOLVE",
                  kstr::code(Code::KS_TRIGGER_FUNCTION_VARIABLE_DOES_NOT_RESOLVE), variable.c_str(), shown.c_str());
    return false;
  }
  if (!assignment->isSetMath()) {
    return fail("Kestrion:KS_UNSET_TRIGGER_FUNCTION_MATH", Code::KS_UNSET_TRIGGER_FUNCTION_MATH);
  }
  // A formula that cannot be converted comes back empty, and the text is then left unset.
  const std::optional<std::string> formula = formulaFromMath(
      context, *assignment->getMath(), nullptr, "the assignment to '" + variable + "' of event '" + shown + "'");
  if (!formula) return false;
  // For example, left "S1" and formula "S1 + 1" give the text "S1 = S1 + 1".
  text = left + " = " + *formula;
  return true;
}

void SBMLEvent::addToModel() {
  // Clearing first means that an early return below leaves no interface from an earlier call
  // bound.
  clearInterface();
  Event* element = event();
  const std::string shown = eventDisplayName(*element);
  if (!element->isSetTrigger() || !element->getTrigger()->isSetMath()) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:KS_UNSET_EVENT_TRIGGER_CONDITION",
                  kstr::code(Code::KS_UNSET_EVENT_TRIGGER_CONDITION), shown.c_str());
    return;
  }
  SBMLConversionContext& context = currentContext();
  const std::optional<std::string> trigger =
      formulaFromMath(context, *element->getTrigger()->getMath(), nullptr, "the trigger of event '" + shown + "'");
  if (!trigger) return;
  std::vector<std::string> functions;
  // A single unreadable assignment drops the whole event: the loop returns before "addevent" is
  // called, so no event is made.
  for (unsigned i = 0; i < element->getNumEventAssignments(); ++i) {
    std::string text;
    if (!eventAssignmentText(i, text)) return;
    functions.push_back(text);
  }
  HostArgs args;
  // The handle, the trigger text and then the cell of assignment texts are the arguments
  // "addevent" is given.
  args.handle(context.getModelHandle()).text(*trigger).cellOfTexts(functions);
  bindInterface(callHostForHandle("addevent", args, true), true);
  // A null interface means the host made no event, so only the warning is left.
  if (!getInterface()) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:KS_UNABLE_TO_CREATE_EVENT",
                  kstr::code(Code::KS_UNABLE_TO_CREATE_EVENT), shown.c_str());
    return;
  }
  warnFormulasNotParsed(getComponent(), "event '" + shown + "'");
}

void SBMLEvent::importElement() {
  // When addToModel made no event, getComponent is null and nothing else of the element is read.
  addToModel();
  KelborComponent* component = getComponent();
  if (!component) return;
  importNotesAndAnnotation(*this);
  Event* element = event();
  if (element->isSetId()) component->setID(element->getId().c_str());
  std::string name = element->isSetName() ? element->getName() : std::string();
  STDStringHelpers::trimWhitespace(name);
  // A name that is blank after trimming is not set, so the model's default name stays.
  if (!name.empty()) component->setName(name);
  // The delay is only warned of; it is never converted into the model.
  if (element->isSetDelay()) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:KS_EVENT_CONTAINS_DELAY",
                  kstr::code(Code::KS_EVENT_CONTAINS_DELAY), shownReadName(*element, *component).c_str());
  }
  // The interface bound by addToModel is released once the element is read.
  clearInterface();
}

// --- write -------------------------------------------------------------------------------

void SBMLEvent::exportElement() {
  // A component that is no BEvent, a write without a plan, or an event the plan leaves out writes
  // nothing, and wroteEvent_ stays false.
  auto* modelEvent = dynamic_cast<BEvent*>(getComponent());
  const SBMLConversionContext& context = currentContext();
  kstr::sbml::ExportPlan::Event* planned =
      modelEvent && context.getExportPlan() ? context.getExportPlan()->find(*modelEvent) : nullptr;
  if (!planned) return;
  exportNotesAndAnnotation(*this);
  Event* element = event();
  setIdOrWarn(*element, *modelEvent);
  setNameOf(*element, *modelEvent);
  // An event whose trigger libSBML refuses is not written.
  if (!checkSetter(setMathOf(*element->createTrigger(), *planned->trigger), "trigger", modelEvent->getTrigger(),
                   *modelEvent)) {
    return;
  }
  // Inside the loop, "planned" is the plan's assignment, which hides the planned event outside it.
  for (kstr::sbml::ExportPlan::Assignment& planned : planned->assignments) {
    EventAssignment* assignment = element->createEventAssignment();
    // A refused variable is only warned of; the assignment is kept unless its math is refused too.
    checkSetter(assignment->setVariable(planned.variableId), "variable", planned.variableId, *modelEvent);
    // An assignment without math is none: it goes again.
    if (!checkSetter(setMathOf(*assignment, *planned.math), "math", planned.text, *modelEvent)) {
      // The assignment just created is the last one; removeEventAssignment hands it back to the
      // caller, which deletes it.
      delete element->removeEventAssignment(element->getNumEventAssignments() - 1);
    }
    // Each planned math tree is released once it has been set, and the trigger is released after
    // the loop.
    planned.math.reset();
  }
  planned->trigger.reset();
  // Delay and time units are unset so that neither is written.
  element->unsetDelay();
  element->unsetTimeUnits();
  // An event needs an assignment.
  wroteEvent_ = element->getNumEventAssignments() > 0;
}
