// The event's own host methods: display, parsetrigger, parseeventfcns,
// privategetusages and copyobj.
#include "reactions/EventMethods.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include <hb/hb.hpp>
#include <obk/OBClass.hpp>
#include <obk/OBInterface.hpp>
#include <obk/Vector.hpp>
#include <qx/qx.hpp>

#include "core/TreeWiring.hpp"
#include "host/HostHelpers.hpp"

namespace {

using kstr::ebcbinding::blankRun;
using kstr::ebcbinding::cellRowOf;
using kstr::ebcbinding::digitCount;
using kstr::ebcbinding::requireComponent;

// An n-by-1 cell with one element per event function, made by element.
template <class Element>
qxArray* cellColumnOf(const BEvent& event, size_t rows, Element element) {
  // Creates a rows-by-1 cell and fills row i with element(event, i). With rows 0 the cell is
  // empty.
  qxArray* cell = qxCreateCellMatrix(rows, 1);
  for (size_t i = 0; i < rows; ++i) qxSetCell(cell, i, element(event, i));
  return cell;
}

// True when the event holds nothing but the placeholder event function.
bool holdsOnlyPlaceholder(const BEvent& event) {
  // One event function with empty text counts as none, so parseeventfcns reports zero rows instead
  // of one blank row.
  return event.getNumTriggerFunctions() == 1 && event.getTriggerFunctionAt(0).empty();
}

}  // namespace

// --- display ------------------------------------------------------------------------------

void Event_display_MI::displayVector(int&, void*[], int nIn, void* const ins[]) {
  kstrVector<const BEvent*> events;
  // A missing input leaves the list empty, and only the header is printed.
  const auto* vector = nIn > 0 ? static_cast<const Vector*>(ins[0]) : nullptr;
  if (vector) {
    for (const OBInterface* element : vector->elements()) {
      // Elements whose component is not a BEvent are skipped, so indices count only events.
      if (const auto* event = dynamic_cast<const BEvent*>(componentOf(element))) {
        events.push_back(event);
      }
    }
  }
  printTable(events);
}

void Event_display_MI::displayOne(int&, void*[], int nIn, void* const ins[]) {
  kstrVector<const BEvent*> events;
  // requireComponent is applied to the single handle before printing.
  if (nIn > 0) events.push_back(requireComponent<BEvent>(static_cast<const OBInterface*>(ins[0])));
  printTable(events);
}

void Event_display_MI::printTable(const kstrVector<const BEvent*>& events) const {
  kstrVector<std::string> triggers;
  // The width starts at 8, the length of "Trigger:", and grows to the longest trigger.
  long width = 8;
  for (const BEvent* event : events) {
    triggers.push_back(event->getTrigger());
    width = std::max(width, static_cast<long>(triggers.back().size()));
  }
  // The width is capped at 100. Longer triggers are cut below so that every row stays aligned.
  width = std::min(width, 100L);
  hbPrintf("\n");
  hbPrintf("%sKestrion Event Array\n\n", blankRun(3).c_str());
  // Header offsets add up to 3 + 6 + 4 + 8 + (width - 4) = width + 17 before "EventFcns:". Rows
  // use 3 + d + (10 - d) + len + (width + 4 - len), which is the same width + 17.
  hbPrintf("%s%s%s%s%s%s\n", blankRun(3).c_str(), "Index:", blankRun(4).c_str(), "Trigger:",
           blankRun(width - 4).c_str(), "EventFcns:");
  if (events.empty()) {
    hbPrintf("\n");
    return;
  }
  for (size_t k = 0; k < events.size(); ++k) {
    std::string& trigger = triggers[k];
    if (static_cast<long>(trigger.size()) > width) {
      // A cut keeps width - 3 characters plus "...", exactly width. A 120-character trigger at
      // width 100 becomes 97 characters plus "...".
      trigger = trigger.substr(0, static_cast<size_t>(width - 3)) + "...";
    }
    const BEvent& event = *events[k];
    // Function 0 shares the trigger's row, and for a placeholder-only event it prints as empty
    // text.
    const std::string first = event.getTriggerFunctionAt(0);
    hbPrintf("%s%d%s%s%s%s\n", blankRun(3).c_str(), static_cast<int>(k + 1),
             blankRun(10 - digitCount(k + 1)).c_str(), trigger.c_str(),
             blankRun(width + 4 - static_cast<long>(trigger.size())).c_str(), first.c_str());
    // Each later function goes on its own line, indented width + 17 to sit under "EventFcns:".
    for (uint64_t i = 1; i < event.getNumTriggerFunctions(); ++i) {
      const std::string text = event.getTriggerFunctionAt(i);
      hbPrintf("%s%s\n", blankRun(width + 17).c_str(), text.c_str());
    }
  }
  hbPrintf("\n");
}

// --- parsetrigger and parseeventfcns -----------------------------------------------------------

Event_parseTrigger_MI::Event_parseTrigger_MI() {
  setName("parsetrigger");
  // Registers one handle input and a single array output.
  addMethodSignature(new OBMethodSignature({"handle"}, {"PELLAM array"}));
}

void Event_parseTrigger_MI::invoke(OBMethodSignature*, int& nOut, void* outs[], int,
                                   void* const ins[]) {
  // Exactly one output is produced, whatever the caller requested.
  nOut = 1;
  std::set<std::string> tokens;
  requireComponent<BEvent>(static_cast<const OBInterface*>(ins[0]))->getTriggerTokens(tokens);
  // The trigger's tokens become one cell row, in sorted set order.
  outs[0] = cellRowOf(tokens);
}

Event_parseEventFcns_MI::Event_parseEventFcns_MI() {
  setName("parseeventfcns");
  addMethodSignature(new OBMethodSignature(
      {"handle"}, {"PELLAM array", "PELLAM array", "PELLAM array", "PELLAM array"}));
}

void Event_parseEventFcns_MI::invoke(OBMethodSignature*, int& nOut, void* outs[], int,
                                     void* const ins[]) {
  // A call requesting zero outputs still gets the first.
  const int wanted = std::max(nOut, 1);
  nOut = wanted;
  // Requests for more than four outputs return with none filled.
  if (wanted > 4) return;
  const BEvent& event = *requireComponent<BEvent>(static_cast<const OBInterface*>(ins[0]));
  // A placeholder-only event yields zero rows, so every output cell is empty.
  const size_t rows = holdsOnlyPlaceholder(event) ? 0 : event.getNumTriggerFunctions();
  // Made last first, as the results are counted.
  if (wanted >= 4) {
    // Output 4 holds each function's right-hand text as a string.
    outs[3] = cellColumnOf(event, rows, [](const BEvent& e, size_t i) {
      return qxCreateString(e.getEventFcnRHSExprAt(i).c_str());
    });
  }
  if (wanted >= 3) {
    // Output 3 holds each function's left-hand text.
    outs[2] = cellColumnOf(event, rows, [](const BEvent& e, size_t i) {
      return qxCreateString(e.getEventFcnLHSExprAt(i).c_str());
    });
  }
  if (wanted >= 2) {
    // Output 2 holds each function's right-hand tokens as a row cell.
    outs[1] = cellColumnOf(event, rows, [](const BEvent& e, size_t i) {
      std::set<std::string> tokens;
      e.getEventFcnRHSTokensAt(i, tokens);
      return cellRowOf(tokens);
    });
  }
  // Output 1 is always made: each function's left-hand tokens as a row cell.
  outs[0] = cellColumnOf(event, rows, [](const BEvent& e, size_t i) {
    std::set<std::string> tokens;
    e.getEventFcnLHSTokensAt(i, tokens);
    return cellRowOf(tokens);
  });
}

// --- privategetusages ---------------------------------------------------------------------

void Event_GetComponentUsageLocations_MI::fillUsageLocations(const BEvent& owner,
                                                             const OBInterface* used,
                                                             StringVector& out) const {
  // An event names species, parameters, compartments and reactions.
  const kstr::bcomptype kind = getKestrionObjectEnumType(used);
  // Any other kind of component contributes no usage location.
  if (kind != kstr::species && kind != kstr::parameter && kind != kstr::compartment && kind != kstr::reaction) return;
  const KelborComponent* component = componentOf(used);
  // One component can be reported in both places, trigger first and then event functions.
  if (owner.isComponentUsedInTrigger(component)) out.addElement("Trigger");
  if (owner.isComponentUsedInEventFcns(component)) out.addElement("EventFcns");
}

// --- copyobj --------------------------------------------------------------------------------

bool Event_copyobj_MI::canCopyInto(OBInterface*, OBInterface* newParent) {
  // Only a Model is accepted as the copy's new parent; a null parent is refused.
  return newParent && std::strcmp(newParent->getClass()->getName(), "Model") == 0;
}

void Event_copyobj_MI::attachCopy(OBInterface* copy, OBInterface* newParent, OBInterface*) {
  // The copy call keeps (and later gives back) the copy's creation
  // reference; the tree holds the copy from here on.
  addEventBelowModel(copy, newParent);
}
