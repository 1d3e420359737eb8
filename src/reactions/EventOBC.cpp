// The class definition of "Event": the property table, the creation entry,
// the destroy hook, the readers of the trigger and event-function arguments
// and the event's own property infos.
#include "reactions/EventOBC.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <obk/OBDatabaseClient.hpp>
#include <obk/OBInterface.hpp>
#include <obk/OBMethodInfo.hpp>
#include <obk/OBTypes.hpp>
#include <obk/obk_t.hpp>
#include <qx/qx.hpp>

#include "core/Application.hpp"
#include "core/ModelComponentMethods.hpp"
#include "core/ModelComponentProps.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "quantities/QuantityHostSupport.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/EventMethods.hpp"
#include "reactions/ExpressionComponentBindings.hpp"
#include "reactions/ExpressionHostSupport.hpp"
#include "core/HostBoundary.hpp"

namespace eh = kstr::expressionhost;
namespace qh = kstr::quantityhost;

namespace {

using kstr::MessageCode;
using kstr::ebcbinding::requireComponent;
// Each property constructor below passes its name, type text and help text through this helper.
constexpr auto describe = kstr::ebcbinding::describeProperty;

// Name of the enum string type that getEventOBClass registers with OBTypeRepository when the
// repository does not already hold one.
constexpr const char* kTriggerTypeEnum = "QuorvixTriggerTypeEnumType";

// The catalog messages of the event-function errors: on creation, on a set.
struct FcnMessages {
  // The message for a value that is neither text nor cell, or for a cell element that is not text.
  // The other three fields cover a cell that is not a vector, a single text that trims to nothing,
  // and a cell element that trims to nothing.
  MessageCode type;
  MessageCode dimensions;
  MessageCode emptyText;
  MessageCode emptyElement;
};
// The messages used while an event is created through createInstance, which passes creating as
// true.
constexpr FcnMessages kCreating = {
    MessageCode::KS_INVALID_EVENT_EVENTFCNS_TYPE, MessageCode::KS_INVALID_EVENT_EVENTFCNS_DIM,
    MessageCode::KS_INVALID_EVENT_EMPTY_EVENTFCNS, MessageCode::KS_INVALID_EVENT_EMPTY_EVENTFCNS_EL};
// The messages used when the EventFcns property is set on an existing event; its setValue passes
// creating as false.
constexpr FcnMessages kSetting = {MessageCode::KS_INVALID_EVENT_EVENTFCNS_TYPE_SET,
                                  MessageCode::KS_INVALID_EVENT_EVENTFCNS_DIM_SET,
                                  MessageCode::KS_INVALID_EVENT_EMPTY_EVENTFCNS_SET,
                                  MessageCode::KS_INVALID_EVENT_EMPTY_EVENTFCNS_EL_SET};

// The argument is taken by value, so the trim works on a copy and the caller's string stays as it
// was.
std::string trimmed(std::string text) {
  STDStringHelpers::trimWhitespace(text);
  return text;
}

// A method bound to one of the event's verifications, without resolution.
OBMethodInfo* newVerifyMethod(const char* name, void (BEvent::*verify)(bool) const) {
  // The factory is allocated here and handed to addMethod by the caller; the signature names one
  // argument, handle.
  auto* method = new HostGuarded<obk_t::OBKMethodFactory<BEvent, GetKelborCompClass<BEvent>>>(name);
  method->bind(new OBMethodSignature({"handle"}),
               [verify](BEvent* event, int&, void*[], int, void* const[]) { (event->*verify)(false); });
  return method;
}

// Every property info is wrapped in HostGuarded. The Event-specific ones are the four Event_
// property infos defined at the end of this file; the rest are shared component properties.
void addProperties(OBClass& cls) {
  cls.addProperty(new HostGuarded<ExpressionBasedComponent_ActivePIT<BEvent>>());
  cls.addProperty(new HostGuarded<ModelComponent_AnnotationPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_AnnotationFullPIT>());
  cls.addProperty(new HostGuarded<Event_TriggerFunctionPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_IDPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_FullyQualifiedName_PIT>());
  cls.addProperty(new HostGuarded<ModelComponent_NamePIT>());
  cls.addProperty(new HostGuarded<ModelComponent_NotesPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_ParentPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_TagPIT>());
  cls.addProperty(new HostGuarded<Event_TriggerConditionPIT>());
  cls.addProperty(new HostGuarded<Event_TriggerDelayPIT>());
  cls.addProperty(new HostGuarded<Event_TriggerDelayUnitsPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_TypePIT>());
  cls.addProperty(new HostGuarded<ModelComponent_UserDataPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_MetaIdPIT>());
}

// Two of the methods come from newVerifyMethod: verifyeventfcns runs verifyTriggerFunction and
// verifytrigger runs verifyTriggerCondition.
void addMethods(OBClass& cls) {
  cls.addMethod(new HostGuarded<Event_copyobj_MI>());
  cls.addMethod(new HostGuarded<Event_display_MI>());
  cls.addMethod(new HostGuarded<ModelComponent_help_MI>());
  cls.addMethod(new HostGuarded<Event_parseEventFcns_MI>());
  cls.addMethod(new HostGuarded<Event_parseTrigger_MI>());
  cls.addMethod(new HostGuarded<ExpressionBasedComponent_ResolveObject_MI<BEvent>>());
  cls.addMethod(new HostGuarded<Event_GetComponentUsageLocations_MI>());
  cls.addMethod(newVerifyMethod("verifyeventfcns", &BEvent::verifyTriggerFunction));
  cls.addMethod(newVerifyMethod("verifytrigger", &BEvent::verifyTriggerCondition));
  cls.addMethod(new HostGuarded<ModelComponent_copy_MI>());
}

// The element texts of a cell of event functions, checked in the order the
// errors are told: every element a text, then the shape, then no blank one.
kstrVector<std::string> readCellTexts(const qxArray* cell, const FcnMessages& messages) {
  // The first pass only checks element types, so a cell that is both misshaped and holds a
  // non-text element reports the type error. For example, a 2-by-2 cell of texts passes this pass
  // and then fails the vector check.
  const size_t count = qxGetNumberOfElements(cell);
  for (size_t i = 0; i < count; ++i) {
    const qxArray* element = qxGetCell(cell, i);
    if (!element || !qxIsChar(element)) {
      qh::raise("Kestrion:INVALID_EVENT_EVENTFCNS_TYPE", messages.type);
    }
  }
  // An empty cell skips the shape check and yields an empty list, so zero event functions are
  // accepted here.
  if (count > 0 && !qxIsVector(cell)) {
    qh::raise("Kestrion:INVALID_EVENT_EVENTFCNS_DIM", messages.dimensions);
  }
  kstrVector<std::string> texts;
  texts.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // An element that is an empty or all-blank text passes the type check and is refused here. For
    // example, {'x = 1', '  '} raises the empty-element message at index 1, after index 0 was
    // read.
    texts.push_back(trimmed(qxArrayToStdString(qxGetCell(cell, i))));
    if (texts.back().empty()) {
      qh::raise("Kestrion:INVALID_EVENT_EMPTY_EVENTFCNS_EL", messages.emptyElement);
    }
  }
  return texts;
}

}  // namespace

// --- reading arguments -------------------------------------------------------------------

std::string readTriggerText(const qxArray* array, MessageCode message) {
  // Null, an empty array and anything but a character row vector are all refused with the caller's
  // message before any text is read.
  if (!array || qxIsEmpty(array) || !qxIsCharVector(array)) {
    qh::raise("Kestrion:INVALID_EVENT_TRIGGER", message);
  }
  std::string text = trimmed(qxArrayToStdString(array));
  // A text of only blanks, such as '   ', passes the shape test but trims to nothing, so it is
  // refused with the same identifier.
  if (text.empty()) qh::raise("Kestrion:INVALID_EVENT_TRIGGER", message);
  return text;
}

kstrVector<std::string> readEventFcnTexts(const qxArray* array, bool creating) {
  const FcnMessages& messages = creating ? kCreating : kSetting;
  // A single text becomes a one-element list; a text that trims to nothing is refused with the
  // emptyText message.
  if (array && qxIsChar(array)) {
    std::string text = trimmed(qxArrayToStdString(array));
    if (text.empty()) qh::raise("Kestrion:INVALID_EVENT_EMPTY_EVENTFCNS", messages.emptyText);
    return kstrVector<std::string>{text};
  }
  // A cell goes through the element checks. A null array or any other kind falls through to the
  // type error.
  if (array && qxIsCell(array)) return readCellTexts(array, messages);
  qh::raise("Kestrion:INVALID_EVENT_EVENTFCNS_TYPE", messages.type);
}

void setTriggerFromArray(const qxArray* array, BEvent* event, MessageCode message) {
  // Reading and checking come first, so a refused text leaves the trigger as it was; the model is
  // marked for recompilation only after the set.
  const std::string text = readTriggerText(array, message);
  event->setTriggerCondition(text.c_str());
  event->setModelCompileNeeded();
}

void setTriggerFromString(const char* text, BEvent* event, MessageCode message) {
  // A null text is trimmed as the empty string so the trim has something to work on. Both null and
  // blank text raise the trigger error before anything changes.
  const std::string trimmedText = trimmed(text ? text : "");
  if (!text || trimmedText.empty()) qh::raise("Kestrion:INVALID_EVENT_TRIGGER", message);
  event->setTriggerCondition(trimmedText.c_str());
  event->setModelCompileNeeded();
}

void setEventFcnsFromArray(const qxArray* array, BEvent* event, bool creating) {
  // The whole list is read and checked before setTriggerFunctions runs, so one bad element leaves
  // the existing event functions in place.
  const kstrVector<std::string> texts = readEventFcnTexts(array, creating);
  event->setTriggerFunctions(&texts);
  event->setModelCompileNeeded();
}

// --- the class ----------------------------------------------------------------------------

BEventOBC::BEventOBC() {
  startComponentClass(*this, "Event", true, true);
  addProperties(*this);
  addMethods(*this);
}

OBInterface* BEventOBC::createInstance(OBDatabaseClient*, int argc, void* const argv[],
                                       OBInterface*, int) {
  // Host arguments arrive as untyped pointers and are read as qx arrays: args[0] is the trigger,
  // args[1] the event functions, and name/value pairs follow from args[2].
  auto* const* args = reinterpret_cast<qxArray* const*>(argv);
  // One argument means a trigger without event functions, which is a syntax error.
  if (argc == 1) {
    qh::raise("Kestrion:KSTREVENT_INVALIDSYNTAX_NO_EVENTFCNS",
              MessageCode::KS_EVENT_INVALIDSYNTAX_NO_EVENTFCNS);
  }
  // With no arguments, a bare event is returned at once, without the creation notice and without
  // any trigger or functions.
  if (argc <= 0) return qh::makeInstance(new BEvent(), this);
  // Both arguments are read before the event exists, so that a refused one
  // leaves nothing behind.
  const std::string trigger = readTriggerText(args[0], MessageCode::KS_INVALID_EVENT_TRIGGER);
  const kstrVector<std::string> fcns = readEventFcnTexts(args[1], true);
  auto* event = new BEvent();
  OBInterface* instance = qh::makeInstance(event, this);
  qh::postObjectCreated(instance, "Event", "");
  // The texts checked above are set inside completeOrDiscard, which receives the instance together
  // with this setting step.
  eh::completeOrDiscard(instance, [&] {
    event->setTriggerCondition(trigger.c_str());
    event->setTriggerFunctions(&fcns);
  });
  // Arguments from index 2 onward are applied as pairs; with argc 4, args[2] and args[3] form one
  // pair.
  eh::applyPairsOrDiscard(instance, argc, 2, args);
  return instance;
}

void removeEventFromModel(OBInterface* instance) {
  // The generic removal is told where the model keeps its held event objects and which Kelbor
  // method deletes an event.
  eh::removeFromModel<BEvent>(instance, &Kelbor::heldOBIEvents, &Kelbor::deleteEvent);
}

// Destruction is refused while the enclosing model is being renamed.
bool BEventOBC::isOkToDestroy(OBInterface* inst) { return !isEnclosingModelRenaming(inst); }

void BEventOBC::destroyInstance(OBInterface* inst) {
  // removeEventFromModel is the step that the generic destroy uses to take the event out of its
  // model.
  eh::destroyInstance<BEvent>(inst, "Event", &removeEventFromModel);
}

OBClass* getEventOBClass() {
  // The lambda runs on the first call only; later calls return the same class pointer.
  static OBClass* cls = [] {
    // The enum type is added only when the repository lacks it. If addType refuses the new type,
    // it is deleted and the repository's entry stands.
    if (!OBTypeRepository::getType(kTriggerTypeEnum, true)) {
      auto* type = new EnumStringType(kTriggerTypeEnum);
      if (!OBTypeRepository::addType(type)) delete type;
    }
    return registerHostClass(new HostGuarded<BEventOBC>());
  }();
  return cls;
}

// --- properties -------------------------------------------------------------------------------

Event_TriggerFunctionPIT::Event_TriggerFunctionPIT() {
  describe(*this, "EventFcns", "PELLAM array",
           "Specify an assignment expresssion that defines what occurs when the event is "
           "triggered.",
           true);
}

void* Event_TriggerFunctionPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  const BEvent* event = requireComponent<BEvent>(inst);
  kstrVector<std::string> texts;
  // Empty function texts are left out, so the cell can be shorter than the count. For example,
  // functions 'x = 1', '' and 'y = 2' give a 2-by-1 cell.
  for (uint64_t i = 0; i < event->getNumTriggerFunctions(); ++i) {
    std::string text = event->getTriggerFunctionAt(i);
    if (!text.empty()) texts.push_back(std::move(text));
  }
  // A new column cell is created on every read; releaseValue destroys it once the host is done
  // with it.
  qxArray* cell = qxCreateCellMatrix(texts.size(), 1);
  for (size_t i = 0; i < texts.size(); ++i) qxSetCell(cell, i, qxCreateString(texts[i].c_str()));
  return cell;
}

void Event_TriggerFunctionPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  // Passing creating as false makes the errors use the _SET messages of kSetting.
  setEventFcnsFromArray(static_cast<const qxArray*>(value), requireComponent<BEvent>(inst), false);
}

void Event_TriggerFunctionPIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) {
  qxDestroyArray(static_cast<qxArray*>(value));
}

Event_TriggerConditionPIT::Event_TriggerConditionPIT() {
  describe(*this, "Trigger", "string",
           "Indicate the boolean expression that must change from false to true to generate the "
           "event.",
           true);
}

void* Event_TriggerConditionPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  // The trigger is copied into host memory; releaseValue frees that copy with hbFree.
  return hostTextCopy(requireComponent<BEvent>(inst)->getTrigger().c_str());
}

void Event_TriggerConditionPIT::setValue(OBDatabaseClient* client, OBInterface* inst, void* value) {
  BEvent* event = requireComponent<BEvent>(inst);
  const auto* text = static_cast<const char*>(value);
  // A copy of an event that never had a trigger carries the empty one over.
  const bool copiesEmptyTrigger = client == OBDatabaseClient::getInternalClient() && text &&
                                  *text == '\0' && event->getTrigger().empty();
  // Only the internal client, sending an empty text to an event whose trigger is still empty,
  // skips the check. Any other empty text raises KS_INVALID_EVENT_TRIGGER_SET.
  if (copiesEmptyTrigger) return;
  setTriggerFromString(text, event, MessageCode::KS_INVALID_EVENT_TRIGGER_SET);
}

void Event_TriggerConditionPIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) {
  hbFree(value);
}

Event_TriggerDelayPIT::Event_TriggerDelayPIT() {
  describe(*this, "TriggerDelay", "double",
           "Indicate the amount of time that must pass between when the event is generated and "
           "when the event is executed.",
           false);
}

void* Event_TriggerDelayPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  // The delay pointer given by the event is handed to the host as is, with its const cast away to
  // fit the void* return.
  return const_cast<double*>(requireComponent<BEvent>(inst)->getTriggerDelay());
}

void Event_TriggerDelayPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  // A null value leaves the delay unchanged.
  if (!value) return;
  const double delay = *static_cast<const double*>(value);
  // The negative test comes first, and NaN fails it because every comparison with NaN is false, so
  // NaN goes on to the isnan test. For example, -1 raises TRIGGERDELAY_INVALIDVALUE, NaN raises
  // the NOT_NAN message, and 0 or infinity pass.
  if (delay < 0.0) {
    qh::raise("Kestrion:TRIGGERDELAY_INVALIDVALUE", MessageCode::KS_TRIGGERDELAY_INVALIDVALUE);
  }
  if (std::isnan(delay)) {
    qh::raise("Kestrion:EVENT_INVALID_TRIGGERDELAY",
              MessageCode::KS_TRIGGERDELAY_INVALIDVALUE_NOT_NAN);
  }
  requireComponent<BEvent>(inst)->setTriggerDelay(&delay);
}

Event_TriggerDelayUnitsPIT::Event_TriggerDelayUnitsPIT() {
  describe(*this, "TriggerDelayUnits", "string", "Indicate the units of the TriggerDelay.", false);
}

void* Event_TriggerDelayUnitsPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  // The event's units pointer is handed to the host directly, with its const cast away.
  return const_cast<char*>(requireComponent<BEvent>(inst)->getTriggerDelayUnits());
}

void Event_TriggerDelayUnitsPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  BEvent* event = requireComponent<BEvent>(inst);
  // A null value counts as the empty units text.
  const char* units = value ? static_cast<const char*>(value) : "";
  // Only units other than those the delay is counted in call for the
  // warning: a copy or a restore that sets the units the event has says
  // nothing, as "addevent" says nothing of the units an event starts with.
  const bool changed = std::strcmp(event->getTriggerDelayUnits(), units) != 0;
  // The units are stored first; the warning is issued afterwards, and only when the text differs.
  event->setTriggerDelayUnits(units);
  if (changed) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:FEATURE_NOT_IMPLEMENTED_FOR_ALPHA",
                  kstr::code(MessageCode::KS_UNITS_NOT_IMPLEMENTED_FOR_ALPHA));
  }
}
