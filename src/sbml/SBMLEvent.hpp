// The converter of one SBML event: its trigger and event assignments.
// Delays are not supported: a delay in a file is dropped with a warning.
#pragma once

#include <string>

#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLExpressionObject.hpp"

class KELBOR_API SBMLEvent : public SBMLComponent, public SBMLExpressionObject {
 public:
  explicit SBMLEvent(Event* event);

  // addToModel; when an event was made, notes, annotation, id, trimmed
  // name, and the warning "Kestrion:KS_EVENT_CONTAINS_DELAY" for a delay.
  void importElement() override;
  // Writes what the write's plan holds for the bound event: notes,
  // annotation, id, name, the trigger and the event assignments; no delay
  // and no time units; an assignment whose math libSBML refuses is left
  // out.  wroteEvent() tells whether it was written (an event the plan
  // leaves out, whose trigger is refused or that keeps no assignment is
  // not: the model converter then drops the element).
  void exportElement() override;
  bool wroteEvent() const { return wroteEvent_; }
  // The model event through "addevent" with the trigger and one
  // "variable = expression" text per assignment.  An event without trigger,
  // or with an assignment that is missing, has no variable, names nothing
  // read or has no math, is dropped with a warning.
  void addToModel() override;

  // How the read's warnings name the event: its name when set and not
  // blank, else the default name of its place at the end of the model's
  // list of events (the one it has once it is made).
  static std::string eventDisplayName(const Event& event);

 private:
  Event* event() const;
  // The text of assignment i; false (after a warning) when it cannot be
  // read.
  bool eventAssignmentText(unsigned index, std::string& text) const;

  bool wroteEvent_ = false;
};
